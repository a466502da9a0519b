// Opening a file with the program the desktop associates with it (the
// shell's "open" verb), behind a seam: a test sets a handler that receives the
// path instead, so no viewer is ever started from a test.
//
// GUI thread only.
#pragma once

#include <QString>

#include <functional>

// Opens the file; false when the desktop could not (or the handler says so).
bool shellOpen(const QString& path);

class ShellOpenSeam {
public:
    using Handler = std::function<bool(const QString& path)>;
    // Replaces opening; an empty handler restores it.
    static void setHandler(Handler handler);
};
