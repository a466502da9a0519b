/*
 * Lets the user select, move and size a panel's direct children by taking their mouse events
 * before they do. setActive puts one event filter on the panel and its children; eventFilter
 * passes child events to controlMouse and the panel's own to areaMouse, areaKey or paintGrid.
 * These work on the shared selection_, from which updateGrips builds the grips. setDesignArea has
 * to come before setActive, which does nothing without a panel.
 */
#include "widgets/form_designer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

constexpr int gripPx = 6;
// A press moves nothing until the mouse has gone this far (a click must not
// snap a control to the grid).
constexpr int dragThresholdPx = 3;

// v within [lo, hi]; lo when the range is empty.
int bounded(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Clockwise from the top left, so even values are corners and odd ones sides. handlePoint's table
// and updateGrips depend on this order.
enum Handle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

QPoint handlePoint(const QRect& r, int handle) {
    const int cx = r.left() + r.width() / 2;
    const int cy = r.top() + r.height() / 2;
    // right() and bottom() name the last pixel inside, hence the + 1: with left 10 and width 20,
    // right() is 29 and the right-hand points stand at 30.
    const QPoint points[] = {r.topLeft(),
                             {cx, r.top()},
                             {r.right() + 1, r.top()},
                             {r.right() + 1, cy},
                             {r.right() + 1, r.bottom() + 1},
                             {cx, r.bottom() + 1},
                             {r.left(), r.bottom() + 1},
                             {r.left(), cy}};
    return points[handle];
}

Qt::CursorShape handleCursor(int handle) {
    switch (handle) {
        case topLeft:
        case bottomRight: return Qt::SizeFDiagCursor;
        case topRight:
        case bottomLeft: return Qt::SizeBDiagCursor;
        case top:
        case bottom: return Qt::SizeVerCursor;
        default: return Qt::SizeHorCursor;
    }
}

}  // namespace

// A grip on a selected control: black and live for a control that may be
// sized, a grey mark that lets the mouse through for one that may not.
class TFormDesigner::Grip : public QWidget {
public:
    Grip(TFormDesigner& designer, QWidget* control, int handle, bool sizable)
        : QWidget(designer.area_), designer_(designer), control_(control), handle_(handle), sizable_(sizable) {
        resize(gripPx, gripPx);
        if (sizable)
            setCursor(handleCursor(handle));
        else
            setAttribute(Qt::WA_TransparentForMouseEvents);
        place();
        show();
        raise();
    }
    QWidget* control() const { return control_; }
    // Just outside the control, so that the grips hide none of it.
    void place() {
        const QPoint at = handlePoint(control_->geometry(), handle_);
        const QRect r = control_->geometry();
        // Left points put the grip wholly outside, right ones start it past the edge, and middle
        // ones centre it. For left 10 and width 20 the grips start at 4, 30 and 17.
        const int x = at.x() <= r.left() ? at.x() - gripPx : at.x() > r.right() ? at.x() : at.x() - gripPx / 2;
        const int y = at.y() <= r.top() ? at.y() - gripPx : at.y() > r.bottom() ? at.y() : at.y() - gripPx / 2;
        move(x, y);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (sizable_)
            painter.fillRect(rect(), Qt::black);
        else
            painter.fillRect(rect(), Qt::gray);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        start_ = control_->geometry();
        // Global positions are kept because the grip moves with the control during the drag, which
        // would shift positions measured from the grip.
        pressed_ = event->globalPosition().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            designer_.gripDrag(control_, handle_, start_, pressed_, event->globalPosition().toPoint());
    }

private:
    TFormDesigner& designer_;
    QWidget* control_;
    int handle_;
    bool sizable_;
    QRect start_;
    QPoint pressed_;
};

TFormDesigner::TFormDesigner(QObject* owner) : QObject(owner) {}

TFormDesigner::~TFormDesigner() {
    // The grips belong to the area; it may be gone already.
    if (areaAlive_) qDeleteAll(grips_);
}

void TFormDesigner::setDesignArea(QWidget* area) {
    area_ = area;
    areaAlive_ = true;
    // The panel's children are already deleted when destroyed arrives, so the pointers are only
    // forgotten here. area_ keeps its old value; areaAlive_ tells whether the panel still exists.
    connect(area, &QObject::destroyed, this, [this] {
        areaAlive_ = false;
        grips_.clear();
        band_ = nullptr;
        selection_.clear();
    });
}

