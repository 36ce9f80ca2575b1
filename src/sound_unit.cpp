#include "sound_unit.h"

#include "common_unit.h"
#include "platform/HandlerGuard.h"
#include "platform/OutputVolume.h"
#include "platform/TaskbarButton.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

Tsounds* sounds = nullptr;

namespace {

constexpr int ClientWidth = 285;
constexpr int ClientHeight = 118;
constexpr int StartLeft = 570;
constexpr int StartTop = 129;
constexpr int FontPixels = 11;
constexpr std::int32_t SelectionPollMs = 25;
constexpr int GlyphSize = 16;

constexpr int FullPercent = 100;
constexpr std::uint32_t FullVolumeWord = 0xFFFFFFFF;

// The master level is stepped a fixed amount per channel, never past these bounds.
constexpr std::uint16_t StepUpBelow = 58000;
constexpr std::uint16_t StepDownAbove = 7500;
constexpr std::uint16_t MasterStep = 7500;
const QString MasterWord = QStringLiteral("vol");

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

void DrawOpenFolder(QPainter& p)
{
    const QColor edge(0x80, 0x60, 0x00);
    p.setPen(QPen(edge, 1));
    // The back of the folder with its tab.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(13.5, 5.0);
    back.lineTo(13.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setBrush(QColor(0xE0, 0xB0, 0x20));
    p.drawPath(back);
    // The open front, tilted forward.
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(4.5, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(12.5, 13.5);
    front.closeSubpath();
    p.setBrush(QColor(0xFF, 0xE0, 0x40));
    p.drawPath(front);
}

void DrawLoudspeaker(QPainter& p)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0x40, 0x40, 0x40));
    QPainterPath cone;
    cone.moveTo(1.5, 6.0);
    cone.lineTo(4.5, 6.0);
    cone.lineTo(8.5, 2.5);
    cone.lineTo(8.5, 13.5);
    cone.lineTo(4.5, 10.0);
    cone.lineTo(1.5, 10.0);
    cone.closeSubpath();
    p.drawPath(cone);
    p.setPen(QPen(Qt::red, 1.2));
    p.setBrush(Qt::NoBrush);
    for (int ray = 0; ray < 3; ++ray) {
        const double r = 3.0 + 2.5 * ray;
        p.drawArc(QRectF(8.0 - r, 8.0 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
    }
}

bool FileExists(const QString& fileName) { return !fileName.isEmpty() && QFileInfo(fileName).isFile(); }

bool Accepted(std::uint32_t (*set)(std::uint32_t, std::uint32_t), std::uint32_t device, std::uint32_t word)
{
    try {
        return set(device, word) == platform::MMSYSERR_NOERROR;
    } catch (...) {
        return false; // a call that raises counts as refused
    }
}

} // namespace

std::uint32_t VolumeWord(std::int32_t percent)
{
    if (percent == FullPercent)
        return FullVolumeWord;
    const auto level = std::uint32_t(std::int64_t(percent / 100.0 * 65536.0));
    return level + level * 65536u;
}

Tsounds::Tsounds(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Sound Selection"));
    platform::keepOutOfTaskbar(this);
    setFixedSize(ClientWidth, ClientHeight);
    move(StartLeft, StartTop);

    MediaPlayer1 = platform::CreateMediaPlayer();
    MediaPlayer1->OnNotify = [this](platform::NotifyValue) { MediaPlayer1Notify(); };

    platform::guarded([this] { FormCreate(); });
}

// The dialog's controls are made the first time the window is shown: a clock whose alarm
// sound is never chosen need not hold them (their fonts, styles and glyphs).
void Tsounds::setVisible(bool visible)
{
    if (visible && !sndfile_edit)
        CreateControls();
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

// The mixer is not made here but by the first master level step of a ringing alarm
// (StepMasterVolume): opening the sound card's mixer connects to the sound server, which
// a clock that never rings need not do.
void Tsounds::FormCreate() {}

// ---------------------------------------------------------------------------------------
// The player

void Tsounds::ClosePlayer()
{
    try {
        MediaPlayer1->Close();
    } catch (...) {
        // Closing before a new play must never fail visibly.
    }
}

bool Tsounds::PlaySoundOnce(const QString& fileName)
{
    if (!FileExists(fileName))
        return false;
    ClosePlayer();
    MediaPlayer1->SetNotify(true);
    MediaPlayer1->FileName = fileName;
    MediaPlayer1->Open();
    MediaPlayer1->Play();
    return true;
}

bool Tsounds::PlaySoundToEnd(const QString& fileName, std::function<void()> whileWaiting)
{
    if (!FileExists(fileName))
        return false;
    ClosePlayer();
    try {
        MediaPlayer1->SetNotify(true);
        MediaPlayer1->FileName = fileName;
        MediaPlayer1->Open();
        MediaPlayer1->SetWait(true);
        MediaPlayer1->WhileWaiting = std::move(whileWaiting);
        MediaPlayer1->Play();
    } catch (...) {
        MediaPlayer1->WhileWaiting = {};
        ClosePlayer();
        throw;
    }
    MediaPlayer1->WhileWaiting = {};
    ClosePlayer();
    return true;
}

void Tsounds::PlaySoundLooped(const QString& fileName, std::int32_t percent)
{
    if (!FileExists(fileName))
        return;
    LoopPlayback = true;
    // Before the open, so it addresses the device of the sound still open, if any.
    if (percent > 0)
        SetPlaybackVolume(percent);
    ClosePlayer();
    try {
        MediaPlayer1->FileName = fileName;
        MediaPlayer1->Open();
        MediaPlayer1->SetNotify(true);
        MediaPlayer1->Play();
    } catch (...) {
        // Nothing rings, so nothing is to be started again: a later sound (a bell) must
        // not loop in its place.
        LoopPlayback = false;
        throw;
    }
}

void Tsounds::StopSound()
{
    LoopPlayback = false;
    try {
        MediaPlayer1->SetNotify(false);
        MediaPlayer1->Stop();
    } catch (...) {
        // Nothing open: nothing to stop.
    }
}

void Tsounds::MediaPlayer1Notify()
{
    try {
        platform::MediaPlayer& player = *MediaPlayer1;
        // The notification of an earlier command can arrive while the sound still plays.
        if (player.Mode() != platform::PlayerMode::Stopped && player.Position() != player.Length()) {
            player.SetNotify(true);
            return;
        }
        if (LoopPlayback) {
            player.SetNotify(true);
            player.Rewind();
            player.Play();
            player.SetNotify(true);
        } else {
            ClosePlayer();
        }
    } catch (...) {
        // No file open (a late notification) or a failing device: nothing to do.
    }
}

void Tsounds::SetPlaybackVolume(std::int32_t percent)
{
    if (percent == 0) {
        try {
            MediaPlayer1->Stop();
        } catch (...) {
        }
        return;
    }
    const std::uint32_t word = VolumeWord(percent);
    // The device by every number it may go by, first the player's own; the first
    // output that takes the word ends the search.
    const std::uint32_t id = MediaPlayer1->DeviceID();
    const std::uint32_t candidates[] = {id, MediaPlayer1->Handle(), id - 1, id - 2, id - 3};
    for (auto* set : {&platform::midiOutSetVolume, &platform::waveOutSetVolume}) {
        for (std::uint32_t device : candidates) {
            if (Accepted(set, device, word))
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The master level

void Tsounds::StepMasterVolume(bool up)
{
    try {
        if (!Mixer)
            Mixer = platform::CreateAudioMixer();
        Mixer->Open();
        platform::LineLevels levels;
        if (!ReadLineVolume(MasterWord, MasterWord, levels))
            return;
        auto step = [up](std::uint16_t level) -> std::uint16_t {
            if (up)
                return level < StepUpBelow ? std::uint16_t(level + MasterStep) : level;
            return level > StepDownAbove ? std::uint16_t(level - MasterStep) : level;
        };
        levels.left = step(levels.left);
        levels.right = step(levels.right);
        WriteLineVolume(MasterWord, MasterWord, levels);
    } catch (...) {
        // A mixer that fails leaves the level as it was.
    }
}

bool Tsounds::FindMixerLine(const QString& destinationWord, const QString& lineWord, int& destination, int& line)
{
    // The last name containing the word wins.
    auto lastMatch = [](const QStringList& names, const QString& word) {
        int found = -1;
        for (int i = 0; i < names.size(); ++i) {
            if (names[i].toLower().contains(word.toLower()))
                found = i;
        }
        return found;
    };
    try {
        // Made and opened here when no step has made it yet.
        if (!Mixer) {
            Mixer = platform::CreateAudioMixer();
            Mixer->Open();
        }
        destination = lastMatch(Mixer->DestinationNames(), destinationWord);
        if (destination < 0)
            return false;
        line = lastMatch(Mixer->LineNames(destination), lineWord);
        return line >= 0;
    } catch (...) {
        return false;
    }
}

bool Tsounds::ReadLineVolume(const QString& destinationWord, const QString& lineWord, platform::LineLevels& levels)
{
    try {
        int destination = 0, line = 0;
        return FindMixerLine(destinationWord, lineWord, destination, line)
               && Mixer->ReadLevels(destination, line, levels);
    } catch (...) {
        return false;
    }
}

bool Tsounds::WriteLineVolume(const QString& destinationWord, const QString& lineWord,
                              const platform::LineLevels& levels)
{
    try {
        int destination = 0, line = 0;
        return FindMixerLine(destinationWord, lineWord, destination, line)
               && Mixer->WriteLevels(destination, line, levels);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// The Sound Selection dialog

QString Tsounds::SelectSoundFile(const QString& startFile, const QString& labelText)
{
    show();
    raise();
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
    while (!SelectionDone)
        PumpWait(SelectionPollMs);
    const QString result = sndfile_edit->text();
    close();
    return result;
}

void Tsounds::sndsel_btnClick()
{
    if (OpenDialog()->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
        sndfile_edit->setText(OpenDialog1->selectedFiles().constFirst());
}

void Tsounds::OpenDialog1SelectionChange(const QString& fileName)
{
    // Only while the user browses: setting the starting file is no selection.
    if (!OpenDialog1 || !OpenDialog1->isVisible())
        return;
    sndfile_edit->setText(fileName);
    PlaySoundOnce(fileName);
}

void Tsounds::sndtst_btnClick() { PlaySoundOnce(sndfile_edit->text()); }

void Tsounds::nosnd_btnClick() { sndfile_edit->setText(QString()); }

void Tsounds::done_btnClick() { SelectionDone = true; }

void Tsounds::FormClose() { SelectionDone = true; }

void Tsounds::closeEvent(QCloseEvent* event)
{
    platform::guarded([this] { FormClose(); });
    event->accept(); // hidden, not freed
}
