// The master level: finding the line by its names and stepping it, with the fake mixer,
// and the ALSA backend against a private PulseAudio server's null sink.
#include "SoundPlayer.h"

#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>

namespace {

using Names = std::vector<QString>;

// Each line starts at 32768 on both channels and unmuted, the baseline later checks use to tell an
// untouched line from a stepped one. An empty list gives a destination without a line, which is a
// different case from a line with an empty name.
FakeAudioMixer::Destination Dest(const QString& name, const Names& lines)
{
    FakeAudioMixer::Destination d{name, {}};
    for (const QString& line : lines)
        d.lines.push_back({line, {32768, 32768, false}});
    return d;
}

// The fakes are members, so they are in place before the constructor body makes the window and are
// still there when the destructor body deletes it. Tests may delete and replace soundPlayer
// themselves; the destructor deletes whichever window it points to last.
class MasterLevel : public ::testing::Test {
protected:
    MasterLevel() { soundPlayer = new TSoundPlayer; }
    ~MasterLevel() override { delete soundPlayer; }

    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
};

// The two indices are compared only when found is true, so the zeros in the rows that find nothing
// carry no meaning.
struct FindCase {
    const char* what;
    std::vector<FakeAudioMixer::Destination> layout;
    bool found;
    int destination, line;
};

class FindMixerLineCases : public MasterLevel, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindMixerLineCases, TheLastNameContainingTheWordWins)
{
    const FindCase& c = GetParam();
    mixer.destinations = c.layout;
    // Neither index is valid at the start, so a search that reports success without setting them
    // fails the comparison.
    int destination = -1, line = -1;
    EXPECT_EQ(soundPlayer->FindMixerLine("vol", "vol", destination, line), c.found) << c.what;
    if (c.found) {
        EXPECT_EQ(destination, c.destination) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
    }
}

