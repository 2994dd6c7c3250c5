/*
 * Finds the process that keeps a serial line busy by searching /proc at the moment of asking.
 * FindLineHolder tries the lock table first and walks the open descriptors of other processes only
 * when no lock matches. A /proc that cannot be read yields no holder, and InUseText then returns
 * its base message alone.
 */
#include "host/ports/line_holder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/ports/port_in_use.h"

namespace {

// A file that cannot be opened gives an empty string, which ends up as no lock found or as an
// empty name.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string ProgramName(pid_t pid) {
  std::string name = FileText("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// A process other than `ownPid` with a descriptor open on the character device `rdev`.
std::optional<pid_t> ProcessWithLineOpen(dev_t rdev, pid_t ownPid) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return std::nullopt;
  std::optional<pid_t> found;
  while (!found) {
    const dirent* process = readdir(processes);
    if (process == nullptr) break;
    // Passes over entries such as "self" and "..", which std::stol below would throw on.
    if (!AllDigits(process->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(process->d_name));
    if (pid == ownPid) continue;
    const std::string fds = std::string("/proc/") + process->d_name + "/fd";
    DIR* descriptors = opendir(fds.c_str());
    if (descriptors == nullptr) continue;  // another user's, or gone
    while (const dirent* descriptor = readdir(descriptors)) {
      if (!AllDigits(descriptor->d_name)) continue;
      struct stat target;
      // stat follows the descriptor's link to what is open, so the line is recognised by its
      // device number whatever path it was opened under.
      if (stat((fds + "/" + descriptor->d_name).c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
          target.st_rdev == rdev) {
        found = pid;
        break;
      }
    }
    closedir(descriptors);
  }
  closedir(processes);
  return found;
}

}  // namespace

std::optional<pid_t> LockHolderIn(const std::string& procLocks, unsigned int major,
                                  unsigned int minor, unsigned long long inode, pid_t ownPid) {
  // "1: FLOCK  ADVISORY  WRITE 4067 00:19:7 0 EOF": number, class, kind, mode, pid, the
  // file as MAJOR:MINOR:INODE (device numbers in hex), the range.
  std::istringstream lines(procLocks);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, lockClass, kind, mode, file;
    long long pid = 0;
    if (!(fields >> number >> lockClass)) continue;
    // The arrow stands where the class would, shifting the later fields by one, so it is tested
    // before they are read.
    if (lockClass == "->") continue;  // waiting for the lock above it
    if (!(fields >> kind >> mode >> pid >> file)) continue;
    unsigned int lockMajor = 0, lockMinor = 0;
    unsigned long long lockInode = 0;
    // "fd:01:123456" gives 0xfd, 1 and 123456: the inode is decimal, unlike the device numbers.
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &lockMajor, &lockMinor, &lockInode) != 3) {
      continue;
    }
    // A lock listed with pid -1 names no process, so the search goes on past it.
    if (lockMajor == major && lockMinor == minor && lockInode == inode && pid > 0 &&
        pid != ownPid) {
      return static_cast<pid_t>(pid);
    }
  }
  return std::nullopt;
}

std::optional<LineHolder> FindLineHolder(const std::string& device) {
  struct stat line;
  if (stat(device.c_str(), &line) != 0) return std::nullopt;
  const pid_t own = getpid();
  // The lock table knows the device node as a file: the filesystem it lies on (st_dev) and its
  // inode. The descriptor search needs st_rdev instead, the device the node stands for.
  std::optional<pid_t> pid = LockHolderIn(FileText("/proc/locks"), major(line.st_dev),
                                          minor(line.st_dev), line.st_ino, own);
  if (!pid && S_ISCHR(line.st_mode)) pid = ProcessWithLineOpen(line.st_rdev, own);
  if (!pid) return std::nullopt;
  return LineHolder{*pid, ProgramName(*pid)};
}

std::string InUseText(const std::string& device) {
  std::string text = PortInUseText(device);
  // Without a name the addition is just " (pid 77)".
  if (std::optional<LineHolder> holder = FindLineHolder(device)) {
    text += " (" + (holder->Name.empty() ? std::string() : holder->Name + ", ") + "pid " +
            std::to_string(holder->Pid) + ")";
  }
  return text;
}
