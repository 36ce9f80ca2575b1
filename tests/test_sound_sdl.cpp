// The sound player on the real SDL2_mixer backend, heard through SDL's disk output: what
// it writes is read from a pipe and examined, tone by tone. Each test sound is a pure
// tone, so a stretch of the capture is identified by its frequency. Where a test needs
// the audio worker held at the moment it has started a sound (as a loaded machine holds
// it), it runs in a process of its own with the pausing stand-in for SDL2_mixer.
#include "SoundPlayer.h"

#include "common_unit.h"
#include "fakes/FakeAudioMixer.h"
#include "fakes/ProgramFolder.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Rate = 44100;
constexpr int BlockFrames = Rate / 100; // 10 ms
// What was already on its way out when a sound was cut off: the output's buffer, 2048
// frames, and a block of the capture's measure on either side.
constexpr double OneAudioBuffer = 2048.0 / Rate;
constexpr double CutOffAllowance = OneAudioBuffer + 2 * 0.01;
constexpr double Pi = 3.14159265358979323846;

QByteArray ToneWav(double hz, double seconds, double amplitude)
{
    const int frames = int(seconds * Rate);
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto s = std::int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * Pi * hz * i / Rate)));
        data.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    }
    QByteArray wav;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](std::uint16_t v) { wav.append(char(v & 0xFF)).append(char(v >> 8)); };
    wav.append("RIFF");
    u32(36 + std::uint32_t(data.size()));
    wav.append("WAVEfmt ");
    u32(16); u16(1); u16(1); u32(Rate); u32(Rate * 2); u16(2); u16(16);
    wav.append("data");
    u32(std::uint32_t(data.size()));
    return wav + data;
}

// One note, a quarter second long, on the piano of the General MIDI set.
QByteArray OneNoteMidi()
{
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,                 // format 0, 1 track, 96 per beat
        'M', 'T', 'r', 'k', 0, 0, 0, 19,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                          // 120 beats a minute
        0x00, 0x90, 69, 100,                                               // A4 on
        0x30, 0x80, 69, 0,                                                 // half a beat later off
        0x00, 0xFF, 0x2F, 0x00};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// 10 ms of the left channel, -1..1.
using Block = std::vector<double>;

double Rms(const Block& b)
{
    double sum = 0.0;
    for (double s : b)
        sum += s * s;
    return std::sqrt(sum / double(b.size()));
}

// How much of the block is a sine at `hz`: its amplitude at that frequency over the
// amplitude a pure sine of the block's level would have (1 for a pure tone).
double Purity(const Block& b, double hz)
{
    double sine = 0.0, cosine = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        sine += b[i] * std::sin(2 * Pi * hz * double(i) / Rate);
        cosine += b[i] * std::cos(2 * Pi * hz * double(i) / Rate);
    }
    const double amplitude = 2.0 / double(b.size()) * std::hypot(sine, cosine);
    return amplitude / (Rms(b) * std::sqrt(2.0));
}

bool IsTone(const Block& b, double hz, double purity = 0.8) { return Rms(b) > 0.01 && Purity(b, hz) > purity; }

// What SDL's disk output writes: raw signed 16-bit stereo at 44.1 kHz, in real time,
// into a pipe that holds about six seconds of it. Each look at the capture first takes
// everything the pipe holds, so once the player has closed its device the capture is
// complete.
class Capture {
public:
    Capture()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        read_ = fds[0];
        write_ = fds[1];
        ::fcntl(read_, F_SETFL, O_NONBLOCK);
        if (::fcntl(write_, F_SETPIPE_SZ, 1 << 20) < (1 << 20))
            throw std::runtime_error("the pipe cannot hold the capture");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QByteArray("/proc/self/fd/") + QByteArray::number(write_));
    }
    ~Capture()
    {
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("SDL_DISKAUDIOFILE");
        ::close(write_);
        ::close(read_);
    }
    qsizetype size() const
    {
        drain();
        return bytes_.size();
    }
    std::vector<Block> blocks(qsizetype from = 0) const
    {
        drain();
        std::vector<Block> out;
        const auto* frames = reinterpret_cast<const std::int16_t*>(bytes_.constData());
        const qsizetype count = bytes_.size() / 4;
        for (qsizetype start = from / 4; start + BlockFrames <= count; start += BlockFrames) {
            Block b(BlockFrames);
            for (int i = 0; i < BlockFrames; ++i)
                b[size_t(i)] = frames[2 * (start + i)] / 32768.0;
            out.push_back(std::move(b));
        }
        return out;
    }
    void drain() const
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(read_, buffer, sizeof buffer);
            if (n > 0)
                bytes_.append(buffer, n);
            else if (!(n < 0 && errno == EINTR))
                return;
        }
    }

