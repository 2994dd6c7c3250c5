/*
 * Stores each delivered data object in one archive over one file, both owned here. Create claims
 * the path, opens the file and builds the object; Data and Finish then take the same mutex. A null
 * archive_ marks the output as closed: Data throws on it, while a repeated Finish, such as the
 * destructor's, returns at once.
 */
#include "host/outputs/archive_output.h"

#include "host/base/exception_description.h"
#include "host/base/host_failure.h"
#include "host/outputs/output_file.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"

// file_ is declared before archive_, so it is already set when file_.get() is passed on.
ArchiveOutput::ArchiveOutput(std::string path, std::unique_ptr<CFile> file)
    : path_(std::move(path)),
      file_(std::move(file)),
      archive_(std::make_unique<CArchive>(file_.get(), CArchive::store)) {}

ArchiveOutput::~ArchiveOutput() {
  try {
    Finish();
  } catch (const HostFailure&) {
    // Only reached when the run already stopped on another failure, which is reported.
  }
}

std::unique_ptr<ArchiveOutput> ArchiveOutput::Create(const std::string& path, bool force) {
  ClaimOutputFile(path, force, "cannot create the archive");
  try {
    auto file = std::make_unique<CFile>(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    return std::unique_ptr<ArchiveOutput>(new ArchiveOutput(path, std::move(file)));
  } catch (CException* exception) {
    throw HostFailure::HostFault(
        path + ": cannot create the archive: " + DescribeClassLibraryException(exception));
  }
}

void ArchiveOutput::Data(const EventRequest&, const DeliveredData& data) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!archive_) throw HostFailure::HostFault(path_ + ": the archive is closed");
  try {
    *archive_ << data.Object.get();
    archive_->Flush();
  } catch (CException* exception) {
    throw HostFailure::HostFault(
        path_ + ": cannot store a data object: " + DescribeClassLibraryException(exception));
  }
}

void ArchiveOutput::Finish() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!archive_) return;
  try {
    archive_->Flush();
    // The archive holds a raw pointer to the file, so it must be destroyed first.
    archive_.reset();
    file_->Close();
    file_.reset();
  } catch (CException* exception) {
    // Dropping both leaves the output closed, so the destructor's Finish does not try the write
    // again.
    archive_.reset();
    file_.reset();
    throw HostFailure::HostFault(
        path_ + ": cannot write the archive: " + DescribeClassLibraryException(exception));
  }
}
