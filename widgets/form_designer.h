// TFormDesigner: a run-time designer over one panel, its design area. While
// active, the panel's child controls no longer act on the mouse themselves:
// the user selects them (a click selects one, Shift+click adds or removes one,
// a rubber band drawn from the empty panel selects those it touches, Shift
// adds them), moves the selection with the mouse (the dragged control's
// corner snaps to the grid) or with the arrow keys (one pixel; with Shift the
// keys size the selection by one pixel), and sizes a control by the grips
// around it. Controls that may not be sized show corner marks and no grips.
//
// Invariants
//  - A control's top-left corner stays inside the design area and a sized
//    control keeps at least one pixel each way, inside the area.
//  - The selection holds direct children of the area only, in the order they
//    were selected; the grips and the rubber band are the designer's own
//    children of the area and never part of it.
//
// Signals report what the user does (never a selection or move made by a
// call): controlSelected when a click or band selects, controlMoved while a
// drag, a grip or a key moves or sizes (with the control pressed, sized, or
// the first selected), controlDoubleClicked.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

class QRubberBand;
class QWidget;

class TFormDesigner : public QObject {
    Q_OBJECT
public:
    explicit TFormDesigner(QObject* owner);
    ~TFormDesigner() override;

    // The panel whose children are designed; set before activating.
    void setDesignArea(QWidget* area);
    QWidget* designArea() const { return area_; }
    void setActive(bool active);
    bool active() const { return active_; }

    void setShowGrid(bool show);
    bool showGrid() const { return showGrid_; }
    int gridSize() const { return gridSize_; }
    // Which controls may be sized; by default every one.
    void setSizable(std::function<bool(const QWidget&)> sizable);

    const std::vector<QWidget*>& selection() const { return selection_; }
    int controlCount() const { return int(selection_.size()); }
    bool isSelected(const QWidget* control) const;
    void clearSelection();
    // Adds a child control of the area to the selection.
    void selectControl(QWidget* control);
    void unselectControl(QWidget* control);

    // Moves every selected control by the delta, as far as the area allows.
    void moveSelection(QPoint delta);
    // Sizes every selected sizable control by the delta, as far as allowed.
    void sizeSelection(QSize delta);

signals:
    void controlSelected(QWidget* control);
    void controlMoved(QWidget* control);
    void controlDoubleClicked(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Grip;
    friend class Grip;

    bool isDesigned(const QObject* object) const;
    void watch(QWidget* control);
    bool controlMouse(QWidget* control, QEvent* event);
    bool areaMouse(QEvent* event);
    bool areaKey(QEvent* event);
    void paintGrid();
    void dragTo(QPoint global);
    void finishBand();
    void updateGrips();
    // A grip of `control` moved to the global point: sizes the control.
    void gripDrag(QWidget* control, int handle, QRect start, QPoint pressed, QPoint now);

    QWidget* area_ = nullptr;
    bool areaAlive_ = false;  // the grips die with the area
    bool active_ = false;
    bool showGrid_ = true;
    int gridSize_ = 8;
    std::function<bool(const QWidget&)> sizable_;
    std::vector<QWidget*> selection_;
    std::vector<Grip*> grips_;

    // A drag of the selection under way.
    QWidget* pressed_ = nullptr;
    QPoint pressGlobal_;
    std::vector<QPoint> startPlaces_;
    bool dragging_ = false;
    // A rubber band under way.
    QRubberBand* band_ = nullptr;
    QPoint bandOrigin_;
    bool banding_ = false;
};
