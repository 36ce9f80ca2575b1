/*
 * Checks the shared helpers for paths, timed waiting and registry strings. The path tests compare
 * exact results, while the waiting tests run real timers on this thread and allow for a slow
 * machine. The registry test puts a fake in the program-wide registry slot, reads through it and
 * then empties the slot, so the state it sets up does not reach later tests.
 */
#include "common_unit.h"
#include "fakes/FakeRegistry.h"
#include "fakes/ProgramFolder.h"
#include "fakes/SettableClocks.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// In "a/b\c" the slash first occurs at index 1 and the backslash at 3, so the cut falls after the
// backslash. A path with no separator comes back whole, and one whose only separator is its first
// character keeps one character more.
TEST(FolderOfPath, CutsBackToTheSeparatorThatFirstOccursLater)
{
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\Apps\\Clock\\clock.exe", "C:\\Apps\\Clock\\"},
        {"C:\\dir/sub/file", "C:\\dir/sub/"},
        {"a/b\\c", "a/b\\"},
        {"nofolder", "nofolder"},
        {"", ""},
        {"\\abc", "\\a"},
        {"/opt/brinlow/brinlow", "/opt/brinlow/"},
        {"/opt/brinlow/", "/opt/brinlow/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderOfPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.folder)) << c.path;
}

TEST(AddTrailingBackslash, AddsOnlyWhereNeeded)
{
    EXPECT_EQ(AddTrailingBackslash(QString()), QString());
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("C:\\WINDOWS\\SYSTEM")), QStringLiteral("C:\\WINDOWS\\SYSTEM\\"));
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("C:\\")), QStringLiteral("C:\\"));
    // Only a backslash counts as already there: a closing slash still gets one added.
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("a/")), QStringLiteral("a/\\"));
}

TEST(AppFolder, IsTheProgramsFolderWithItsSeparator)
{
    ProgramFolder folder;
    EXPECT_EQ(AppFolder(), folder.path());
}

TEST(PumpWait, ZeroReturnsAtOnceWithoutDispatching)
{
    bool ran = false;
    // Due at once, but it can run only when events are dispatched. The later wait of 1 ms shows it
    // was still pending, and uses it up while ran still exists.
    QTimer::singleShot(0, [&] { ran = true; });
    PumpWait(0);
    EXPECT_FALSE(ran);
    PumpWait(1);
    EXPECT_TRUE(ran);
}

TEST(PumpWait, DispatchesEventsWhileWaitingAndWaitsTheFullTime)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    QElapsedTimer clock;
    clock.start();
    PumpWait(60);
    EXPECT_GE(clock.elapsed(), 60);
    // 60 ms has room for about twelve ticks of 5 ms; asking for three leaves slack for a loaded
    // machine.
    EXPECT_GE(ticks, 3); // handlers ran inside the wait
}

TEST(PumpWait, AWrapOfTheTickCountDoesNotLengthenTheWait)
{
    // The tick count starts 10 ms before its wrap and runs on at real speed.
    QElapsedTimer real;
    real.start();
    qint64 waited = 0;
    {
        // 0xFFFFFFF6 plus 10 wraps to 0. After 30 ms the count reads 20, and 20 - 0xFFFFFFF6 in 32
        // unsigned bits is still 30.
        TickCountFrom ticks([&] { return std::uint32_t(0xFFFFFFF6u + std::uint32_t(real.elapsed())); });
        PumpWait(30);
        waited = real.elapsed();
    }
    EXPECT_GE(waited, 30);
    EXPECT_LT(waited, 2000);
}

TEST(ReadRegistryString, GivesStringValuesAndEmptyForEverythingElse)
{
    auto owned = std::make_unique<FakeRegistry>();
    // Taken before the move, since owned no longer gives access to the fake afterwards.
    FakeRegistry& reg = *owned;
    platform::setRegistry(std::move(owned));
    using platform::RegistryRoot;
    using platform::RegistryType;
    const QString key = QStringLiteral("Software\\Test");
    // The explicit 13 counts 8 path characters, the NUL and "junk"; without it the array would end
    // at the NUL and the cut would go untested.
    reg.setValue(RegistryRoot::LocalMachine, key, {}, {RegistryType::String, QByteArray("C:\\b.exe\0junk", 13)});
    reg.setValue(RegistryRoot::LocalMachine, key, QStringLiteral("exp"), {RegistryType::ExpandString, "%PATH%"});
    reg.setValue(RegistryRoot::LocalMachine, key, QStringLiteral("num"), {RegistryType::Integer, "\1\0\0\0"});
    reg.setValue(RegistryRoot::LocalMachine, key, QStringLiteral("empty"), {RegistryType::String, {}});

    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, key, {}), QStringLiteral("C:\\b.exe"));
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, key, QStringLiteral("exp")), QStringLiteral("%PATH%"));
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, key, QStringLiteral("num")), QString());
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, key, QStringLiteral("empty")), QString());
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, key, QStringLiteral("missing")), QString());
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, QStringLiteral("No\\Such"), {}), QString());
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, key, {}), QString());

    platform::setRegistry(nullptr);
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, key, {}), QString()); // Linux has none
}

} // namespace
