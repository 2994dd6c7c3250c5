// Files that pollhost writes its output into (--archive, --csv, --trace-file): it never
// overwrites one that exists unless told to (--force), since what is in it may be the
// record of an earlier run.
#pragma once

#include <fstream>
#include <memory>
#include <string>

// Makes sure that `path` may be written: without `force`, creates it empty and fails when
// it exists already (HostFailure BadUse "run.arc: already exists (--force overwrites
// it)"); a file that cannot be created fails as HostFailure (HostFault) with the system's
// reason, `what` naming the file's role ("cannot create the archive"). With `force`,
// nothing is checked here: opening the file empties it.
void ClaimOutputFile(const std::string& path, bool force, const std::string& what);

// Claims `path` as above and opens it for writing, empty. HostFailure (HostFault) when it
// cannot be opened, with the system's reason.
std::unique_ptr<std::ofstream> CreateOutputStream(const std::string& path, bool force,
                                                  const std::string& what);
