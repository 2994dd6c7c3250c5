// The file --db names, claimed before SQLite opens it, so that what SQLite would do
// wrong or explain badly is refused with its real reason first:
// - an empty name (SQLite would keep a temporary database and lose it at the end) and a
//   directory are bad use;
// - a symbolic link at the path, or at a journal's path beside it (PATH-wal, PATH-shm,
//   PATH-journal), is refused, never followed: a link planted where the database goes
//   would have pollhost write plant data into whatever it points to;
// - what is not a regular file (a device, a FIFO) is refused;
// - a file that cannot be opened for writing, and a directory in which SQLite cannot
//   make its journals beside the database, are refused with the system's reason
//   ("Permission denied", "Read-only file system").
// A file that is not there is made here, empty, with mode 0640 (as the umask allows; it
// holds plant data and the run's arguments), without following a link at its path
// (O_CREAT | O_EXCL | O_NOFOLLOW). SQLite's journals take the mode of the database.
#pragma once

#include <sys/types.h>

#include <string>

// Mode of a database file pollhost makes.
constexpr mode_t DatabaseFileMode = 0640;

struct ClaimedDatabaseFile {
  std::string Path;
  bool Created = false;  // made here: removed again if the run cannot use it
  dev_t Device = 0;      // the file claimed, to tell it from one put in its place
  ino_t Inode = 0;
};

// Claims `path` as above. HostFailure: BadUse for an empty name and a directory,
// HostFault "PATH: cannot open the database: REASON" for the rest.
ClaimedDatabaseFile ClaimDatabaseFile(const std::string& path);

// Whether the path still names the claimed file itself (no link, no other file moved in
// its place since).
bool StillTheClaimedFile(const ClaimedDatabaseFile& claimed);

// Removes a file that ClaimDatabaseFile made, if it is still the one it made.
void ReleaseCreatedFile(const ClaimedDatabaseFile& claimed);
