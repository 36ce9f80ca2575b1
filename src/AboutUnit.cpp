#include "AboutUnit.h"

#include "common_unit.h"
#include "platform/HandlerGuard.h"
#include "platform/JpegImage.h"
#include "platform/Regions.h"
#include "platform/Shell.h"
#include "platform/TaskbarButton.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <functional>

#ifndef BRINLOW_SITE_ADDRESS
#define BRINLOW_SITE_ADDRESS ""
#endif

TAboutForm* AboutForm = nullptr;

const QString ConfiguredSiteAddress = QStringLiteral(BRINLOW_SITE_ADDRESS);

QString SiteAddress()
{
    if (!ConfiguredSiteAddress.isEmpty())
        return ConfiguredSiteAddress;
    return QUrl::fromLocalFile(AppFolder() + QStringLiteral("help/index.html")).toString();
}

namespace {

constexpr int WindowWidth = 288;
constexpr int WindowHeight = 230;
constexpr QPoint StartPosition(384, 159);
constexpr int CornerEllipse = 50; // width and height of the ellipses that round the corners
const QString Revision = QStringLiteral("Rev 1.07");
const QString PicturePath = QStringLiteral(":/about.jpg");
constexpr int PictureRight = 12 + 262; // the address stays on the picture

// Where the browser registers itself: the default value of its application path key.
const QString BrowserKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IExplore.EXE");
const QString BrowserSwitches = QStringLiteral("-nohome "); // open only the address, not the home page too

// Colours of the box (RGB).
const QColor Blue(0x00, 0x00, 0xFF);
const QColor Maroon(0x80, 0x00, 0x00);
const QColor Lime(0x00, 0xFF, 0x00);

// A label that reports a click: the left button pressed and released over it.
class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        pressed_ = event->button() == Qt::LeftButton;
        QLabel::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        QLabel::mouseReleaseEvent(event);
        if (click && onClick)
            onClick();
    }

private:
    bool pressed_ = false;
};

// A label keeps its place and grows, never shrinks, to show all of its text: the faces
// that stand in for the box's fonts run wider than the ones it was laid out for.
void setLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->resize(label->size().expandedTo(label->sizeHint()));
}

template <class Label = QLabel>
Label* label(QWidget* parent, const QString& text, const QRect& place, const QFont& font, const QColor& colour)
{
    auto* l = new Label(parent);
    l->setGeometry(place);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setLabelText(l, text);
    return l;
}

// The address whole where it fits on the picture, else shortened in the middle; the
// whole address is the label's tool tip.
void setAddressText(QLabel* label, const QString& address)
{
    label->setToolTip(address);
    const int room = PictureRight - label->x();
    const QFontMetrics metrics(label->font());
    // Shortened to the room by the letters' advances; a slanted or swashed font reaches
    // past them, so it is shortened further until the label itself fits.
    for (int width = room;; --width) {
        setLabelText(label, metrics.elidedText(address, Qt::ElideMiddle, width));
        if (label->width() <= room || width <= 0)
            break;
        label->resize(0, label->height()); // the next text sets the width afresh
    }
}

// The picture compiled into the program; nothing when it cannot be decoded.
QPixmap aboutPicture()
{
    QFile file(PicturePath);
    return QPixmap::fromImage(platform::DecodeJpeg(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()));
}

} // namespace

