#pragma once
// clockopts.fil: one 240-byte record, the only settings that outlive a run. It lies beside
// the program when the program's folder can be written, in the user's own settings folder
// otherwise (a system-wide installation). Nothing is cached: every user reads the file when it needs a setting, and every
// writer reads the stored record, changes only its own fields and writes all 240 bytes.

#include "platform/DateTime.h"

#include <QString>
#include <cstdint>

#pragma pack(push, 1)
struct OptionsRecord {
    std::int32_t WindowLeft;          //   0
    std::int32_t WindowTop;           //   4
    std::uint8_t Unused1[16];         //   8  carried over unchanged by every writer
    platform::TDateTime AlarmTime;    //  24  only the time of day is used
    std::uint8_t AlarmSoundFile[201]; //  32  length byte, then up to 200 characters
    std::uint8_t AlarmOn;             // 233  0 false, anything else true
    std::uint8_t AutoSyncOn;          // 234
    std::uint8_t NoEscalate;          // 235
    std::uint8_t Unused2[4];          // 236  carried over unchanged by every writer
};
#pragma pack(pop)

static_assert(sizeof(OptionsRecord) == 240, "the options record is exactly 240 bytes on disk");
static_assert(offsetof(OptionsRecord, AlarmTime) == 24);
static_assert(offsetof(OptionsRecord, AlarmSoundFile) == 32);
static_assert(offsetof(OptionsRecord, AlarmOn) == 233);
static_assert(offsetof(OptionsRecord, Unused2) == 236);

constexpr int MaxAlarmSoundFileLength = 200;

// The record used where the file has nothing to give: zero bytes but for the alarm sound,
// which is the default one, read by every user as no saved position, alarm off at
// midnight with the default sound, no automatic synchronization, volume escalates.
OptionsRecord DefaultOptions();

// The alarm sound of someone who never chose one: BigBellALARM.wav beside the program.
QString DefaultAlarmSoundFile();

// AppFolder() + "clockopts.fil" when AppFolderWritable(), else UserSettingsFolder() +
// "clockopts.fil". Decided at every call, as nothing else about the file is kept.
QString OptionsFileName();

// Fills the record from the file; the default record where the file is missing, and for
// the bytes past the end of a short file. The file is opened for reading only.
// Throws platform::InOutError when the file exists but cannot be read.
void LoadOptions(OptionsRecord& record);

// Writes the whole record as the file. The old file is never destroyed first: the bytes
// go to a temporary file in the same folder (".clockopts.fil.saving." and six letters or
// digits, locked while the save runs), which is flushed and then renamed over it, so a
// failed or interrupted save leaves the old record whole. A read-only options file
// or folder fails with platform::InOutError and changes nothing. The user's settings
// folder is created when the record goes there and it is missing.
void SaveOptions(const OptionsRecord& record);

// Removes the temporary files a killed save left beside the record: the names of a save's
// temporary file that no running save holds, by this program or by another one sharing
// the folder. Nothing else is touched. Errors are ignored.
void RemoveLeftoverSaves();

// The stored path; a length byte above 200 reads as 200 characters.
QString AlarmSoundFileOf(const OptionsRecord& record);
// Stores the first 200 characters of the path.
void SetAlarmSoundFile(OptionsRecord& record, const QString& path);

inline bool IsSet(std::uint8_t flag) { return flag != 0; }
inline std::uint8_t AsFlag(bool on) { return on ? 1 : 0; }
