// Who holds a serial line another program has taken, so that "in use by another program"
// can say which one. Linux tells through /proc: /proc/locks lists every advisory lock
// (a line taken by a second pollhost, or by any program that flocks it) with its
// holder's pid and the locked file's device and inode; /proc/PID/fd shows which programs
// have the line open at all (one that took it with TIOCEXCL alone, without a lock).
// /proc/PID/comm names the program. Where none of this can be read (another system,
// another user's processes), the holder is unknown and the message stays as it is.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct LineHolder {
  pid_t Pid = 0;
  std::string Name;  // the program's name as the system keeps it (/proc/PID/comm); may be empty
};

// The pid of the first lock in `procLocks` (the text of /proc/locks) that holds the file
// of device `major`:`minor`, inode `inode`, other than one of `ownPid`'s; waiters
// ("->") are not holders.
std::optional<pid_t> LockHolderIn(const std::string& procLocks, unsigned int major,
                                  unsigned int minor, unsigned long long inode, pid_t ownPid);

// The program that holds `device` (by its lock, else by having it open), not this one.
std::optional<LineHolder> FindLineHolder(const std::string& device);

// "DEVICE: in use by another program", then " (NAME, pid PID)" when the holder is known.
std::string InUseText(const std::string& device);