TAboutForm::TAboutForm(QWidget* parent) : TDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The title a window list shows (the window has no title bar).
    setWindowTitle(QStringLiteral("About Brinlow"));
    platform::keepOutOfTaskbar(this);
    setFixedSize(WindowWidth, WindowHeight);
    move(StartPosition);
    QPalette background = palette(); // only the ground is blue: buttons and plain text keep the desktop's colours
    background.setColor(QPalette::Window, Blue);
    setPalette(background);
    setAutoFillBackground(true);
    setFont(FontOf(QStringLiteral("MS Sans Serif"), 11, QFont::SansSerif));

    // From bottom to top; the labels have no background, so the picture shows through.
    Image1 = new QLabel(this);
    Image1->setGeometry(12, 10, 262, 208);
    Image1->setScaledContents(true); // the picture is stretched to the control
    Image1->setPixmap(aboutPicture());

    QFont title = FontOf(QStringLiteral("MS Sans Serif"), 19, QFont::SansSerif);
    title.setBold(true);
    Label1 = label(this, QStringLiteral("Brinlow"), QRect(74, 18, 134, 24), title, Blue);

    QFont author = FontOf(QStringLiteral("Arial"), 16, QFont::SansSerif);
    author.setItalic(true);
    Label2 = label(this, QStringLiteral("by Veskard"), QRect(85, 42, 113, 19), author, Maroon);

    revlabel = label(this, QStringLiteral("revlabel"), QRect(124, 61, 37, 13), font(),
                     palette().color(QPalette::WindowText));

    auto* address = label<ClickableLabel>(this, QString(), QRect(67, 166, 160, 23),
                                          FontOf(QStringLiteral("Comic Sans MS"), 16, QFont::Cursive), Lime);
    setAddressText(address, SiteAddress());
    address->onClick = [this] { platform::guarded([this] { Label3Click(); }); };
    Label3 = address;

    OKbtn = new QPushButton(QStringLiteral("Close"), this);
    OKbtn->setGeometry(194, 190, 47, 20);
    connect(OKbtn, &QPushButton::clicked, this, [this] { platform::guarded([this] { OKbtnClick(); }); });

    Button1 = new QPushButton(QStringLiteral("Visit Site"), this);
    Button1->setGeometry(65, 191, 75, 20);
    connect(Button1, &QPushButton::clicked, this, [this] { platform::guarded([this] { Label3Click(); }); });

    setTabOrder(OKbtn, Button1); // "Close" first
    // Enter presses "Close" where the focus is on no button, and so does Escape.
    SetDialogButtons(OKbtn, OKbtn);

    // A screen reader is told what the box is, and what the address and the picture are.
    setAccessibleName(windowTitle());
    Image1->setAccessibleName(QStringLiteral("A ship's bow rail over a calm sea at evening"));
    Label3->setAccessibleName(SiteAddress()); // whole, where the label may show it shortened
    Label3->setAccessibleDescription(QStringLiteral("The web site; a click opens it"));
    Button1->setAccessibleDescription(QStringLiteral("Open the web site in the browser and close"));

    platform::guarded([this] { FormCreate(); });
    // What the box says, read as its description when it opens: a screen reader passes
    // over a dialog's loose short labels.
    setAccessibleDescription(QStringList{Label1->text(), Label2->text(), revlabel->text()}.join(QStringLiteral(", ")));
}

TAboutForm::~TAboutForm()
{
    if (AboutForm == this)
        AboutForm = nullptr;
}

void TAboutForm::FormCreate()
{
    // The rounded outline, from (1, 1) to the window's far corner.
    setMask(platform::RoundRectRegion(1, 1, width(), height(), CornerEllipse, CornerEllipse));
    // The revision line shows the program's revision.
    setLabelText(revlabel, Revision);
}

void TAboutForm::OKbtnClick() { hide(); }

void TAboutForm::Label3Click()
{
    OpenWebAddress(SiteAddress());
    hide();
}

void OpenWebAddress(const QString& address)
{
    const QString browser = FindBrowser();
    if (!browser.isEmpty())
        platform::shell().open(browser, BrowserSwitches + address);
    else
        platform::shell().open(address, QString());
}

QString FindBrowser()
{
    QString path = ReadRegistryString(platform::RegistryRoot::LocalMachine, BrowserKey, QString());
    // A quoted path or one followed by switches names no file, and so counts as none.
    if (!path.isEmpty() && !QFileInfo(path).isFile())
        path.clear();
    return path;
}
