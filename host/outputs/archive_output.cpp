/*
 * Stores delivered objects through a class library archive that writes into a C stream opened on
 * an already created descriptor. Create opens the file, Data serializes one object and flushes,
 * and Finish shuts the archive and then the file. Class library exceptions raised in these steps
 * are caught and rethrown as HostFailure with the path in front. One mutex covers Data and Finish,
 * and a null archive_ marks the output as closed for both.
 */
#include "host/outputs/archive_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/base/exception_description.h"
#include "host/base/host_failure.h"
#include "host/outputs/output_file.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"

namespace {

// The archive's stream: the file written through the descriptor that created it (see
// output_file.h), buffered by the C library. Failures raise the class library's file
// exception with the system's error, as its own CFile does.
class DescriptorFile : public CFile {
 public:
  DescriptorFile(int descriptor, const std::string& path)
      : file_(fdopen(descriptor, "wb")), path_(path) {
    // When fdopen fails the descriptor is still open, and a throwing constructor never runs its
    // destructor, so it has to be closed here. errno is saved first because close may overwrite
    // it.
    if (file_ == nullptr) {
      const int error = errno;
      ::close(descriptor);
      AfxThrowFileException(CFileException::genericException, error, path_.c_str());
    }
  }
  ~DescriptorFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  unsigned int Read(void*, unsigned int) override {
    AfxThrowFileException(CFileException::accessDenied, EBADF, path_.c_str());
  }
  bool IsAtEnd() override { return true; }
  void Write(const void* buffer, unsigned int count) override {
    if (file_ == nullptr)
      AfxThrowFileException(CFileException::genericException, EBADF, path_.c_str());
    if (std::fwrite(buffer, 1, count, file_) != count) Throw();
  }
  void Flush() override {
    if (file_ != nullptr && std::fflush(file_) != 0) Throw();
  }
  void Close() override {
    if (file_ == nullptr) return;
    // file_ is cleared before fclose because the stream is gone even when fclose reports an error;
    // the destructor would otherwise close it a second time.
    std::FILE* closing = file_;
    file_ = nullptr;
    if (std::fclose(closing) != 0) Throw();
  }

 private:
  [[noreturn]] void Throw() const {
    AfxThrowFileException(CFileException::hardIO, errno, path_.c_str());
  }
  std::FILE* file_;
  std::string path_;
};

}  // namespace

// The archive takes its pointer from the member file_, since the parameter has been moved from by
// then. This relies on file_ being declared before archive_.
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
  const int descriptor = CreateOutputFile(path, force, "cannot create the archive");
  try {
    auto file = std::make_unique<DescriptorFile>(descriptor, path);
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
    // The archive holds a bare pointer to the file, so it must go first.
    archive_.reset();
    file_->Close();
    file_.reset();
  } catch (CException* exception) {
    // Dropping both after a failure makes a later Finish, including the destructor's, return at
    // once.
    archive_.reset();
    file_.reset();
    throw HostFailure::HostFault(
        path_ + ": cannot write the archive: " + DescribeClassLibraryException(exception));
  }
}
