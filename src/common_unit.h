#pragma once
// Small routines every unit shares: the program's folder, the folder part of a path,
// a final backslash, waiting while events are dispatched, and one registry string.

#include "platform/Registry.h"

#include <QFont>
#include <QString>
#include <cstdint>

// The folder of the running program file, ending in its separator. Every file of the
// program is AppFolder() followed by a fixed name.
QString AppFolder();

// The user's own folder for the program's settings, $XDG_CONFIG_HOME/brinlow/ (by default
// ~/.config/brinlow/), ending in its separator. It may not exist yet.
QString UserSettingsFolder();

// The administrator's folder for the program's system-wide settings, /etc/brinlow/ for
// the package (the build's BRINLOW_SYSCONFDIR followed by brinlow/), ending in its
// separator. It may not exist.
QString SystemSettingsFolder();

// True when the program may write its own folder: the folder has at least one write bit
// and the account may write it. A folder without any write bit counts as read-only even
// for an account the system lets write anyway (root).
bool AppFolderWritable();

// The path cut back to its last separator. The separator is the backslash or the
// forward slash, whichever occurs first later in the path; the cut stops at two
// characters; a path without any separator comes back unchanged.
QString FolderOfPath(QString path);

// The string with a backslash added, unless it is empty or already ends in one.
QString AddTrailingBackslash(const QString& s);

// Waits at least |ms| milliseconds while dispatching every event that arrives, so the
// program's handlers keep running. Each sleep is for the full ms, so the wait ends
// between ms and about twice ms after the call. 0 returns at once.
void PumpWait(std::int32_t ms);

// A font by name at a pixel height. Where the face is not installed, fontconfig picks the
// closest one it has, guided by the hint.
QFont FontOf(const QString& family, int pixelHeight, QFont::StyleHint hint = QFont::SansSerif);

// A string or expandable-string value, cut at its first zero; empty for anything else
// (missing key or value, another type, any error).
QString ReadRegistryString(platform::RegistryRoot root, const QString& keyPath, const QString& valueName);
