/*
 * Checks the clock's options record, 240 bytes in clockopts.fil: its layout, how it is loaded and
 * saved, which folder holds it and what becomes of the temporary files of a save. Most tests put
 * raw bytes into a ProgramFolder, pass them through LoadOptions or SaveOptions and compare raw
 * bytes again, so that a field moved in the record shows up even if reading and writing still
 * agree with each other. The options functions take no path; the ProgramFolder alive at the time
 * decides where they look, so it has to exist before the first call. The later tests take up the
 * user's folder, used when the program's cannot be written, and clean-ups that run beside a save.
 */
#include "Options.h"
#include "common_unit.h"
#include "fakes/ProgramFolder.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Copies the record as it lies in memory, so the comparisons with file contents hold only while
// the record is exactly the 240 bytes of the file.
QByteArray bytesOf(const OptionsRecord& r) { return QByteArray(reinterpret_cast<const char*>(&r), sizeof r); }

// The bytes run 3, 10, 17 and so on. A value comes back only after 256 places, so within a record
// no two bytes are alike and a shifted or lost one is noticed.
QByteArray patterned(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

class OptionsFile : public ::testing::Test {
protected:
    ProgramFolder folder;
};

// Zero bytes, but for the alarm sound: the default sound beside the program.
QByteArray defaultBytes()
{
    QByteArray b(240, '\0');
    const QByteArray sound = QFile::encodeName(AppFolder() + QStringLiteral("BigBellALARM.wav"));
    // The sound is stored with its length in byte 32 and its text from byte 33 on.
    b[32] = char(sound.size());
    b.replace(33, sound.size(), sound);
    return b.left(240);
}

TEST_F(OptionsFile, MissingFileGivesTheDefaultRecordNamingTheDefaultSound)
{
    OptionsRecord r;
    // Filled with a non-zero pattern first, so that any byte LoadOptions leaves unset differs from
    // the expected record.
    std::memset(&r, 0xAA, sizeof r);
    LoadOptions(r);
    EXPECT_EQ(bytesOf(r), defaultBytes());
    EXPECT_EQ(AlarmSoundFileOf(r), folder.file(QStringLiteral("BigBellALARM.wav")));
}

TEST_F(OptionsFile, TheFirstSaveFromTheDefaultRecordKeepsTheDefaultSoundAndAnEmptyOneStaysEmpty)
{
    // A writer that starts from the missing file (the clock's close) stores the default
    // sound; a sound the user emptied ("No Sound") is stored and read back as empty.
    OptionsRecord r;
    LoadOptions(r);
    r.WindowLeft = 300;
    SaveOptions(r);
    OptionsRecord stored;
    LoadOptions(stored);
    EXPECT_EQ(AlarmSoundFileOf(stored), folder.file(QStringLiteral("BigBellALARM.wav")));

    // An empty name is a stored choice, unlike a missing file: loading must not put the default
    // sound back in its place.
    SetAlarmSoundFile(stored, QString());
    SaveOptions(stored);
    OptionsRecord again;
    LoadOptions(again);
    EXPECT_EQ(AlarmSoundFileOf(again), QString());
}

TEST_F(OptionsFile, FieldsLieAtTheirOffsetsLittleEndian)
{
    QByteArray b(240, '\0');
    b[0] = 100;                  // WindowLeft
    // FE FF FF FF, lowest byte first, is -2 as a signed 32-bit number.
    b[4] = char(0xFE);           // WindowTop = -2
    b[5] = b[6] = b[7] = char(0xFF);
    // The time is a fraction of a day: 0.25 of 24 hours is six o'clock.
    const double alarm = 0.25;   // 06:00
    std::memcpy(b.data() + 24, &alarm, 8);
    b[32] = 3;
    std::memcpy(b.data() + 33, "a.b", 3);
    b[233] = 2;                  // any non-zero byte is true
    b[234] = 1;
    folder.write("clockopts.fil", b);

    OptionsRecord r;
    LoadOptions(r);
    EXPECT_EQ(r.WindowLeft, 100);
    EXPECT_EQ(r.WindowTop, -2);
    EXPECT_EQ(r.AlarmTime, 0.25);
    EXPECT_EQ(AlarmSoundFileOf(r), QStringLiteral("a.b"));
    EXPECT_TRUE(IsSet(r.AlarmOn));
    EXPECT_TRUE(IsSet(r.AutoSyncOn));
    EXPECT_FALSE(IsSet(r.NoEscalate));
}

TEST_F(OptionsFile, ShortAndLongFilesAreReadAndTheNextSaveWrites240Bytes)
{
    // Empty, ending inside the record, one byte short, exact and too long.
    for (int size : {0, 100, 239, 240, 300}) {
        SCOPED_TRACE(size);
        const QByteArray content = patterned(size);
        folder.write("clockopts.fil", content);
        OptionsRecord r;
        LoadOptions(r);
        const QByteArray got = bytesOf(r);
        const int kept = std::min(size, 240);
        EXPECT_EQ(got.left(kept), content.left(kept));
        // What the file lacks comes from the default record: with 100 bytes, 0 to 99 are the
        // file's and 100 to 239 the defaults. With 300 bytes the first 240 count, both sides here
        // are empty, and the next save shortens the file.
        EXPECT_EQ(got.mid(kept), defaultBytes().mid(kept));
        SaveOptions(r);
        EXPECT_EQ(folder.read("clockopts.fil"), got);
    }
}

TEST_F(OptionsFile, AWriterChangesOnlyItsOwnFields)
{
    folder.write("clockopts.fil", patterned(240));
    OptionsRecord r;
    LoadOptions(r);
    r.WindowLeft = 300;
    r.WindowTop = 200;
    r.AlarmOn = 1;
    SaveOptions(r);
    const QByteArray after = folder.read("clockopts.fil");
    const QByteArray before = patterned(240);
    // Bytes 8 to 232 lie between the window position and AlarmOn at 233, so every byte the writer
    // did not set is compared, here and in the next line.
    EXPECT_EQ(after.mid(8, 225), before.mid(8, 225));
    EXPECT_EQ(after.mid(234), before.mid(234));
    // 300 is 0x012C, stored as 2C and then 01.
    EXPECT_EQ(after[0], char(300 & 0xFF));
    EXPECT_EQ(after[1], char(300 >> 8));
    EXPECT_EQ(after[4], char(200));
    EXPECT_EQ(after[233], char(1));
}

TEST_F(OptionsFile, AlarmSoundFileIsCutTo200AndNeverReadPastItsField)
{
    OptionsRecord r = DefaultOptions();
    SetAlarmSoundFile(r, QString(250, QLatin1Char('x')));
    // The first byte is the length, and the text after it has room for 200 bytes.
    EXPECT_EQ(r.AlarmSoundFile[0], 200);
    EXPECT_EQ(AlarmSoundFileOf(r), QString(200, QLatin1Char('x')));

    r.AlarmSoundFile[0] = 255; // no writer produces this; the reader stops at the field's end
    // AlarmOn lies directly behind the text (33 + 200 = 233), so a reader that believed the length
    // of 255 would bring this letter along.
    r.AlarmOn = 'Z';
    EXPECT_EQ(AlarmSoundFileOf(r).size(), 200);
    EXPECT_FALSE(AlarmSoundFileOf(r).contains(QLatin1Char('Z')));
}

TEST_F(OptionsFile, AReadOnlyFileCanStillBeReadButNotReplaced)
{
    QByteArray content = patterned(240);
    folder.write("clockopts.fil", content);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.file("clockopts.fil")).constData(), 0444), 0);

    OptionsRecord r;
    ASSERT_NO_THROW(LoadOptions(r));
    EXPECT_EQ(bytesOf(r), content);

    r.WindowLeft = 1;
    // Renaming a new file over an old one needs write permission for the folder only, so the
    // refusal has to come from looking at the file itself. The error must carry EACCES, and the
    // old content must survive.
    try {
        SaveOptions(r);
        FAIL() << "a read-only options file was replaced";
    } catch (const platform::InOutError& e) {
        EXPECT_EQ(e.code(), EACCES);
    }
    EXPECT_EQ(folder.read("clockopts.fil"), content);
}

