// Where a grid's focus frame lies on the screen: read from the window's
// pixels as they were last painted (the screen's copy of the window), not
// from a fresh painting of the grid, so a frame that moved with scrolled rows
// shows where it was left.
#pragma once

#include "widgets/focus_frame.h"
#include "widgets/string_grid.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <string>

// Empty when the frame runs along the four edges of the grid's visible data
// area (its viewport) and across no row or column inside it; otherwise what
// is wrong. Paints what is pending first, as the screen would.
inline std::string focusFrameFault(StringGrid& grid) {
    QApplication::processEvents();
    QTest::qWait(10);
    QWidget* area = grid.viewport();
    QWidget* window = area->window();
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    if (shown.isNull()) return "the window's pixels cannot be read";
    if (qEnvironmentVariableIsSet("FRAME_DEBUG")) shown.save(qEnvironmentVariable("FRAME_DEBUG"));
    const QPoint origin = area->mapTo(window, QPoint(0, 0));
    const int width = area->width();
    const int height = area->height();
    const auto framed = [&](int x, int y) { return shown.pixelColor(origin + QPoint(x, y)) == focusFrameColor; };
    // Pixels of the frame's colour along a line of the area.
    const auto across = [&](int y) {
        int n = 0;
        for (int x = 0; x < width; ++x) n += framed(x, y);
        return n;
    };
    const auto down = [&](int x) {
        int n = 0;
        for (int y = 0; y < height; ++y) n += framed(x, y);
        return n;
    };
    std::string fault;
    const auto note = [&](const std::string& what) { fault += (fault.empty() ? "" : "; ") + what; };
    // An edge line whole but for its bevelled corners.
    const auto whole = [&](auto line, int from, int length) {
        for (int at = from; at < from + focusFramePx; ++at)
            if (line(at) < length - 2 * focusFramePx) return false;
        return true;
    };
    if (!whole(across, 0, width)) note("no frame along the top edge");
    if (!whole(across, height - focusFramePx, width)) note("no frame along the bottom edge");
    if (!whole(down, 0, height)) note("no frame along the left edge");
    if (!whole(down, width - focusFramePx, height)) note("no frame along the right edge");
    // A frame line left inside: more than half a row or a column of its colour.
    for (int y = focusFramePx; y < height - focusFramePx; ++y)
        if (across(y) > width / 2) note("a frame line across the rows at y " + std::to_string(y));
    for (int x = focusFramePx; x < width - focusFramePx; ++x)
        if (down(x) > height / 2) note("a frame line down the columns at x " + std::to_string(x));
    return fault;
}