// Among several matches the last one counts, for destinations as for lines: in "Volume Control",
// "Wave", "Aux Volume", "CD" both 0 and 2 contain the word and 2 is expected. The test names are
// built from the row number because gtest allows no spaces or punctuation in them, which rules out
// the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Table, FindMixerLineCases,
    ::testing::Values(
        FindCase{"playback before recording: line 0 of the first",
                 {Dest("Volume Control", {"Volume Control", "Wave", "Line In"}),
                  Dest("Recording Control", {"Recording Control", "Microphone"})},
                 true, 0, 0},
        FindCase{"two destinations containing vol: the second",
                 {Dest("Volume Control", {"Volume Control"}), Dest("Headphone Volume", {"Speaker", "Headphone Volume"})},
                 true, 1, 1},
        FindCase{"compared without case", {Dest("Speakers", {}), Dest("MASTER VOLUME", {"PCM", "VOLUME"})}, true, 1, 1},
        FindCase{"a later source line containing vol wins over line 0",
                 {Dest("Volume Control", {"Volume Control", "Wave", "Aux Volume", "CD"})}, true, 0, 2},
        FindCase{"no destination containing vol", {Dest("Speakers", {"Master volume"})}, false, 0, 0},
        FindCase{"a destination but no line containing vol", {Dest("Volume Control", {"Master", "", "Wave"})}, false, 0, 0},
        FindCase{"no destinations at all", {}, false, 0, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(MasterLevel, NoMixerOrUnreadableNamesFindNothing)
{
    int destination = 0, line = 0;
    // Names that cannot be read have to end as "not found"; an exception leaving FindMixerLine
    // would fail the test.
    mixer.namesRaise = true;
    EXPECT_FALSE(soundPlayer->FindMixerLine("vol", "vol", destination, line));

    // Cleared again so that the second half depends on nothing but the mixer failing to open.
    mixer.namesRaise = false;
    mixer.opens = false;
    // The window is replaced after opens is cleared, so its mixer has never been open before.
    delete soundPlayer;
    soundPlayer = new TSoundPlayer; // its mixer does not open
    EXPECT_FALSE(soundPlayer->FindMixerLine("vol", "vol", destination, line));
}

// The levels are 16 bits wide, 0 to 65535, so a step past either end would wrap round instead of
// stopping.
struct StepCase {
    bool up;
    std::uint16_t left, right;
    std::uint16_t newLeft, newRight;
};

class StepCases : public MasterLevel, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepCases, EachChannelIsSteppedOnItsOwn)
{
    const StepCase& c = GetParam();
    // Mute is switched on beforehand, since a step that wrote back a plain "not muted" would
    // otherwise go unnoticed.
    mixer.master() = {c.left, c.right, true};
    soundPlayer->StepMasterVolume(c.up);
    EXPECT_EQ(mixer.master().left, c.newLeft);
    EXPECT_EQ(mixer.master().right, c.newRight);
    EXPECT_TRUE(mixer.master().mute); // the mute state is written back unchanged
    EXPECT_EQ(mixer.levels(0, 1).left, 32768); // no other line is touched
}

// A step is 7500 and is left out, not shortened, when the level is too near the end. Up: 57999
// becomes 65499, but 58000 stays, although 65500 would still fit. Down: 7501 becomes 1, but 7500
// stays instead of reaching 0. In the row 60000/10000 the left channel is held while the right one
// goes on to 17500.
INSTANTIATE_TEST_SUITE_P(Table, StepCases,
                         ::testing::Values(StepCase{true, 57999, 57999, 65499, 65499},
                                           StepCase{true, 58000, 58000, 58000, 58000},
                                           StepCase{true, 60000, 10000, 60000, 17500},
                                           StepCase{true, 0, 65535, 7500, 65535},
                                           StepCase{false, 7501, 7501, 1, 1},
                                           StepCase{false, 7500, 7500, 7500, 7500},
                                           StepCase{false, 65535, 0, 58035, 0}),
                         [](const auto& info) {
                             const StepCase& c = info.param;
                             // Gives names such as up_57999_57999. They have to be unique within
                             // the suite, so a new row needs a direction and pair of levels not
                             // yet in the table.
                             return std::string(c.up ? "up" : "down") + "_" + std::to_string(c.left) + "_"
                                    + std::to_string(c.right);
                         });

TEST_F(MasterLevel, AMissingOrFailingMixerChangesNothing)
{
    // No destination contains "vol", so the step ends at the search and nothing is written.
    mixer.destinations = {Dest("Speakers", {"Master"})};
    soundPlayer->StepMasterVolume(true);
    EXPECT_EQ(mixer.writes, 0);

    mixer.destinations = {Dest("Volume Control", {"Volume Control"})};
    // Now the line is found but fails. The level is checked here, and it must still be the 32768
    // that Dest gave it.
    mixer.destinations[0].lines[0].fails = true;
    soundPlayer->StepMasterVolume(false);
    EXPECT_EQ(mixer.levels(0, 0).left, 32768);

    mixer.destinations[0].lines[0].fails = false;
    mixer.opens = false;
    delete soundPlayer;
    soundPlayer = new TSoundPlayer;
    soundPlayer->StepMasterVolume(true);
    // The counter is not reset in this test, so 0 here covers the two earlier steps as well.
    EXPECT_EQ(mixer.writes, 0);
}

TEST_F(MasterLevel, TheMixerIsCreatedAndOpenedByTheFirstStep)
{
    EXPECT_EQ(mixer.created, 0); // the window alone leaves the sound card's mixer closed
    EXPECT_EQ(mixer.openCalls, 0);
    soundPlayer->StepMasterVolume(true);
    EXPECT_EQ(mixer.created, 1);
    EXPECT_EQ(mixer.openCalls, 1);
    EXPECT_EQ(mixer.master().left, 32768 + 7500);
    soundPlayer->StepMasterVolume(true); // opens again: an open mixer stays as it is
    EXPECT_EQ(mixer.created, 1);
    EXPECT_EQ(mixer.openCalls, 2);
    // 32768 + 15000 = 47768: the second step starts from the level the first one left, not from a
    // value remembered from before.
    EXPECT_EQ(mixer.master().left, 32768 + 2 * 7500);
}

// ---------------------------------------------------------------------------------------
// The ALSA backend on a private PulseAudio server: ALSA's "default" device is then the
// server, whose Master control is the null sink's volume.

class PrivatePulseAudio {
public:
    // The server is the pulseaudio that ./dev unpacked into the build's cache folder
    // (never installed, so it is no service of the machine); pactl is installed.
    PrivatePulseAudio()
    {
        const QString root = unpackedDir() + QStringLiteral("/pulseaudio");
        const QString pulse = root + QStringLiteral("/usr/bin/pulseaudio");
        // The module folder carries the server's version in its name, so it is looked up by
        // pattern. An empty list also means that nothing was unpacked.
        const QStringList modules = QDir(root + QStringLiteral("/usr/lib")).entryList({QStringLiteral("pulse-*")}, QDir::Dirs);
        if (!QFileInfo(pulse).isExecutable() || modules.isEmpty()) {
            failure_ = QStringLiteral("pulseaudio is missing: it was not unpacked into %1 (./dev test does that)").arg(root);
            return;
        }
        // Checked up front because pactl() returns only the program's output: a missing program
        // would look like a server that never answers.
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            failure_ = QStringLiteral("pactl is missing (package pulseaudio-utils)");
            return;
        }
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        // A runtime folder is meant to be open to its owner alone, so it gets mode 0700 before the
        // server starts.
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The server's private library and the modules' own (libprotocol-native.so and the
        // like lie beside the modules, whose run path names the system's folder, which a
        // machine that never installed pulseaudio lacks).
        const QString moduleDir = root + QStringLiteral("/usr/lib/") + modules.first() + QStringLiteral("/modules");
        QProcessEnvironment env = environment();
        // Only the server gets this library path. pactl and the test process keep to the installed
        // libraries.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"),
                   root + QStringLiteral("/usr/lib/x86_64-linux-gnu/pulseaudio:") + moduleDir);
        server_.setProcessEnvironment(env);
        server_.setProgram(pulse);
        // With -n the default start script is skipped, so only the modules named here are loaded.
        // Staying in the foreground keeps the server a child whose process id and state server_
        // knows, and the idle time of -1 stops it from quitting between two clients.
        server_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                              "--dl-search-path=" + moduleDir,
                              "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=nullsink",
                              "-L", "module-always-sink"});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start();
        if (!server_.waitForStarted(5000)) {
            failure_ = QStringLiteral("pulseaudio did not start: ") + server_.errorString();
            return;
        }
        // A started process does not yet accept clients, so the sink is asked for its volume up to
        // 100 times, 50 ms apart. The words "front-left" appear only once the server answers and
        // the sink exists.
        for (int i = 0; i < 100 && !ready_; ++i) {
            QThread::msleep(50);
            ready_ = pactl({"get-sink-volume", "nullsink"}).contains(QLatin1String("front-left"));
        }
        if (ready_) {
            // The test process talks to this server through ALSA. What makes the server
            // ALSA's "default" device is a configuration file of the pulseaudio package,
            // which is only unpacked here: the same two lines come from a file of our own,
            // read after the system's configuration.
            const QString alsaDefault = dir_.path() + QStringLiteral("/pulse-default.conf");
            QFile conf(alsaDefault);
            if (!conf.open(QIODevice::WriteOnly) ||
                conf.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n") < 0) {
                failure_ = QStringLiteral("cannot write %1").arg(alsaDefault);
                // Taken back before any variable has been changed, so that the destructor does not
                // restore values that were never saved.
                ready_ = false;
                return;
            }
            conf.close();
            // The ALSA library runs inside the test process, so the process's own environment has
            // to change, not just that of the children. The old values are kept for the
            // destructor.
            oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_RUNTIME_DIR", runtime().toLocal8Bit());
            hadAlsaConfigPath_ = qEnvironmentVariableIsSet("ALSA_CONFIG_PATH");
            oldAlsaConfigPath_ = qgetenv("ALSA_CONFIG_PATH");
            // This variable replaces ALSA's usual configuration path, so the system's file must be
            // named too. It comes first because the "!" entries of the second file override what
            // was read before them.
            qputenv("ALSA_CONFIG_PATH", QByteArray("/usr/share/alsa/alsa.conf:") + alsaDefault.toLocal8Bit());
        } else {
            failure_ = QStringLiteral("pulseaudio started but its null sink never answered pactl");
        }
    }
    ~PrivatePulseAudio()
    {
        // ready_ holds only when the constructor got as far as changing the variables. After an
        // earlier return they are left as they are.
        if (ready_)
            qputenv("XDG_RUNTIME_DIR", oldRuntime_);
        if (ready_ && hadAlsaConfigPath_)
            qputenv("ALSA_CONFIG_PATH", oldAlsaConfigPath_);
        else if (ready_)
            qunsetenv("ALSA_CONFIG_PATH");
        if (server_.state() != QProcess::NotRunning) {
            ::kill(pid_t(server_.processId()), SIGTERM);
            // SIGTERM gives the server five seconds to shut down by itself before it is killed.
            // The second wait collects the process, so server_ is not destroyed while it still
            // runs.
            if (!server_.waitForFinished(5000))
                server_.kill();
            server_.waitForFinished(5000);
        }
    }
    bool ready() const { return ready_; }
    QString failure() const { return failure_; }

    // Reaches the private server through the runtime folder in environment(). The result is empty
    // if pactl does not start or prints only an error, which callers see as a text that lacks the
    // word they look for.
    QString pactl(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("pactl"), args);
        p.waitForFinished(5000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // The null sink's raw volume per channel (65536 is 100 %).
    std::pair<int, int> sinkVolume()
    {
        const QString text = pactl({"get-sink-volume", "nullsink"});
        static const QRegularExpression channel(QStringLiteral("front-(left|right):\\s*(\\d+)"));
        // A channel missing from the answer stays at -1, which no expected volume comes near.
        int left = -1, right = -1;
        for (auto it = channel.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            (m.captured(1) == QLatin1String("left") ? left : right) = m.captured(2).toInt();
        }
        return {left, right};
    }

private:
    QString runtime() const { return dir_.path() + QStringLiteral("/run"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("HOME"), dir_.path() + QStringLiteral("/home"));
        // PULSE_SERVER takes precedence over the runtime folder and could lead the children to
        // another server.
        env.remove(QStringLiteral("PULSE_SERVER"));
        return env;
    }

    // Declared before server_ and therefore destroyed after it: the folder outlives the process
    // that uses it.
    QTemporaryDir dir_;
    QProcess server_;
    QByteArray oldRuntime_;
    QByteArray oldAlsaConfigPath_;
    bool hadAlsaConfigPath_ = false;
    bool ready_ = false;
    QString failure_;

    static QString unpackedDir()
    {
        // A variable set at run time wins over the folder compiled in through the macro of the
        // same name.
        const QString dir = qEnvironmentVariable("BRINLOW_UNPACKED_DIR");
        return dir.isEmpty() ? QStringLiteral(BRINLOW_UNPACKED_DIR) : dir;
    }
};

