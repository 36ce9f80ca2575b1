#pragma once
// TTimeForm: the Time Synchronization dialog. Sets the computer's clock from a time
// server at once, switches the automatic synchronization on or off (AutoSyncOn of the
// options file, stored only by "Close"), and opens the desktop's own date and time
// settings where it has them. Created on first use, hidden by "Close", modeless.

#include <QWidget>

class QCheckBox;
class QPushButton;

class TTimeForm : public QWidget {
    Q_OBJECT
public:
    explicit TTimeForm(QWidget* parent = nullptr);

    // Parts, in the order the dialog declares them.
    QPushButton* TimePanelBtn = nullptr;
    QPushButton* SyncNowBtn = nullptr;
    QCheckBox* AutoSync = nullptr;
    QPushButton* CloseBtn = nullptr;

    void TimePanelBtnClick();
    void FormCreate();
    void CloseBtnClick();
    void FormShow();
    void SyncNowBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* Button(const QString& caption, int left, int top, int width, int height,
                        void (TTimeForm::*handler)());
};

extern TTimeForm* TimeForm;
