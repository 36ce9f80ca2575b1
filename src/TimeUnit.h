#pragma once
// TTimeForm: the Time Synchronization dialog. Sets the computer's clock from a time
// server at once, switches the automatic synchronization on or off (AutoSyncOn of the
// options file, stored only by "Close"), and opens the desktop's own date and time
// settings where it has them. Created on first use, hidden by "Close", modeless.
//
// A tool window whose title bar has no buttons: window managers differ in what they let
// a window ask for (some keep a close button whatever the window's hints say), so the
// window asks for no decoration at all and draws its own small title bar and frame
// around the client area. The title bar moves the window.

#include "Dialog.h"

#include <QPoint>

class QCheckBox;
class QPushButton;
class TClockCore;

class TTimeForm : public TDialog {
    Q_OBJECT
public:
    // core: the clock whose synchronization the dialog starts.
    explicit TTimeForm(TClockCore* core, QWidget* parent = nullptr);

    // Parts, in the order the dialog declares them.
    QPushButton* TimePanelBtn = nullptr;
    QPushButton* SyncNowBtn = nullptr;
    QCheckBox* AutoSync = nullptr;
    QPushButton* CloseBtn = nullptr;

    // The client area below the title bar, where the parts lie; its ground is green.
    QWidget* ClientArea = nullptr;
    static constexpr int FrameWidth = 3;     // the fixed frame around title bar and client area
    static constexpr int CaptionHeight = 15; // the small title bar of a tool window

    void TimePanelBtnClick();
    void FormCreate();
    void CloseBtnClick();
    void FormShow();
    void SyncNowBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TClockCore* Core;
    QPushButton* Button(const QString& caption, int left, int top, int width, int height,
                        void (TTimeForm::*handler)());
    QRect CaptionRect() const;

    bool moving_ = false;
    QPoint grab_; // where in the window the title bar was taken
};

extern TTimeForm* TimeForm;
