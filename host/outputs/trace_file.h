// The trace file (--trace-file FILE): the frame trace's lines written into a file of
// their own instead of standard error, each flushed as it comes. It takes no events: the
// ports' frame traces write into it. A trace that could not be written fails the run at
// its end (Close: exit status 1, naming the file) instead of being lost without a word,
// while the polling it records goes on.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/base/host_failure.h"
#include "host/outputs/event_output.h"
#include "host/outputs/output_file.h"

class TraceFile {
 public:
  // A new file (see output_file.h for `force`); HostFailure when it cannot be made.
  static std::unique_ptr<TraceFile> Create(const std::string& path, bool force);

  // Thread-safe; never throws: the first failure is kept for Finish.
  void WriteLine(const std::string& line);

  // Log rotation, on a reload: the lines go to `path` (empty: the path as it was) from the
  // next one on, as ReopenOutputFile decides. Never throws: one line in `notes` says what
  // became of it.
  void Reopen(const std::string& path, std::vector<ReopenNote>& notes);

  // Closes the file; HostFailure for the first line that could not be written.
  void Close();

 private:
  TraceFile(std::string path, std::unique_ptr<OutputFileStream> file)
      : path_(std::move(path)), file_(std::move(file)) {}
  std::string path_;
  std::mutex mutex_;
  std::unique_ptr<OutputFileStream> file_;  // guarded by mutex_
  std::optional<HostFailure> failure_;      // guarded by mutex_
};