TEST(AlsaMixer, StepsTheMasterLevelOfThePulseAudioSink)
{
    // Comes before the window, so the environment points to this server before the mixer is first
    // opened, and the window is gone before the server stops.
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << qPrintable(pulse.failure());

    ProgramFolder folder;
    FakeMediaPlayer player; // the real mixer, a fake player
    TSoundPlayer window;
    soundPlayer = &window;

    int destination = -1, line = -1;
    ASSERT_TRUE(window.FindMixerLine("vol", "vol", destination, line));
    EXPECT_EQ(line, 0);

    // Two different levels, so that swapped or merged channels would show.
    pulse.pactl({"set-sink-volume", "nullsink", "30000", "20000"});
    platform::LineLevels levels;
    // The server tells its clients of the change in its own time.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(window.ReadLineVolume("vol", "vol", levels));
        // 65535 is the full level the sink starts with; while it is still read, the change has not
        // arrived. The loop gives up after about two seconds and leaves the verdict to the checks
        // below.
        if (levels.left != 65535)
            break;
        QThread::msleep(20);
    }
    EXPECT_NEAR(levels.left, 30000, 2);
    EXPECT_NEAR(levels.right, 20000, 2);
    EXPECT_FALSE(levels.mute);

    window.StepMasterVolume(true);
    auto [left, right] = pulse.sinkVolume();
    EXPECT_NEAR(left, 37500, 3);
    EXPECT_NEAR(right, 27500, 3);

    window.StepMasterVolume(false);
    // Two steps down from 37500 and 27500 give 22500 and 12500. The tolerance of 3 allows for
    // rounding between the line's scale, ending at 65535, and the sink's, where 65536 is 100 %.
    window.StepMasterVolume(false);
    std::tie(left, right) = pulse.sinkVolume();
    EXPECT_NEAR(left, 22500, 3);
    EXPECT_NEAR(right, 12500, 3);

    // The mute switch is written back as it was read.
    pulse.pactl({"set-sink-mute", "nullsink", "1"});
    // Waits for the server's news of the mute, as above for the volume. The step must not come
    // earlier, or it would write back the old, unmuted state.
    for (int i = 0; i < 100 && !levels.mute; ++i) {
        QThread::msleep(20);
        window.ReadLineVolume("vol", "vol", levels);
    }
    ASSERT_TRUE(levels.mute);
    window.StepMasterVolume(true);
    EXPECT_TRUE(pulse.pactl({"get-sink-mute", "nullsink"}).contains(QLatin1String("yes")));
    // The window is a local about to be destroyed, so the global pointer is cleared first.
    soundPlayer = nullptr;
}

} // namespace