private:
    int read_ = -1, write_ = -1;
    mutable QByteArray bytes_;
};

// Seconds of tone at `hz` in the blocks, and their mean level.
struct Heard {
    double seconds = 0.0;
    double rms = 0.0;
};
Heard Tone(const std::vector<Block>& blocks, double hz, double purity = 0.8)
{
    Heard h;
    int n = 0;
    for (const Block& b : blocks) {
        if (IsTone(b, hz, purity)) {
            ++n;
            h.rms += Rms(b);
        }
    }
    h.seconds = n / 100.0;
    if (n)
        h.rms /= n;
    return h;
}

// The order in which tones were heard, each run of blocks once: e.g. {440, 1000, 440}.
std::vector<int> Runs(const std::vector<Block>& blocks, std::initializer_list<int> tones)
{
    std::vector<int> runs;
    int last = 0, length = 0;
    for (const Block& b : blocks) {
        int tone = 0;
        for (int t : tones)
            if (IsTone(b, t))
                tone = t;
        length = tone == last ? length + 1 : 1;
        last = tone;
        // A run counts once it lasts 50 ms, so the edges of a tone do not count.
        if (tone && length == 5)
            runs.push_back(tone);
    }
    return runs;
}

// Where tone runs at `hz` begin: one per time the sound was heard, however short.
int Bursts(const std::vector<Block>& blocks, double hz)
{
    int bursts = 0;
    bool before = false;
    for (const Block& b : blocks) {
        const bool tone = IsTone(b, hz);
        bursts += tone && !before;
        before = tone;
    }
    return bursts;
}

// The level of each time the sound was heard: its loudest block's.
std::vector<double> BurstLevels(const std::vector<Block>& blocks, double hz)
{
    std::vector<double> levels;
    bool before = false;
    for (const Block& b : blocks) {
        const bool tone = IsTone(b, hz);
        if (tone && !before)
            levels.push_back(0.0);
        if (tone)
            levels.back() = std::max(levels.back(), Rms(b));
        before = tone;
    }
    return levels;
}

// The pausing stand-in for SDL2_mixer (tests/pausing_mixer/): the thread that starts a
// sound is held after the start, a while or until let go, while SDL mixes on.
struct PausingMixer {
    void (*pausePlays)(int ms) = nullptr;
    void (*holdPlays)(bool on) = nullptr;
    int (*heldPlays)() = nullptr;
};
constexpr const char* PausingMark = "BRINLOW_TEST_PAUSING_MIXER";

// The stand-in, loaded before the player loads the mixer, so that the player's mixer is
// it. Outside a process of its own (as the test runner starts the test, or after other
// tests have played), this runs the same test again in a new process, checks that it
// ran and passed there, and returns nothing: the test's body is for that process.
std::optional<PausingMixer> WithPausingMixer()
{
    if (!qEnvironmentVariableIsSet(PausingMark)) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(PausingMark), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2")
                         .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
        const bool ended = child.waitForFinished(100000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_TRUE(ended) << "the test in its own process did not end\n" << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << "it did not run\n" << output.toStdString();
        return std::nullopt;
    }
    void* const stand = ::dlopen(BRINLOW_PAUSING_MIXER, RTLD_NOW | RTLD_LOCAL);
    if (!stand) {
        ADD_FAILURE() << "the pausing mixer cannot be loaded: " << ::dlerror();
        return std::nullopt;
    }
    // The name the player loads must now give the stand-in.
    void* const named = ::dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (named)
        ::dlclose(named);
    if (named != stand) {
        ADD_FAILURE() << "the player would load the real mixer, not the pausing one";
        return std::nullopt;
    }
    PausingMixer mixer;
    mixer.pausePlays = reinterpret_cast<void (*)(int)>(::dlsym(stand, "brinlow_mixer_pause_plays"));
    mixer.holdPlays = reinterpret_cast<void (*)(bool)>(::dlsym(stand, "brinlow_mixer_hold_plays"));
    mixer.heldPlays = reinterpret_cast<int (*)()>(::dlsym(stand, "brinlow_mixer_held_plays"));
    if (!mixer.pausePlays || !mixer.holdPlays || !mixer.heldPlays) {
        ADD_FAILURE() << "the pausing mixer lacks its controls";
        return std::nullopt;
    }
    return mixer;
}

bool AudioThreadRuns()
{
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(("/proc/self/task/" + task + "/comm").toStdString());
        std::string name;
        if (std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0)
            return true;
    }
    return false;
}