void TFormDesigner::setActive(bool active) {
    if (active == active_ || area_ == nullptr) return;
    active_ = active;
    if (active) {
        area_->installEventFilter(this);
        area_->setFocusPolicy(Qt::ClickFocus);
        for (QWidget* child : area_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (isDesigned(child)) child->installEventFilter(this);
    } else {
        clearSelection();
        area_->removeEventFilter(this);
        for (QWidget* child : area_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->removeEventFilter(this);
    }
    area_->update();
}

void TFormDesigner::setShowGrid(bool show) {
    showGrid_ = show;
    if (area_ != nullptr) area_->update();
}

void TFormDesigner::setSizable(std::function<bool(const QWidget&)> sizable) { sizable_ = std::move(sizable); }

// The type is tested before the cast. The band and the grips are children of the panel too, so
// they are told apart by address; otherwise a band could select grips.
bool TFormDesigner::isDesigned(const QObject* object) const {
    if (!areaAlive_ || !object->isWidgetType()) return false;
    const auto* widget = static_cast<const QWidget*>(object);
    if (widget->parentWidget() != area_ || widget == band_) return false;
    return std::none_of(grips_.begin(), grips_.end(), [&](const Grip* g) { return g == widget; });
}

bool TFormDesigner::isSelected(const QWidget* control) const {
    return std::find(selection_.begin(), selection_.end(), control) != selection_.end();
}

void TFormDesigner::clearSelection() {
    if (selection_.empty()) return;
    selection_.clear();
    updateGrips();
}

void TFormDesigner::selectControl(QWidget* control) {
    if (control == nullptr || isSelected(control) || !isDesigned(control)) return;
    selection_.push_back(control);
    updateGrips();
}

void TFormDesigner::unselectControl(QWidget* control) {
    const auto at = std::find(selection_.begin(), selection_.end(), control);
    if (at == selection_.end()) return;
    selection_.erase(at);
    updateGrips();
}

// Builds all grips anew from selection_: eight for a sizable control, the four corners for
// another. With no sizable_ function set, every control counts as sizable.
void TFormDesigner::updateGrips() {
    if (!areaAlive_) return;
    qDeleteAll(grips_);
    grips_.clear();
    for (QWidget* control : selection_) {
        const bool sizable = !sizable_ || sizable_(*control);
        for (int handle = topLeft; handle <= left; ++handle)
            if (sizable || handle % 2 == 0) grips_.push_back(new Grip(*this, control, handle, sizable));
    }
}

namespace {

// The part of `delta` that keeps every corner in `from` inside [0, limit).
QPoint clampedDelta(const std::vector<QPoint>& from, QPoint delta, QSize limit) {
    // Each corner narrows the range of the one shared delta, so the group stops together and keeps
    // its spacing. With a limit 200 wide and corners at x 10 and 50, dx may run from -10 to 149,
    // so -30 becomes -10.
    int loX = INT_MIN, hiX = INT_MAX, loY = INT_MIN, hiY = INT_MAX;
    for (const QPoint& p : from) {
        loX = std::max(loX, -p.x());
        hiX = std::min(hiX, limit.width() - 1 - p.x());
        loY = std::max(loY, -p.y());
        hiY = std::min(hiY, limit.height() - 1 - p.y());
    }
    // A control that stands outside already (a stored place) does not move
    // further that way; the range is then empty and nothing moves.
    const int dx = loX > hiX ? 0 : bounded(delta.x(), loX, hiX);
    const int dy = loY > hiY ? 0 : bounded(delta.y(), loY, hiY);
    return {dx, dy};
}

}  // namespace

void TFormDesigner::moveSelection(QPoint delta) {
    std::vector<QPoint> from;
    for (QWidget* control : selection_) from.push_back(control->pos());
    const QPoint d = clampedDelta(from, delta, area_->size());
    for (size_t i = 0; i < selection_.size(); ++i) selection_[i]->move(from[i] + d);
}

void TFormDesigner::sizeSelection(QSize delta) {
    for (QWidget* control : selection_) {
        if (sizable_ && !sizable_(*control)) continue;
        const QRect r = control->geometry();
        // The upper bound is the room from the control's corner to the panel's edge: at x 190 in a
        // panel 200 wide, the width stops at 10.
        control->resize(bounded(r.width() + delta.width(), 1, area_->width() - r.x()),
                        bounded(r.height() + delta.height(), 1, area_->height() - r.y()));
    }
}

// Works from the geometry at the press and the whole distance since, so pushing past a limit and
// coming back leaves no offset. A corner handle passes two of the tests below.
void TFormDesigner::gripDrag(QWidget* control, int handle, QRect start, QPoint pressed, QPoint now) {
    const QPoint d = now - pressed;
    QRect r = start;
    // The moving edge stops at the opposite one, leaving one pixel: with left 10 and right 29, a
    // drag by 40 gives left 29.
    if (handle == topLeft || handle == left || handle == bottomLeft)
        r.setLeft(bounded(start.left() + d.x(), 0, start.right()));
    if (handle == topLeft || handle == top || handle == topRight)
        r.setTop(bounded(start.top() + d.y(), 0, start.bottom()));
    if (handle == topRight || handle == right || handle == bottomRight)
        r.setRight(bounded(start.right() + d.x(), start.left(), area_->width() - 1));
    if (handle == bottomLeft || handle == bottom || handle == bottomRight)
        r.setBottom(bounded(start.bottom() + d.y(), start.top(), area_->height() - 1));
    // A mouse move that changes nothing, as at a limit, sends no signal. The grips follow through
    // the events setGeometry causes, so none is rebuilt here.
    if (r == control->geometry()) return;
    control->setGeometry(r);
    emit controlMoved(control);
}

bool TFormDesigner::eventFilter(QObject* watched, QEvent* event) {
    if (!active_ || !areaAlive_) return false;
    if (watched == area_) {
        switch (event->type()) {
            // The dots are drawn before the panel's own paint handler, which still runs because
            // false lets the event go on.
            case QEvent::Paint: paintGrid(); return false;
            case QEvent::KeyPress: return areaKey(event);
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease: return areaMouse(event);
            default: return false;
        }
    }
    if (!isDesigned(watched)) return false;
    auto* control = static_cast<QWidget*>(watched);
    switch (event->type()) {
        // Comes whether the mouse, a key or a call moved the control, so the code that moves it
        // need not place the grips.
        case QEvent::Move:
        case QEvent::Resize:
            if (isSelected(control))
                for (Grip* grip : grips_)
                    if (grip->control() == control) grip->place();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return controlMouse(control, event);
        default: return false;
    }
}

bool TFormDesigner::controlMouse(QWidget* control, QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (mouse->button() != Qt::LeftButton) return true;
            area_->setFocus(Qt::MouseFocusReason);
            pressed_ = nullptr;
            if (mouse->modifiers() & Qt::ShiftModifier) {
                // Shift on a selected control only takes it out; pressed_ stays null, so the moves
                // that follow drag nothing.
                if (isSelected(control)) {
                    unselectControl(control);
                    return true;
                }
                selectControl(control);
            } else if (!isSelected(control)) {
                // selectControl builds the grips afterwards, so the list is just emptied. A plain
                // press on a selected control skips this, which lets a whole group be dragged.
                selection_.clear();
                selectControl(control);
            }
            emit controlSelected(control);
            pressed_ = control;
            pressGlobal_ = mouse->globalPosition().toPoint();
            startPlaces_.clear();
            // Kept index for index with selection_, as dragTo pairs the two.
            for (QWidget* selected : selection_) startPlaces_.push_back(selected->pos());
            dragging_ = false;
            return true;
        }
        case QEvent::MouseMove:
            if (pressed_ != nullptr && (mouse->buttons() & Qt::LeftButton)) dragTo(mouse->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease: pressed_ = nullptr; return true;
        case QEvent::MouseButtonDblClick:
            // The second press of a double click arrives as this event, and no drag may start from
            // it.
            pressed_ = nullptr;
            emit controlDoubleClicked(control);
            return true;
        default: return false;
    }
}

void TFormDesigner::dragTo(QPoint global) {
    QPoint delta = global - pressGlobal_;
    // The distance is the sum of both axes: 1 and 1 are ignored, 2 and 1 start the drag. After
    // that the threshold no longer counts.
    if (!dragging_ && delta.manhattanLength() < dragThresholdPx) return;
    dragging_ = true;
    // The dragged control's corner goes to the nearest grid point.
    const auto pressedAt = std::find(selection_.begin(), selection_.end(), pressed_);
    // A call can change the selection during a drag; if the pressed control has left it or the
    // counts differ, nothing moves.
    if (pressedAt == selection_.end() || startPlaces_.size() != selection_.size()) return;
    const QPoint start = startPlaces_[size_t(pressedAt - selection_.begin())];
    const auto snap = [this](int v) {
        // Negatives are mirrored because integer division cuts toward zero. With a step of 8, 11
        // gives 8, 12 gives 16 and -5 gives -8.
        return (v >= 0 ? (v + gridSize_ / 2) / gridSize_ : -((-v + gridSize_ / 2) / gridSize_)) * gridSize_;
    };
    // Only the pressed control is snapped; the others share its delta. From x 13 a drag by 4 aims
    // at 17, snaps to 16 and makes the delta 3. The edge limit comes later and may leave it off
    // the grid.
    delta = QPoint(snap(start.x() + delta.x()), snap(start.y() + delta.y())) - start;
    const QPoint d = clampedDelta(startPlaces_, delta, area_->size());
    bool moved = false;
    for (size_t i = 0; i < selection_.size(); ++i) {
        const QPoint to = startPlaces_[i] + d;
        if (selection_[i]->pos() == to) continue;
        selection_[i]->move(to);
        moved = true;
    }
    if (moved) emit controlMoved(pressed_);
}

bool TFormDesigner::areaMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton) return false;
            area_->setFocus(Qt::MouseFocusReason);
            if (!(mouse->modifiers() & Qt::ShiftModifier)) clearSelection();
            if (band_ == nullptr) band_ = new QRubberBand(QRubberBand::Rectangle, area_);
            bandOrigin_ = at;
            band_->setGeometry(QRect(at, QSize()));
            band_->show();
            banding_ = true;
            return true;
        case QEvent::MouseMove:
            if (!banding_) return false;
            // normalized() swaps the corners when the drag goes up or left of its origin.
            band_->setGeometry(QRect(bandOrigin_, at).normalized());
            return true;
        case QEvent::MouseButtonRelease:
            if (!banding_) return false;
            banding_ = false;
            band_->setGeometry(QRect(bandOrigin_, at).normalized());
            band_->hide();
            finishBand();
            return true;
        default: return false;
    }
}

