// TLForm: the base of every window of the program. A window is a QDialog so
// that it can run modally with a result (ModalResult) or stand as the main
// window.
//
// Captions: a window builds its controls in its constructor, names them
// (objectName is the component name; the window's own objectName is its
// section in the caption file) and then calls loadCaptions() once, before it
// sets any text at run time, so that its own texts replace the loaded ones.
// The destructor writes the captions back (see captions.h): each key the file
// lacks gets the caption the control had right after loading, never a text
// set at run time, and keys the file has are never overwritten.
//
// Keys: Esc and Enter do nothing of their own (QDialog would reject or press a
// default button); a window binds them through its ActionList. Closing from the
// title bar, like reject(), ends a modal run with mrCancel.
//
// firstShown() is emitted once, after the window was first shown, from the
// event loop: the place for start-up work that needs the visible window.
//
// GUI thread only.
#pragma once

#include "ui/captions.h"

#include <QDialog>

#include <vector>

class TLForm : public QDialog {
    Q_OBJECT
public:
    TLForm(QWidget* owner, const QString& componentName);
    ~TLForm() override;

    // Shows the window modally (through runModal) and returns its modal result.
    int showModal();
    int modalResult() const { return result(); }
    // Ends the modal run with this result.
    void setModalResult(int result) { done(result); }

    // Shows the window centred on its screen whenever it is shown.
    void setCentredOnScreen(bool centred) { centredOnScreen_ = centred; }

    void reject() override;

signals:
    void firstShown();

protected:
    // Loads the captions of the window and its controls; call once, after the
    // controls exist.
    void loadCaptions();

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString section_;
    std::vector<LoadedCaption> loaded_;
    bool captionsLoaded_ = false;
    bool shownOnce_ = false;
    bool centredOnScreen_ = false;
};