class SdlPlayer : public ::testing::Test {
protected:
    SdlPlayer()
    {
        folder.write(QStringLiteral("a440.wav"), ToneWav(440, 0.3, 0.5));
        folder.write(QStringLiteral("b1000.wav"), ToneWav(1000, 0.25, 0.5));
        folder.write(QStringLiteral("long440.wav"), ToneWav(440, 0.8, 0.5));
        folder.write(QStringLiteral("short440.wav"), ToneWav(440, 0.03, 0.5)); // less than one output buffer
        folder.write(QStringLiteral("note.mid"), OneNoteMidi());
        folder.write(QStringLiteral("text.wav"), "this is no sound at all");
        soundPlayer = new TSoundPlayer; // the production player
    }
    ~SdlPlayer() override
    {
        delete soundPlayer;
        platform::SetPlayerOutputLevel(0xFFFF);
    }
    QString file(const char* name) const { return folder.file(QLatin1String(name)); }
    bool playerOpen() const { return soundPlayer->MediaPlayer1->DeviceID() != 0; }
    // Dispatches events, and takes what was played, until the condition holds; false
    // when it does not within the time.
    bool until(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            capture.drain();
            if (condition())
                return true;
            if (waited.elapsed() > timeoutMs)
                return false;
            PumpWait(10);
        }
    }

    Capture capture; // before the player: SDL reads where to write when it opens
    ProgramFolder folder;
    FakeAudioMixer mixer;
};

TEST_F(SdlPlayer, ASoundPlayedOnceIsHeardWholeAndTheDeviceClosesAfterIt)
{
    EXPECT_FALSE(AudioThreadRuns());
    ASSERT_TRUE(soundPlayer->PlaySoundOnce(file("a440.wav")));
    bool running = false; // the thread names itself once it has started
    for (int i = 0; i < 40 && !running; ++i) {
        running = AudioThreadRuns();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(running);
    ASSERT_TRUE(until([&] { return !playerOpen(); })); // closed by the end notification
    EXPECT_TRUE(until([&] { return !AudioThreadRuns(); })); // and the output with it
    EXPECT_NEAR(Tone(capture.blocks(), 440).seconds, 0.3, 0.03);
    EXPECT_NEAR(Tone(capture.blocks(), 440).rms, 0.5 / std::sqrt(2.0), 0.02);
}

TEST_F(SdlPlayer, AMissingFileLeavesTheCurrentSoundPlaying)
{
    soundPlayer->PlaySoundOnce(file("long440.wav"));
    ASSERT_TRUE(until([&] { return Tone(capture.blocks(), 440).seconds > 0.05; })); // it is being heard
    EXPECT_FALSE(soundPlayer->PlaySoundOnce(file("missing.wav")));
    ASSERT_TRUE(until([&] { return !playerOpen(); }));
    EXPECT_NEAR(Tone(capture.blocks(), 440).seconds, 0.8, 0.03);
}

TEST_F(SdlPlayer, TheLoopRepeatsAndASoundPlayedOnceDuringItIsHeardOnce)
{
    soundPlayer->PlaySoundLooped(file("a440.wav"), 0);
    // Three rounds or more.
    ASSERT_TRUE(until([&] { return Tone(capture.blocks(), 440).seconds >= 0.85; }));
    EXPECT_TRUE(playerOpen());

    // A bell cutting into the alarm: heard once, whole, and then nothing until the
    // alarm's own check starts the loop again.
    const qsizetype mark = capture.size();
    soundPlayer->PlaySoundOnce(file("b1000.wav"));
    ASSERT_TRUE(until([&] { return !playerOpen(); }));
    EXPECT_TRUE(until([&] { return !AudioThreadRuns(); })); // the capture is complete
    const auto after = capture.blocks(mark);
    EXPECT_NEAR(Tone(after, 1000).seconds, 0.25, 0.03);
    EXPECT_LE(Tone(after, 440).seconds, CutOffAllowance); // the old one cut off (what was buffered)
}

TEST_F(SdlPlayer, PlaySoundToEndCallsBackAtTheSoundsEndAndTheLoopDoesNotComeBack)
{
    soundPlayer->PlaySoundLooped(file("a440.wav"), 0);
    ASSERT_TRUE(until([&] { return Tone(capture.blocks(), 440).seconds >= 0.3; }));
    const qsizetype mark = capture.size();
    bool ended = false;
    QElapsedTimer sounding;
    sounding.start();
    ASSERT_TRUE(soundPlayer->PlaySoundToEnd(file("b1000.wav"), [&] { ended = true; }));
    EXPECT_FALSE(ended);
    ASSERT_TRUE(until([&] { return ended; }));
    EXPECT_GE(sounding.elapsed(), 240); // not before the sound's end
    EXPECT_FALSE(playerOpen());
    EXPECT_TRUE(until([&] { return !AudioThreadRuns(); })); // the capture is complete
    const auto after = capture.blocks(mark);
    EXPECT_NEAR(Tone(after, 1000).seconds, 0.25, 0.03);
    EXPECT_LE(Tone(after, 440).seconds, CutOffAllowance); // only what was already on its way out
}

// A sound shorter than one output buffer ends in the first mix after its start. When the
// worker that started it is held just then (here for three buffers' time), the sound
// has ended before its start has returned: its end is still told, so a sound played once
// closes the output, a play to its end calls back at the end (not at the wait's limit,
// after which the sound is left open), and the loop goes on.
TEST_F(SdlPlayer, TheEndOfASoundShorterThanOneOutputBufferIsToldThoughItEndsBeforeItsStartReturns)
{
    const std::optional<PausingMixer> held = WithPausingMixer();
    if (!held)
        return;
    held->pausePlays(150);

    ASSERT_TRUE(soundPlayer->PlaySoundOnce(file("short440.wav")));
    EXPECT_TRUE(until([&] { return !playerOpen(); })) << "its end was not heard of";
    EXPECT_EQ(Bursts(capture.blocks(), 440), 1);

    bool ended = false;
    ASSERT_TRUE(soundPlayer->PlaySoundToEnd(file("short440.wav"), [&] { ended = true; }));
    ASSERT_TRUE(until([&] { return ended; }));
    EXPECT_FALSE(playerOpen()) << "called back at the wait's limit, not at the sound's end";
}

// The alarm's sound looped, 30 ms long, at 20 %: heard again and again, each time at
// 20 %, the first mix of each start included.
TEST_F(SdlPlayer, AShortSoundLoopedKeepsLoopingAtItsLevelFromItsFirstBuffer)
{
    const std::optional<PausingMixer> held = WithPausingMixer();
    if (!held)
        return;
    held->pausePlays(150);

    ASSERT_TRUE(soundPlayer->PlaySoundLooped(file("short440.wav"), 20));
    EXPECT_TRUE(until([&] { return Bursts(capture.blocks(), 440) >= 6; }, 10000))
        << Bursts(capture.blocks(), 440) << " times heard";
    soundPlayer->StopSound();
    ASSERT_TRUE(until([&] { return !playerOpen(); }));
    EXPECT_TRUE(until([&] { return !AudioThreadRuns(); }));
    const std::vector<double> levels = BurstLevels(capture.blocks(), 440);
    ASSERT_FALSE(levels.empty());
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i], 0.2 * 0.5 / std::sqrt(2.0), 0.01) << "time " << i + 1;
}

