// Files that pollhost writes its output into (--archive, --csv, --trace-file). They hold
// plant data, and what is in one may be the record of an earlier run:
// - Each is created by this run and written only through the descriptor that created
//   it, so nothing put at its path afterwards (a symbolic link to another file, swapped
//   in by someone who may write the directory) receives a byte of it.
// - Without --force a file that exists is refused, and so is a symbolic link, dangling
//   or not: O_CREAT | O_EXCL makes the check and the creation one step.
// - With --force a regular file at the path is replaced: removed, then created anew as
//   above. A symbolic link or anything else that is not a regular file is refused with
//   its reason and left as it is; the link is never followed. Hard links to the old file
//   keep its old contents.
// - Created with mode 0640 (PlantDataFileMode), less what the umask takes away: the owner
//   writes, the owner's group reads, nobody else.
// - Not inherited by programs started meanwhile (O_CLOEXEC).
// Failures are HostFailure: BadUse for a file pollhost refuses ("run.arc: already exists
// (--force replaces it)", "run.csv: is a symbolic link; --force replaces only a regular
// file"), HostFault with the system's reason for one it cannot create, `what` naming the
// file's role ("cannot create the archive").
#pragma once

#include <ext/stdio_filebuf.h>
#include <memory>
#include <ostream>
#include <string>

// Who may read and write a file that holds plant data, before the umask.
constexpr int PlantDataFileMode = 0640;

// Creates `path` as described above and returns its descriptor, open for writing; the
// caller closes it. With `force`, RemoveForReplacing and then CreateNewOutputFile.
int CreateOutputFile(const std::string& path, bool force, const std::string& what);

// --force's first step: the regular file at `path`, if any, removed; anything else there
// refused. Whatever is swapped in at the path meanwhile is not followed (a symbolic link
// is removed itself) and cannot be taken by the next step.
void RemoveForReplacing(const std::string& path, const std::string& what);
// The file created at `path`, which must not exist (O_EXCL, O_NOFOLLOW): its descriptor.
// `replacing` words the refusal of something that took the path after the removal.
int CreateNewOutputFile(const std::string& path, bool replacing, const std::string& what);

// Log rotation, on a reload: `path` once more for an output that writes through
// `descriptor` (a file this run made at `path`, or at the path the output had before).
// -1 when `path` still names that very file: nothing to do. Otherwise the descriptor of
// an empty file at `path`, which the output writes from the start (its header first):
// - nothing at the path (the file was moved away): a new file, as CreateNewOutputFile;
// - an empty regular file that is not the one written (logrotate's `create`): opened
//   for appending, a symbolic link not followed.
// Anything else at the path (a file with something in it, a link, a directory) is refused,
// HostFailure naming it, and the output goes on writing where it did. POSIX only; on
// Windows, which has no reload, HostFailure (HostFault).
int ReopenOutputFile(const std::string& path, int descriptor, const std::string& what);

// A stream over a descriptor that it owns.
class OutputFileStream : public std::ostream {
 public:
  explicit OutputFileStream(int descriptor);
  // Flushes and closes the descriptor; failbit when either fails. Closing twice does
  // nothing more.
  void close();
  int descriptor() { return buffer_.fd(); }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

// The file created by CreateOutputFile, as a stream.
std::unique_ptr<OutputFileStream> CreateOutputStream(const std::string& path, bool force,
                                                     const std::string& what);