TEST_F(OptionsFile, AnUnreadableFileRaisesTheInputOutputError)
{
    // A folder in the file's place cannot be read, even by an account that may read anything.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("clockopts.fil")));
    OptionsRecord r;
    EXPECT_THROW(LoadOptions(r), platform::InOutError);
    EXPECT_THROW(SaveOptions(DefaultOptions()), platform::InOutError);
    EXPECT_TRUE(QFileInfo(folder.file("clockopts.fil")).isDir());
}

TEST_F(OptionsFile, ANamedPipeInTheFilesPlaceIsAnErrorNotAWaitAndIsNotReplaced)
{
    const QByteArray pipe = QFile::encodeName(folder.file("clockopts.fil"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // Read on a thread of its own, so that a read that waits for a writer is seen as such
    // and then let go (a writer opening the pipe ends the wait) instead of hanging the test.
    std::atomic<bool> done{false};
    // Written by the reader thread and looked at only after join, so it needs no lock of its own.
    std::string error;
    std::thread reader([&] {
        OptionsRecord r;
        try {
            LoadOptions(r);
        } catch (const platform::InOutError& e) {
            error = e.what();
        }
        done = true;
    });
    // Gives the reader up to ten seconds; one that does not wait on the pipe ends the loop early.
    for (int waited = 0; !done && waited < 10000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        ADD_FAILURE() << "reading the options waits for a writer of the pipe";
        // O_NONBLOCK keeps this open from waiting in its turn if no reader is there. The writing
        // end is closed only after the join, when the reader has been let go.
        const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        reader.join();
        ::close(writer);
    } else {
        reader.join();
    }
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_NE(error.find("clockopts.fil"), std::string::npos) << error;

    EXPECT_THROW(SaveOptions(DefaultOptions()), platform::InOutError);
    struct stat st {};
    ASSERT_EQ(::stat(pipe.constData(), &st), 0);
    // A save that renamed its new file over the pipe would have left a regular file here.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(OptionsFile, SaveLeavesNoTemporaryFilesBehind)
{
    SaveOptions(DefaultOptions());
    // The first save creates the file and the second replaces it, so both paths are covered.
    // Hidden files are listed because the temporary names begin with a dot.
    SaveOptions(DefaultOptions());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("clockopts.fil")});
}

TEST_F(OptionsFile, AWritableProgramFolderKeepsTheRecordBesideTheProgram)
{
    OptionsRecord r = DefaultOptions();
    r.WindowLeft = 7;
    SaveOptions(r);
    EXPECT_EQ(OptionsFileName(), folder.file("clockopts.fil"));
    EXPECT_EQ(folder.read("clockopts.fil"), bytesOf(r));
    EXPECT_FALSE(QFileInfo::exists(folder.userPath()));
}

TEST_F(OptionsFile, AReadOnlyProgramFolderKeepsTheRecordInTheUsersFolderMadeByTheFirstSave)
{
    // A record beside the program in a folder that cannot be written is neither read nor
    // replaced: the user's own record is the one in force.
    const QByteArray besideTheProgram = patterned(240);
    folder.write("clockopts.fil", besideTheProgram);
    folder.makeReadOnly();
    // The choice depends on whether the program's folder can be written, not on where a record
    // already lies.
    EXPECT_EQ(OptionsFileName(), folder.userFile("clockopts.fil"));

    OptionsRecord r;
    LoadOptions(r);
    EXPECT_EQ(bytesOf(r), bytesOf(DefaultOptions()));
    EXPECT_FALSE(QFileInfo::exists(folder.userPath())) << "reading creates nothing";

    r.WindowLeft = 300;
    r.WindowTop = 200;
    r.AlarmOn = 1;
    SaveOptions(r);
    EXPECT_EQ(QFileInfo(folder.userFile("clockopts.fil")).size(), 240);
    EXPECT_EQ(QDir(folder.userPath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("clockopts.fil")});
    // The folder made by the first save must not be readable for the group or for others.
    EXPECT_EQ(QFileInfo(folder.userPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(folder.read("clockopts.fil"), besideTheProgram);

    OptionsRecord back;
    LoadOptions(back);
    EXPECT_EQ(bytesOf(back), bytesOf(r));

    // The next save replaces the user's record the same way.
    back.AutoSyncOn = 1;
    SaveOptions(back);
    OptionsRecord again;
    LoadOptions(again);
    EXPECT_EQ(bytesOf(again), bytesOf(back));
}

TEST_F(OptionsFile, ARecordThatCannotBeWrittenInTheUsersFolderIsRefusedAsBesideTheProgram)
{
    folder.makeReadOnly();
    // No save has run yet to make the user's folder, so the test makes it.
    ASSERT_TRUE(QDir().mkpath(folder.userPath()));
    const QByteArray content = patterned(240);
    QFile f(folder.userFile("clockopts.fil"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    OptionsRecord r;
    LoadOptions(r);
    EXPECT_EQ(bytesOf(r), content);
    EXPECT_THROW(SaveOptions(DefaultOptions()), platform::InOutError);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), content);
}

TEST(OptionsLeftovers, TheTemporaryFilesOfAKilledSaveAreRemovedAndNothingElse)
{
    // A save's name is ".clockopts.fil.saving." and exactly six letters or digits. The names to be
    // kept miss that narrowly: five or seven characters, a hyphen among the six, a missing leading
    // dot, or something before or after.
    const char* leftovers[] = {".clockopts.fil.saving.AbC123", ".clockopts.fil.saving.zzzzzz",
                               ".clockopts.fil.saving.000000"};
    // The user's own files, whatever they look like, and names only close to a save's.
    const char* kept[] = {"clockopts.fil",         "clockopts.fil.backup",         "clockopts.fil.AbC123",
                          "clockopts.fil.000000",  ".clockopts.fil.saving.abc12",  ".clockopts.fil.saving.abc1234",
                          ".clockopts.fil.saving.ab-cd1", ".clockopts.fil.saving.", "x.clockopts.fil.saving.abcdef",
                          "clockopts.fil.saving.abcdef",  "timeservers.txt",       ".clockopts.fil.saving.abcdef.x"};
    for (const bool readOnlyFolder : {false, true}) {
        ProgramFolder where;
        // The ASSERT inside returns from this lambda only, not from the test.
        auto put = [&](const char* name) {
            const QString path = readOnlyFolder ? where.userFile(QString::fromLatin1(name))
                                                : where.file(QString::fromLatin1(name));
            // The user's folder does not exist yet in the second round. For the program's folder
            // this changes nothing.
            QDir().mkpath(FolderOfPath(path));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name;
            f.write("x");
        };
        for (const char* name : leftovers)
            put(name);
        for (const char* name : kept)
            put(name);
        if (readOnlyFolder)
            where.makeReadOnly();
        const QString beside = readOnlyFolder ? where.userPath() : where.path();

        RemoveLeftoverSaves();
        QStringList left = QDir(beside).entryList(QDir::Files | QDir::Hidden);
        QStringList want;
        for (const char* name : kept)
            want << QString::fromLatin1(name);
        // Both lists are sorted because the folder's listing order need not be that of the table.
        left.sort();
        want.sort();
        EXPECT_EQ(left, want) << (readOnlyFolder ? "in the user's folder" : "beside the program");
    }
}

TEST(OptionsLeftovers, ASaveInFlightIsLeftAlone)
{
    ProgramFolder where;
    // A save of another clock sharing the folder, caught between writing its file and
    // renaming it: it holds its file locked.
    const QString name = where.file(QStringLiteral(".clockopts.fil.saving.Fl1ght"));
    where.write(QStringLiteral(".clockopts.fil.saving.Fl1ght"), QByteArray(240, 'r'));
    // The name is a complete save name, so only the lock can keep the file. A flock belongs to the
    // opened file, not to the process, so it holds off the clean-up even though both run in this
    // one process.
    const int held = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RemoveLeftoverSaves();
    EXPECT_TRUE(QFileInfo::exists(name));
    // Once the save has ended (here: its program was killed) the file is a leftover.
    ::close(held);
    RemoveLeftoverSaves();
    EXPECT_FALSE(QFileInfo::exists(name));
}

TEST(OptionsLeftovers, SavesRunningBesideCleanUpsAllSucceed)
{
    // Two clocks sharing one folder: one saves while the other starts, again and again.
    ProgramFolder where;
    constexpr int Saves = 200;
    std::atomic<bool> saving{true};
    std::atomic<int> cleanUps{0};
    // Cleans up without a pause, so that it meets the saves at as many different moments as
    // possible, including those between the creation of a temporary file and its renaming.
    std::thread starts([&] {
        while (saving) {
            RemoveLeftoverSaves();
            ++cleanUps;
        }
    });
    int failed = 0;
    QString firstError;
    for (int i = 0; i < Saves; ++i) {
        OptionsRecord r = DefaultOptions();
        r.WindowLeft = i;
        try {
            SaveOptions(r);
        } catch (const platform::InOutError& e) {
            // Counts every failure but keeps the text of the first alone, which is usually nearest
            // to the cause.
            if (!failed++)
                firstError = QString::fromStdString(e.what());
        }
    }
    // The thread loops until this flag falls, so it must be cleared before the join.
    saving = false;
    starts.join();
    EXPECT_EQ(failed, 0) << firstError.toStdString();
    // Without a single clean-up the saves would have had nothing to compete with, and their
    // success would prove nothing.
    EXPECT_GT(cleanUps.load(), 0);
    OptionsRecord last;
    LoadOptions(last);
    // The saves store 0 to 199 in turn, so 199 shows that the last one is in force.
    EXPECT_EQ(last.WindowLeft, Saves - 1);
    EXPECT_EQ(QDir(where.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("clockopts.fil")});
}

} // namespace