TEST_F(SdlPlayer, HalfVolumeHalvesTheLevel)
{
    soundPlayer->PlaySoundOnce(file("a440.wav"));
    ASSERT_TRUE(until([&] { return !playerOpen(); }));
    const double full = Tone(capture.blocks(), 440).rms;
    const qsizetype mark = capture.size();
    soundPlayer->SetPlaybackVolume(50);
    soundPlayer->PlaySoundOnce(file("a440.wav"));
    ASSERT_TRUE(until([&] { return !playerOpen(); }));
    const double half = Tone(capture.blocks(mark), 440).rms;
    ASSERT_GT(full, 0.3);
    EXPECT_NEAR(half / full, 0.5, 0.02);
}

TEST_F(SdlPlayer, TheVolumeReachesTheSoundThatPlays)
{
    soundPlayer->PlaySoundLooped(file("long440.wav"), 0);
    ASSERT_TRUE(until([&] { return Tone(capture.blocks(), 440).seconds >= 0.2; }));
    soundPlayer->SetPlaybackVolume(20);
    const qsizetype mark = capture.size();
    // Enough after the change to get past the audio that was already buffered.
    ASSERT_TRUE(until([&] { return capture.blocks(mark).size() >= 40; }));
    const auto blocks = capture.blocks(mark);
    const std::vector<Block> late(blocks.end() - 15, blocks.end());
    EXPECT_NEAR(Tone(late, 440).rms, 0.2 * 0.5 / std::sqrt(2.0), 0.01);
    soundPlayer->StopSound();
}

TEST_F(SdlPlayer, MidiPlaysThroughTheSoundfont)
{
    ASSERT_TRUE(soundPlayer->PlaySoundOnce(file("note.mid")));
    // A MIDI play ends when the note's last voice has died away, seconds after note-off.
    EXPECT_TRUE(until([&] { return !playerOpen(); }, 8000)); // its end was noticed
    EXPECT_GE(Tone(capture.blocks(), 440, 0.5).seconds, 0.2); // A4, a piano's
}

