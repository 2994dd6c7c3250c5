// ArchiveOutput (--archive FILE): every delivered data object stored into one archive
// file as it arrives, as top-level objects of the class library's archive (each one a
// tag, the class record at its class's first use, then the object's own data; see
// platform/classlib/archive.h). The file is flushed after every object, so what was
// delivered is on disk even if the host is stopped hard. Failures and cycles are not
// archived, nor the summary: the archive holds data objects only, as a host's archive
// reader expects.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "host/outputs/event_output.h"

class CArchive;
class CFile;

class ArchiveOutput : public EventOutput {
 public:
  // Creates the file; one that exists is refused unless `force` (see output_file.h).
  // HostFailure naming the file and the system's reason.
  static std::unique_ptr<ArchiveOutput> Create(const std::string& path, bool force);
  ~ArchiveOutput() override;  // closes, if Finish did not; a failure then goes unreported

  // Stores `data.Object`. Thread-safe. HostFailure when the archive cannot take it.
  void Data(const EventRequest& request, const DeliveredData& data) override;
  // The archive holds data objects alone: failures and unserved requests stay out.
  void Failure(const EventRequest&, double, const FailureText&) override {}
  void Unserved(const EventRequest&, double, const std::string&) override {}
  // Flushes and closes; HostFailure on a write error.
  void Finish() override;

 private:
  ArchiveOutput(std::string path, std::unique_ptr<CFile> file);
  std::string path_;
  std::mutex mutex_;
  std::unique_ptr<CFile> file_;        // guarded by mutex_; null once closed
  std::unique_ptr<CArchive> archive_;  // guarded by mutex_; null once closed
};
