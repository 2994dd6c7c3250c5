#include "host/outputs/archive_output.h"

#include <cstring>

#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"

std::string DescribeClassLibraryException(CException* exception) {
  std::string text;
  if (exception->IsKindOf(RUNTIME_CLASS(CFileException))) {
    auto* file = static_cast<CFileException*>(exception);
    if (file->m_lOsError > 0) {
      text = std::strerror(static_cast<int>(file->m_lOsError));
    } else {
      text = "file error, cause " + std::to_string(file->m_cause);
    }
  } else if (exception->IsKindOf(RUNTIME_CLASS(CArchiveException))) {
    text = "archive error, cause " +
           std::to_string(static_cast<CArchiveException*>(exception)->m_cause);
  } else if (exception->IsKindOf(RUNTIME_CLASS(CMemoryException))) {
    text = "out of memory";
  } else {
    const CRuntimeClass* record = exception->GetRuntimeClass();
    text = record != nullptr ? record->m_lpszClassName : "class library exception";
  }
  exception->Delete();
  return text;
}

ArchiveOutput::ArchiveOutput(std::string path, std::unique_ptr<CFile> file)
    : path_(std::move(path)),
      file_(std::move(file)),
      archive_(std::make_unique<CArchive>(file_.get(), CArchive::store)) {}

ArchiveOutput::~ArchiveOutput() {
  std::string ignored;
  Close(&ignored);
}

std::unique_ptr<ArchiveOutput> ArchiveOutput::Create(const std::string& path, std::string* error) {
  try {
    auto file = std::make_unique<CFile>(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    return std::unique_ptr<ArchiveOutput>(new ArchiveOutput(path, std::move(file)));
  } catch (CException* exception) {
    *error = path + ": cannot create the archive: " + DescribeClassLibraryException(exception);
    return nullptr;
  }
}

bool ArchiveOutput::Store(const CObject* object, std::string* error) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!archive_) {
    *error = path_ + ": the archive is closed";
    return false;
  }
  try {
    *archive_ << object;
    archive_->Flush();
    return true;
  } catch (CException* exception) {
    *error = path_ + ": cannot store a data object: " + DescribeClassLibraryException(exception);
    return false;
  }
}

bool ArchiveOutput::Close(std::string* error) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!archive_) return true;
  try {
    archive_->Flush();
    archive_.reset();
    file_->Close();
    file_.reset();
    return true;
  } catch (CException* exception) {
    archive_.reset();
    file_.reset();
    *error = path_ + ": cannot write the archive: " + DescribeClassLibraryException(exception);
    return false;
  }
}