void TFormDesigner::finishBand() {
    const QRect band = band_->geometry();
    QWidget* first = nullptr;
    for (QWidget* child : area_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // With Shift the old selection is still there; its controls are passed over, so a band
        // that adds nothing sends no signal.
        if (!isDesigned(child) || !child->isVisibleTo(area_) || isSelected(child) ||
            !child->geometry().intersects(band))
            continue;
        selection_.push_back(child);
        if (first == nullptr) first = child;
    }
    if (first == nullptr) return;
    updateGrips();
    emit controlSelected(first);
}

bool TFormDesigner::areaKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    QPoint step;
    switch (key->key()) {
        case Qt::Key_Left: step = {-1, 0}; break;
        case Qt::Key_Right: step = {1, 0}; break;
        case Qt::Key_Up: step = {0, -1}; break;
        case Qt::Key_Down: step = {0, 1}; break;
        default: return false;
    }
    // An arrow key is used up even with nothing selected, while other keys have already gone on to
    // the panel.
    if (selection_.empty()) return true;
    if (key->modifiers() & Qt::ShiftModifier)
        sizeSelection(QSize(step.x(), step.y()));
    else
        moveSelection(step);
    emit controlMoved(selection_.front());
    return true;
}

void TFormDesigner::paintGrid() {
    if (!showGrid_) return;
    QPainter painter(area_);
    painter.setPen(QColor(128, 128, 128));
    // Collected first and drawn in one call. A panel 20 by 20 with a step of 8 has dots at 0, 8
    // and 16 each way, nine in all.
    QPolygon dots;
    for (int y = 0; y < area_->height(); y += gridSize_)
        for (int x = 0; x < area_->width(); x += gridSize_) dots << QPoint(x, y);
    painter.drawPoints(dots);
}
