// The caption file and caption translation.
//
// The caption file lies beside the executable and is named after it with
// ".INI" in place of its extension (appended when it has none). It is Big5 INI
// text (IniFile): section "STRING" maps each program text to its translation;
// one section per window, named by the window's component name (objectName),
// holds "Caption" (the title) and one key per translatable control, named by
// the control's component name.
//
// Invariants
//  - Nothing is cached: every translateText and every window creation reads
//    the file again, so an edit shows at the next message or window.
//  - Entries are added, never removed. A "STRING" entry is written only when it
//    is missing or empty; a window key only when it is missing.
//  - A file that cannot be written (read-only folder) changes nothing for the
//    texts shown: a missing text still translates to itself.
//
// GUI thread only.
#pragma once

#include <QString>

#include <vector>

class QMetaObject;
class QWidget;

// The caption file's path.
QString captionFilePath();
// The caption file of an executable: its path with ".INI" in place of its extension.
QString captionFilePathFor(const QString& executablePath);
// Uses another caption file (tests); an empty path goes back to the one
// beside the executable.
void setCaptionFilePath(const QString& path);

// The translation of a program text from section "STRING"; the text itself
// when the file has none or an empty one, in which case the text is written
// as its own translation.
QString translateText(const QString& text);

// True when the class or one of its parent classes is named exactly name.
bool inheritsFromName(const QMetaObject* metaObject, const char* name);

// Controls whose captions are translated: labels (wide-text labels included),
// buttons, check boxes, radio buttons and group boxes, but not radio groups
// nor wide-text group boxes (see widgets/group_boxes.h). A control takes part
// only when it has a component name; Qt's own inner controls ("qt_..." names,
// the inner parts of date pickers, combo boxes, tab bars and grids) never do.
bool hasTranslatedCaption(const QWidget* control);
QString captionOf(const QWidget* control);
void setCaptionOf(QWidget* control, const QString& caption);

// One key of a window's section and the caption it was given when loaded.
struct LoadedCaption {
    QString key;
    QString caption;
};

// Loads the captions of a window and its controls from the window's section;
// a missing key leaves the designed caption, an empty value is applied as it
// is. Returns each key with the caption it now has, the window's "Caption" first.
std::vector<LoadedCaption> loadCaptions(QWidget* window);

// Adds to the window's section every key of loaded that the file lacks, with
// the caption it had when loaded; keys the file has are left as they are.
void saveCaptions(const QString& section, const std::vector<LoadedCaption>& loaded);
