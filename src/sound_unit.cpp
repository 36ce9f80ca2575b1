#include "sound_unit.h"

#include "Dialog.h"
#include "SoundPlayer.h"
#include "platform/HandlerGuard.h"
#include "platform/TaskbarButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>

Tsounds* sounds = nullptr;

namespace {

constexpr int ClientWidth = 285;
constexpr int ClientHeight = 118;
constexpr int StartLeft = 570;
constexpr int StartTop = 129;
constexpr int FontPixels = 11;
constexpr int GlyphSize = 16;

// Glyphs are drawn here rather than shipped: a normal one, and a greyed one for the
// disabled button.
QIcon GlyphIcon(void (*draw)(QPainter&))
{
    QImage normal(GlyphSize, GlyphSize, QImage::Format_ARGB32_Premultiplied);
    normal.fill(Qt::transparent);
    {
        QPainter p(&normal);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    QImage greyed = normal.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < greyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(greyed.scanLine(y));
        for (int x = 0; x < greyed.width(); ++x) {
            const int grey = 128 + qGray(line[x]) / 3;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(greyed), QIcon::Disabled);
    return icon;
}

// A closed outline through the points, in order.
QPainterPath Outline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo(*it);
    path.closeSubpath();
    return path;
}

void DrawOpenFolder(QPainter& p)
{
    const QColor edge(0x80, 0x60, 0x00);
    p.setPen(QPen(edge, 1));
    // The back of the folder with its tab.
    p.setBrush(QColor(0xE0, 0xB0, 0x20));
    p.drawPath(Outline({{1.5, 3.5}, {6.5, 3.5}, {7.5, 5.0}, {13.5, 5.0}, {13.5, 13.5}, {1.5, 13.5}}));
    // The open front, tilted forward.
    p.setBrush(QColor(0xFF, 0xE0, 0x40));
    p.drawPath(Outline({{1.5, 13.5}, {4.5, 7.5}, {15.5, 7.5}, {12.5, 13.5}}));
}

void DrawLoudspeaker(QPainter& p)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawPath(Outline({{1.5, 6.0}, {4.5, 6.0}, {8.5, 2.5}, {8.5, 13.5}, {4.5, 10.0}, {1.5, 10.0}}));
    p.setPen(QPen(Qt::red, 1.2));
    p.setBrush(Qt::NoBrush);
    for (int ray = 0; ray < 3; ++ray) {
        const double r = 3.0 + 2.5 * ray;
        p.drawArc(QRectF(8.0 - r, 8.0 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
    }
}

} // namespace

Tsounds::Tsounds(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Sound Selection"));
    platform::keepOutOfTaskbar(this);
    setFixedSize(ClientWidth, ClientHeight);
    move(StartLeft, StartTop);

    platform::guarded([this] { FormCreate(); });
}

// The dialog's controls are made the first time the window is shown: a clock whose alarm
// sound is never chosen need not hold them (their fonts, styles and glyphs).
void Tsounds::setVisible(bool visible)
{
    if (visible && !sndfile_edit)
        CreateControls();
    // Gone (by "Done", Escape or the window manager's close), the window gives the focus
    // back to the one the selection was asked from.
    if (!visible)
        ReturnFocus(this, Home);
    QWidget::setVisible(visible);
}

void Tsounds::CreateControls()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(FontPixels);
    setFont(font);

    sndfile_edit = new QLineEdit(this);
    sndfile_edit->setGeometry(5, 20, 276, 21);

    snd_label = new QLabel(QStringLiteral("Sound File"), this);
    snd_label->setGeometry(9, 5, 50, 13);

    auto button = [this](const QString& caption, const QRect& place, void (Tsounds::*handler)()) {
        auto* b = new QPushButton(caption, this);
        b->setGeometry(place);
        connect(b, &QPushButton::clicked, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
        return b;
    };
    sndsel_btn = button(QStringLiteral("Select File"), {30, 45, 86, 25}, &Tsounds::sndsel_btnClick);
    sndsel_btn->setIcon(GlyphIcon(&DrawOpenFolder));
    sndtst_btn = button(QStringLiteral("Test Sound"), {145, 45, 96, 25}, &Tsounds::sndtst_btnClick);
    sndtst_btn->setIcon(GlyphIcon(&DrawLoudspeaker));
    nosnd_btn = button(QStringLiteral("No Sound"), {35, 80, 75, 25}, &Tsounds::nosnd_btnClick);
    done_btn = button(QStringLiteral("Done"), {220, 85, 50, 25}, &Tsounds::done_btnClick);

    setTabOrder(sndfile_edit, sndsel_btn);
    setTabOrder(sndsel_btn, sndtst_btn);
    setTabOrder(sndtst_btn, nosnd_btn);
    setTabOrder(nosnd_btn, done_btn);

    // The label names the edit box for a screen reader, with whatever text the caller
    // gave it; descriptions where a caption does not say what the button does.
    snd_label->setBuddy(sndfile_edit);
    sndfile_edit->setAccessibleDescription(QStringLiteral("The full path of the sound file; it may be typed"));
    sndsel_btn->setAccessibleDescription(QStringLiteral("Browse for a sound file; each file selected plays"));
    sndtst_btn->setAccessibleDescription(QStringLiteral("Play the sound file once"));
    nosnd_btn->setAccessibleDescription(QStringLiteral("Clear the file name: no sound"));
    done_btn->setAccessibleDescription(QStringLiteral("Take this sound and close"));
}

// Enter presses the focused button, or "Done"; Escape closes the window, which ends the
// selection as "Done" does.
void Tsounds::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        close();
        return;
    }
    if (!PressDialogKey(this, event, done_btn, nullptr))
        QWidget::keyPressEvent(event);
}

