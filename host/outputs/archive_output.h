// ArchiveOutput (--archive FILE): every delivered data object stored into one archive
// file as it arrives, as top-level objects of the class library's archive (each one a
// tag, the class record at its class's first use, then the object's own data; see
// platform/classlib/archive.h). The file is flushed after every object, so what was
// delivered is on disk even if the host is stopped hard.
#pragma once

#include <memory>
#include <mutex>
#include <string>

class CArchive;
class CFile;
class CObject;

class ArchiveOutput {
 public:
  // Creates (or empties) the file. Null on failure, with `error` naming the file and the
  // system's reason.
  static std::unique_ptr<ArchiveOutput> Create(const std::string& path, std::string* error);
  ~ArchiveOutput();

  // Stores one object. Thread-safe. False with `error` when the archive cannot take it.
  bool Store(const CObject* object, std::string* error);
  // Flushes and closes; false with `error` on a write error.
  bool Close(std::string* error);

 private:
  ArchiveOutput(std::string path, std::unique_ptr<CFile> file);
  std::string path_;
  std::mutex mutex_;
  std::unique_ptr<CFile> file_;
  std::unique_ptr<CArchive> archive_;
};

// Describes a class library exception for a message and releases it.
std::string DescribeClassLibraryException(class CException* exception);
