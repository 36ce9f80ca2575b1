#include "CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int ExitDone = 0;
constexpr int ExitNoDisplay = 1;
constexpr int ExitUsage = 2;

// Options QApplication takes out of the command line itself: its own, and on X11 those
// every X program takes (-display, -geometry, -title, -name, ...); a session manager
// restoring the desktop passes -session. They are accepted here and left to Qt.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption QtOptions[] = {
    // Qt's, on every platform
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"session", true}, {"style", true}, {"stylesheet", true}, {"qwindowgeometry", true},
    {"qwindowtitle", true}, {"qwindowicon", true}, {"reverse", false}, {"widgetcount", false},
    {"testability", false}, {"qmljsdebugger", true},
    // X11's
    {"display", true}, {"geometry", true}, {"title", true}, {"icon", true}, {"name", true},
    {"visual", true}, {"nograb", false}, {"dograb", false},
};

void print(std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

QString usageOf(const QCommandLineParser& parser)
{
    // Without an application object the parser cannot know the program's name.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("brinlow"));
    return text;
}

// The platform Qt will take: the -platform option, else QT_QPA_PLATFORM, else X11.
QString chosenPlatform(const QCommandLineParser& parser)
{
    QString platform = parser.isSet(QStringLiteral("platform")) ? parser.value(QStringLiteral("platform"))
                                                               : qEnvironmentVariable("QT_QPA_PLATFORM");
    platform = platform.section(u':', 0, 0); // "xcb:arguments"
    return platform.isEmpty() ? QStringLiteral("xcb") : platform;
}

// Whether the X display the program will use can be opened; otherwise the reason, in words.
std::optional<QString> x11DisplayProblem(const QCommandLineParser& parser)
{
    const QString display = parser.isSet(QStringLiteral("display")) ? parser.value(QStringLiteral("display"))
                                                                    : qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("brinlow: no display to show the clock on (DISPLAY is not set)\n");
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    const bool failed = xcb_connection_has_error(c) != 0;
    xcb_disconnect(c);
    if (failed)
        return QStringLiteral("brinlow: cannot open the display %1\n").arg(display);
    return std::nullopt;
}

// The window's outline, its placement and the tray need X11. On a Wayland session the
// clock runs through XWayland whenever an X display answers, even where QT_QPA_PLATFORM
// names wayland for the desktop's other programs ("wayland", "wayland;xcb"); its own
// -platform option still wins, and another platform named there (offscreen, ...) stays.
// Where only Wayland exists, it runs there natively.
void preferX11(const QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("platform")))
        return;
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    const bool namesWayland = asked.startsWith("wayland") || asked.contains(";wayland");
    if (asked.isEmpty() ? !qEnvironmentVariableIsSet("WAYLAND_DISPLAY") : !namesWayland)
        return; // Qt's own choice is X11, or the platform asked for is not Wayland
    if (!x11DisplayProblem(parser))
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (asked.isEmpty())
        qputenv("QT_QPA_PLATFORM", "wayland");
}

} // namespace

std::optional<int> handleCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A ship's clock for the desktop: it strikes the watch bells, rings a daily alarm and sets the\n"
        "computer's clock from a time server. One clock runs per display: a second start brings the\n"
        "running clock to the front and ends."));
    // Qt's options are single words after one dash (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Our own, not the parser's: its help option would also offer Qt's options, and both
    // would need the application object.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& qt : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    if (!parser.parse(arguments)) {
        print(stderr, QStringLiteral("brinlow: %1\n\n").arg(parser.errorText()) + usageOf(parser));
        return ExitUsage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("brinlow: unexpected argument '%1'\n\n").arg(parser.positionalArguments().first()) +
                          usageOf(parser));
        return ExitUsage;
    }
    if (parser.isSet(help)) {
        print(stdout, usageOf(parser));
        return ExitDone;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("brinlow %1\n").arg(QStringLiteral(BRINLOW_VERSION)));
        return ExitDone;
    }

    preferX11(parser);
    if (chosenPlatform(parser) == QLatin1String("xcb")) {
        if (const auto problem = x11DisplayProblem(parser)) {
            print(stderr, *problem);
            return ExitNoDisplay;
        }
        // The display Qt opens is the one named here; as DISPLAY it is also the one the
        // clock is looked for on, the one activation requests go to, and the one the
        // programs it starts (the browser, the settings) show on.
        if (parser.isSet(QStringLiteral("display")))
            qputenv("DISPLAY", parser.value(QStringLiteral("display")).toLocal8Bit());
    }
    return std::nullopt;
}