TEST_F(SdlPlayer, TonesPlayInTheOrderTheyWereStarted)
{
    bool second = false;
    soundPlayer->PlaySoundToEnd(file("a440.wav"), [&] { second = soundPlayer->PlaySoundOnce(file("b1000.wav")); });
    ASSERT_TRUE(until([&] { return second && !playerOpen(); }));
    EXPECT_EQ(Runs(capture.blocks(), {440, 1000}), (std::vector<int>{440, 1000}));
}

TEST_F(SdlPlayer, AFileThatIsNoSoundOrNoSoundDeviceFailsWithAClearTextAndWhoIsAtFault)
{
    struct Failure {
        QString error;
        bool fileAtFault = false;
    };
    std::optional<Failure> failure;
    const TSoundPlayer::Failed failed = [&](const QString& error, bool fileAtFault) {
        failure = Failure{error, fileAtFault};
    };
    ASSERT_TRUE(soundPlayer->PlaySoundOnce(file("text.wav"), failed));
    ASSERT_TRUE(until([&] { return failure.has_value(); }));
    EXPECT_TRUE(failure->error.contains("text.wav")) << failure->error.toStdString();
    EXPECT_TRUE(failure->fileAtFault);
    EXPECT_FALSE(playerOpen());
    EXPECT_TRUE(until([&] { return !AudioThreadRuns(); }));

    failure.reset();
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    ASSERT_TRUE(soundPlayer->PlaySoundOnce(file("a440.wav"), failed));
    ASSERT_TRUE(until([&] { return failure.has_value(); }));
    EXPECT_TRUE(failure->error.contains("sound device")) << failure->error.toStdString();
    EXPECT_FALSE(failure->fileAtFault);
    EXPECT_FALSE(playerOpen());
}

// An output that does not open (a FIFO that nobody reads yet, as a sound server that
// hangs) holds nothing but the audio worker: the event loop runs on, a play to its end
// calls back after the sound's length and a margin, and when the output comes the sound
// still arrives whole. What was cut off while the output did not open never plays: the
// play given with the open that waited (the two reach the worker together here, as it is
// held by the sound before) is dropped once the user has gone on to another sound, even
// when the worker is held after each start long enough for a started sound to be heard.
TEST_F(SdlPlayer, AStalledOutputHoldsNothingAndPlaysWhenItComes)
{
    const std::optional<PausingMixer> held = WithPausingMixer();
    if (!held)
        return;
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("output"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    held->holdPlays(true);
    ASSERT_TRUE(soundPlayer->PlaySoundOnce(file("long440.wav"))); // into the capture
    ASSERT_TRUE(until([&] { return held->heldPlays() == 1; }));
    qputenv("SDL_DISKAUDIOFILE", fifo); // the outputs opened from now on

    bool ended = false;
    int timerRuns = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++timerRuns; });
    timer.start(20);
    ASSERT_TRUE(soundPlayer->PlaySoundToEnd(file("a440.wav"), [&] { ended = true; }));
    held->pausePlays(200);
    held->holdPlays(false); // the worker takes the open and the play at once
    ASSERT_TRUE(until([&] { return ended; }));
    EXPECT_GT(timerRuns, 10); // the events went on all the while
    soundPlayer->StopSound();
    ASSERT_TRUE(soundPlayer->PlaySoundOnce(file("b1000.wav")));
    // Meanwhile the worker is still held by the open of the first sound.

    // The output comes: the latest sound plays, whole; the ones before it were dropped.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QByteArray bytes;
    auto drain = [&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
    };
    EXPECT_TRUE(until([&] {
        drain();
        return !playerOpen();
    }));
    EXPECT_TRUE(until([&] {
        drain();
        return !AudioThreadRuns();
    }));
    drain();
    ::close(reader);
    std::vector<Block> blocks;
    const auto* frames = reinterpret_cast<const std::int16_t*>(bytes.constData());
    for (qsizetype start = 0; start + BlockFrames <= bytes.size() / 4; start += BlockFrames) {
        Block b(BlockFrames);
        for (int i = 0; i < BlockFrames; ++i)
            b[size_t(i)] = frames[2 * (start + i)] / 32768.0;
        blocks.push_back(std::move(b));
    }
    EXPECT_NEAR(Tone(blocks, 1000).seconds, 0.25, 0.03);
    EXPECT_EQ(Tone(blocks, 440).seconds, 0.0);
}

} // namespace
