// The archive component's errors (backup_file.h) in the program's words: the
// window shows the program's text for the error's code, and the component's
// own text (with the file it concerns) after it as detail.
//
// Texts are UTF-8 and untranslated: the window translates the first line.
#pragma once

#include <string>

// The program's words for an archive error code (1..8; any other code gets
// the general text).
const char* archiveErrorWords(int code);

// archiveErrorWords(code), a line break, and the component's message.
std::string archiveErrorText(int code, const std::string& componentMessage);
