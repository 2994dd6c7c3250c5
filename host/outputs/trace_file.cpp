/*
 * Writes trace lines to a file under one mutex, so that lines can come from several threads while
 * the file is being replaced. A failed write does not reach the caller of WriteLine: the first
 * failure is kept, later lines are dropped, and Close throws it.
 */
#include "host/outputs/trace_file.h"

#include <cerrno>
#include <cstring>

#include "host/outputs/output_file.h"
#include "host/outputs/terminal_writer.h"

std::unique_ptr<TraceFile> TraceFile::Create(const std::string& path, bool force) {
  auto file = CreateOutputStream(path, force, "cannot create the trace file");
  return std::unique_ptr<TraceFile>(new TraceFile(path, std::move(file)));
}

void TraceFile::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (failure_ || !file_) return;
  try {
    WriteAndFlush(*file_, line + '\n');
  } catch (const HostFailure& failure) {
    failure_ = HostFailure::HostFault(path_ + ": " + failure.what());
  }
}

void TraceFile::Reopen(const std::string& newPath, std::vector<ReopenNote>& notes) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!file_) return;
  const std::string path = newPath.empty() ? path_ : newPath;
  try {
    // The new file is opened before the old one is closed, so a HostFailure here leaves file_ and
    // path_ as they were.
    const int descriptor =
        ReopenOutputFile(path, file_->descriptor(), "cannot reopen the trace file");
    if (descriptor < 0) {
      notes.push_back({false, "trace file " + path + ": the same file, written on"});
      return;
    }
    auto reopened = std::make_unique<OutputFileStream>(descriptor);
    file_->close();  // every line was flushed as it came
    // path_ still names the old file here, the one whose close failed.
    if (file_->fail() && !failure_) {
      failure_ = HostFailure::HostFault(path_ + ": " + OutputFailureText());
    }
    file_ = std::move(reopened);
    path_ = path;
    notes.push_back({false, "trace file " + path + ": reopened, lines go there from now on"});
  } catch (const HostFailure& failure) {
    notes.push_back({true, std::string(failure.what()) + "; trace lines go on to " + path_});
  }
}

void TraceFile::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_) {
    file_->close();
    if (file_->fail() && !failure_) {
      failure_ = HostFailure::HostFault(path_ + ": " + OutputFailureText());
    }
    file_.reset();
  }
  // Thrown only after file_ is reset, so the file is closed even when the run fails.
  if (failure_) throw *failure_;
}
