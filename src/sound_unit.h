#pragma once
// Tsounds: the Sound Selection dialog, through which the user picks a sound file, hears
// it, or chooses no sound. It plays through the program's player (SoundPlayer.h).

#include <QPointer>
#include <QWidget>
#include <vector>

class QEventLoop;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class Tsounds : public QWidget {
    Q_OBJECT
public:
    explicit Tsounds(QWidget* parent = nullptr);
    ~Tsounds() override;

    // Parts, in the order the window declares them. The controls are made the first time
    // the window is shown, and are empty until then.
    QLineEdit* sndfile_edit = nullptr;
    QLabel* snd_label = nullptr;
    QFileDialog* OpenDialog1 = nullptr; // made when first needed
    QPushButton* sndsel_btn = nullptr;
    QPushButton* sndtst_btn = nullptr;
    QPushButton* nosnd_btn = nullptr;
    QPushButton* done_btn = nullptr;

    // Ends the wait of SelectSoundFile.
    bool SelectionDone = false;

    // The Sound Selection dialog: shows the window with a starting file and a label text,
    // waits while everything else goes on running, and returns the file name then shown.
    // The wait ends also when the program is ending.
    QString SelectSoundFile(const QString& startFile, const QString& labelText);

    // Handlers.
    void FormCreate();
    void FormClose();
    void sndsel_btnClick();
    void OpenDialog1SelectionChange(const QString& fileName);
    void sndtst_btnClick();
    void nosnd_btnClick();
    void done_btnClick();

    // Showing the window makes its controls first; hiding it gives the focus back.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    QFileDialog* OpenDialog();
    void ShowCompletions(bool shown);
    // Sets SelectionDone and ends every wait of SelectSoundFile.
    void EndSelection();
    std::vector<QEventLoop*> Waits; // the waits of SelectSoundFile, innermost last
    QPointer<QWidget> Home;         // the window the selection was asked from, which the focus goes back to
};

extern Tsounds* sounds;