Tsounds::~Tsounds()
{
    if (sounds == this)
        sounds = nullptr;
}

// Made when first needed: Qt's file dialog watches its folder from a thread of its own,
// which a clock that never chooses a sound need not run.
QFileDialog* Tsounds::OpenDialog()
{
    if (OpenDialog1)
        return OpenDialog1;
    OpenDialog1 = new QFileDialog(this, QStringLiteral("Select Sound File"), QString(),
                                  QStringLiteral("Sound Files (*.wav *.mid)"));
    // Qt's own dialog, as only it reports the selection while the user browses.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    connect(OpenDialog1, &QFileDialog::currentChanged, this,
            [this](const QString& file) { platform::guarded([&] { OpenDialog1SelectionChange(file); }); });
    return OpenDialog1;
}

void Tsounds::FormCreate() {}

// ---------------------------------------------------------------------------------------
// The Sound Selection dialog

QString Tsounds::SelectSoundFile(const QString& startFile, const QString& labelText)
{
    if (QWidget* asking = QApplication::activeWindow(); asking && asking != this)
        Home = asking;
    show();
    raise();
    // The window takes the keyboard, on the path, as any dialog that opens does.
    activateWindow();
    sndfile_edit->setFocus(Qt::OtherFocusReason);
    SelectionDone = false;
    snd_label->setText(labelText);
    snd_label->resize(snd_label->sizeHint().width(), snd_label->height()); // the label fits its text
    sndfile_edit->setText(startFile);
    if (!sndfile_edit->text().isEmpty()) {
        const QFileInfo start(sndfile_edit->text());
        OpenDialog()->setDirectory(start.absolutePath());
        OpenDialog1->selectFile(start.fileName());
    }
    repaint();
    // Everything else the program does, and all the user does here, happens in this wait.
    // It is an event loop of its own so that the program's end (Exit, the session's end)
    // ends it too, as it ends every event loop: the clock then closes as it always does.
    if (!SelectionDone) {
        QEventLoop wait;
        Waits.push_back(&wait);
        wait.exec();
        Waits.erase(std::find(Waits.begin(), Waits.end(), &wait));
    }
    const QString result = sndfile_edit->text();
    close();
    return result;
}

void Tsounds::sndsel_btnClick()
{
    OpenDialog();
    ShowCompletions(true);
    const int answer = OpenDialog1->exec();
    ShowCompletions(false);
    if (answer == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
        sndfile_edit->setText(OpenDialog1->selectedFiles().constFirst());
}

// The file dialog completes a typed path in a strip below its name box. A path typed and
// Enter end the dialog before its folder has been read; the strip then comes up for it
// when the folder has been read, with the dialog gone, and stays on the screen, taking the
// next click anywhere only to close itself. While the dialog is not shown its completers
// show no strip (they complete in the box), and any strip open goes with the dialog.
void Tsounds::ShowCompletions(bool shown)
{
    for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>()) {
        if (!shown && completer->popup())
            completer->popup()->hide();
        completer->setCompletionMode(shown ? QCompleter::PopupCompletion : QCompleter::InlineCompletion);
    }
}

void Tsounds::OpenDialog1SelectionChange(const QString& fileName)
{
    // Only while the user browses: setting the starting file is no selection.
    if (!OpenDialog1 || !OpenDialog1->isVisible())
        return;
    sndfile_edit->setText(fileName);
    soundPlayer->PlaySoundOnce(fileName);
}

void Tsounds::sndtst_btnClick() { soundPlayer->PlaySoundOnce(sndfile_edit->text()); }

void Tsounds::nosnd_btnClick() { sndfile_edit->setText(QString()); }

void Tsounds::EndSelection()
{
    SelectionDone = true;
    for (QEventLoop* wait : Waits)
        wait->quit();
}

void Tsounds::done_btnClick() { EndSelection(); }

void Tsounds::FormClose() { EndSelection(); }

bool Tsounds::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        ShowFocusAlways(this);
    return QWidget::event(event);
}

void Tsounds::closeEvent(QCloseEvent* event)
{
    platform::guarded([this] { FormClose(); });
    event->accept(); // hidden, not freed
}
