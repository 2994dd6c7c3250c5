// The archive, its streams and the class records stored in it (format in archive.h).
#include "platform/classlib/archive.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/classlib/allocator.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/object.h"

namespace {

// Object tags.
constexpr unsigned int NullTag = 0x0000;
constexpr unsigned int NewClassTag = 0xFFFF;
constexpr unsigned int ClassTagFlag = 0x8000;
// The highest index joined with ClassTagFlag gives 0xFFFE, so a reference to a known class can
// never be mistaken for NewClassTag.
constexpr int MaxClassIndex = 0x7FFE;

// String length prefixes: a byte below LongLengthByte, else a word below
// WideLengthMarker, else WideLengthMarker + 1 followed by a dword. The word
// WideLengthMarker itself is never written.
constexpr unsigned int LongLengthByte = 0xFF;
constexpr unsigned int WideLengthMarker = 0xFFFE;
constexpr unsigned int DwordLengthWord = 0xFFFF;

// Longest class name a class record may carry.
constexpr unsigned int MaxClassNameLength = 255;

// Strings up to this length are read through a buffer on the stack; longer ones through
// a block that grows with the bytes actually read, starting at LongStringChunk.
constexpr unsigned int ShortStringLength = 512;
constexpr unsigned int LongStringChunk = 64 * 1024;

// Answers 0 for an error it has no cause for; ThrowLastError then uses the fallback its caller
// passed.
int FileCauseOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return CFileException::badPath;
    case EMFILE:
    case ENFILE:
      return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return CFileException::accessDenied;
    case ENOSPC:
#ifdef EDQUOT  // a disk quota; the Windows C library has none
    case EDQUOT:
#endif
      return CFileException::diskFull;
    case EIO:
      return CFileException::hardIO;
    default:
      return 0;
  }
}

// A block from the shared allocator that is released when it goes out of scope.
class AllocatedBlock {
 public:
  AllocatedBlock() noexcept = default;
  ~AllocatedBlock() { AfxRelease(block_); }
  AllocatedBlock(const AllocatedBlock&) = delete;
  AllocatedBlock& operator=(const AllocatedBlock&) = delete;

  char* Get() const noexcept { return block_; }
  // Grows the block to `size` bytes, keeping the first `keep` bytes.
  void Grow(std::size_t size, std::size_t keep) {
    // The new block is had before the old one is given up: if the allocation throws, block_ still
    // holds the old block and the destructor releases it.
    char* bigger = static_cast<char*>(AfxAllocate(size));
    if (keep > 0) std::memcpy(bigger, block_, keep);
    AfxRelease(block_);
    block_ = bigger;
  }

 private:
  char* block_ = nullptr;
};

}  // namespace

// --- CFile --------------------------------------------------------------------------

CFile::CFile() noexcept : file_(nullptr) {}

// The file is opened in the body, after fileName_ is set, so that a failure can report the name.
// modeCreate counts only together with modeWrite; modeWrite alone needs an existing file and does
// not shorten it, so old bytes beyond the last one written stay.
CFile::CFile(const char* fileName, unsigned int openFlags) : file_(nullptr), fileName_(fileName) {
  // Not inherited by a program the process starts meanwhile: "e" is O_CLOEXEC to the GNU C
  // library; the Windows C library knows no such mode.
#if defined(_WIN32)
  const char* mode = "rb";
  if (openFlags & modeWrite) mode = (openFlags & modeCreate) ? "wb" : "r+b";
#else
  const char* mode = "rbe";
  if (openFlags & modeWrite) mode = (openFlags & modeCreate) ? "wbe" : "r+be";
#endif
  file_ = std::fopen(fileName_.GetString(), mode);
  if (file_ == nullptr) ThrowLastError(CFileException::genericException);
}

CFile::~CFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void CFile::ThrowLastError(int fallbackCause) const {
  // Read before anything else here, since later calls may overwrite errno.
  const int error = errno;
  const int cause = FileCauseOfErrno(error);
  AfxThrowFileException(cause != 0 ? cause : fallbackCause, error, fileName_.GetString());
}

unsigned int CFile::Read(void* buffer, unsigned int count) {
  if (file_ == nullptr) AfxThrowFileException(CFileException::genericException, EBADF, fileName_);
  const std::size_t read = std::fread(buffer, 1, count, file_);
  // fread comes back short both at the end of the file and on an error, and only ferror tells them
  // apart. A short count returned from here therefore means the end.
  if (read < count && std::ferror(file_)) ThrowLastError(CFileException::hardIO);
  return static_cast<unsigned int>(read);
}

void CFile::Write(const void* buffer, unsigned int count) {
  if (file_ == nullptr) AfxThrowFileException(CFileException::genericException, EBADF, fileName_);
  if (std::fwrite(buffer, 1, count, file_) != count) ThrowLastError(CFileException::hardIO);
}

// Finds the end by reading one byte ahead and pushing it back, because the C library notices the
// end only when a read runs into it. The next Read gets the same byte again.
bool CFile::IsAtEnd() {
  if (file_ == nullptr) AfxThrowFileException(CFileException::genericException, EBADF, fileName_);
  const int next = std::fgetc(file_);
  if (next == EOF) {
    if (std::ferror(file_)) ThrowLastError(CFileException::hardIO);
    return true;
  }
  std::ungetc(next, file_);
  return false;
}

void CFile::Flush() {
  if (file_ == nullptr) return;
  if (std::fflush(file_) != 0) ThrowLastError(CFileException::hardIO);
}

void CFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* closing = file_;
  // Cleared before fclose, which gives up the stream even when it fails: the destructor or a
  // second Close must not close it again.
  file_ = nullptr;
  // Bytes still buffered are written during fclose, so a full disk may show up only here.
  if (std::fclose(closing) != 0) ThrowLastError(CFileException::hardIO);
}

// --- CMemFile -----------------------------------------------------------------------

CMemFile::CMemFile() noexcept
    : data_(nullptr), size_(0), capacity_(0), position_(0), readOnly_(false) {}

// The const is cast away only to share data_ with the writable kind. readOnly_ keeps the promise:
// Write refuses and the destructor leaves the caller's bytes alone. A null pointer makes an empty
// stream whatever size is given.
CMemFile::CMemFile(const void* bytes, unsigned int size) noexcept
    : data_(static_cast<unsigned char*>(const_cast<void*>(bytes))),
      size_(bytes != nullptr ? size : 0),
      capacity_(size_),
      position_(0),
      readOnly_(true) {}

CMemFile::~CMemFile() {
  if (!readOnly_) AfxRelease(data_);
}

unsigned int CMemFile::Read(void* buffer, unsigned int count) {
  // Cannot wrap around: position_ never exceeds size_, since Read stops at size_ and Write raises
  // size_ along with the position.
  const unsigned int available = size_ - position_;
  const unsigned int read = count < available ? count : available;
  if (read > 0) std::memcpy(buffer, data_ + position_, read);
  position_ += read;
  return read;
}

void CMemFile::Write(const void* buffer, unsigned int count) {
  if (readOnly_) AfxThrowFileException(CFileException::accessDenied, -1);
  if (count == 0) return;
  // Keeps position_ + count from wrapping around to a small number, which would skip the growth
  // below and copy past the block.
  if (count > UINT_MAX - position_) AfxThrowMemoryException();
  const unsigned int end = position_ + count;
  if (end > capacity_) {
    // Doubles from at least 256 until the write fits: 600 bytes into an empty stream go 256, 512,
    // 1024. Above half the range the capacity jumps to UINT_MAX, as doubling there would overflow
    // and the loop might never end.
    unsigned int capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity < end) capacity = capacity > UINT_MAX / 2 ? UINT_MAX : capacity * 2;
    // No member has changed up to here, which is why an exception from the allocation leaves the
    // stream intact.
    unsigned char* bigger = static_cast<unsigned char*>(AfxAllocate(capacity));
    if (size_ > 0) std::memcpy(bigger, data_, size_);
    AfxRelease(data_);
    data_ = bigger;
    capacity_ = capacity;
  }
  std::memcpy(data_ + position_, buffer, count);
  position_ = end;
  // Overwriting earlier bytes does not shorten the stream: after SeekToBegin, 4 bytes written over
  // 10 leave the position at 4 and the size at 10.
  if (end > size_) size_ = end;
}

bool CMemFile::IsAtEnd() { return position_ >= size_; }

void CMemFile::Flush() {}

// Keeps the bytes and the position, so unlike a closed CFile the stream can still be rewound and
// read.
void CMemFile::Close() {}

// --- CArchive -----------------------------------------------------------------------

CArchive::CArchive(CFile* file, unsigned int mode) noexcept
    : file_(file),
      loading_(mode == load),
      nestingDepth_(0),
      classes_(nullptr),
      classCount_(0),
      classCapacity_(0) {}

// Frees only the table. The class records it points to are not the archive's, and the stream is
// neither closed nor deleted.
CArchive::~CArchive() { AfxRelease(classes_); }

void CArchive::ThrowArchive(int cause) const {
  AfxThrowArchiveException(cause, file_->GetFileName().GetString());
}

void CArchive::RequireStoring() const {
  if (loading_) ThrowArchive(CArchiveException::readOnly);
}

void CArchive::RequireLoading() const {
  if (!loading_) ThrowArchive(CArchiveException::writeOnly);
}

// The direction is checked even for a count of 0, which then does not touch the stream. The
// loading operators reach this check through ReadLittleEndian and ReadExactly.
unsigned int CArchive::Read(void* buffer, unsigned int count) {
  RequireLoading();
  return count == 0 ? 0 : file_->Read(buffer, count);
}

void CArchive::ReadExactly(void* buffer, unsigned int count) {
  if (Read(buffer, count) != count) ThrowArchive(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, unsigned int count) {
  RequireStoring();
  if (count > 0) file_->Write(buffer, count);
}

bool CArchive::IsAtEnd() {
  RequireLoading();
  return file_->IsAtEnd();
}

void CArchive::Flush() {
  RequireStoring();
  file_->Flush();
}

// Takes the bytes out by shifting, so the result does not depend on the machine's byte order:
// 0x1234 in 2 bytes is written as 34 12. `bytes` must not exceed 8, the size of the buffer.
void CArchive::WriteLittleEndian(unsigned long long value, unsigned int bytes) {
  unsigned char buffer[8];
  for (unsigned int i = 0; i < bytes; ++i) buffer[i] = static_cast<unsigned char>(value >> (8 * i));
  Write(buffer, bytes);
}

unsigned long long CArchive::ReadLittleEndian(unsigned int bytes) {
  unsigned char buffer[8];
  ReadExactly(buffer, bytes);
  unsigned long long value = 0;
  for (unsigned int i = 0; i < bytes; ++i)
    value |= static_cast<unsigned long long>(buffer[i]) << (8 * i);
  return value;
}

CArchive& CArchive::operator<<(unsigned char value) {
  WriteLittleEndian(value, 1);
  return *this;
}

CArchive& CArchive::operator<<(unsigned short value) {
  WriteLittleEndian(value, 2);
  return *this;
}

CArchive& CArchive::operator<<(short value) {
  // Goes through the unsigned type of the same width to keep the bit pattern: -2 becomes 0xFFFE
  // and is written as FE FF.
  WriteLittleEndian(static_cast<unsigned short>(value), 2);
  return *this;
}

CArchive& CArchive::operator<<(unsigned int value) {
  WriteLittleEndian(value, 4);
  return *this;
}

CArchive& CArchive::operator<<(int value) {
  WriteLittleEndian(static_cast<unsigned int>(value), 4);
  return *this;
}

CArchive& CArchive::operator<<(float value) {
  static_assert(sizeof(float) == 4);
  unsigned int bits;
  // Copies the bits instead of converting the number: 1.0f is 0x3F800000 and is written as 00 00
  // 80 3F.
  std::memcpy(&bits, &value, sizeof bits);
  WriteLittleEndian(bits, 4);
  return *this;
}

CArchive& CArchive::operator<<(double value) {
  static_assert(sizeof(double) == 8);
  unsigned long long bits;
  std::memcpy(&bits, &value, sizeof bits);
  WriteLittleEndian(bits, 8);
  return *this;
}

CArchive& CArchive::operator<<(const CString& text) {
  const unsigned int length = static_cast<unsigned int>(text.GetLength());
  // Each prefix form starts where the shorter one would collide with its marker: 254 is written as
  // FE, 255 as FF FF 00, 65533 as FF FD FF and 65534 as FF FF FF FE FF 00 00.
  if (length < LongLengthByte) {
    *this << static_cast<unsigned char>(length);
  } else if (length < WideLengthMarker) {
    *this << static_cast<unsigned char>(LongLengthByte) << static_cast<unsigned short>(length);
  } else {
    *this << static_cast<unsigned char>(LongLengthByte)
          << static_cast<unsigned short>(DwordLengthWord) << length;
  }
  Write(text.GetString(), length);
  return *this;
}

CArchive& CArchive::operator>>(unsigned char& value) {
  value = static_cast<unsigned char>(ReadLittleEndian(1));
  return *this;
}

CArchive& CArchive::operator>>(unsigned short& value) {
  value = static_cast<unsigned short>(ReadLittleEndian(2));
  return *this;
}

CArchive& CArchive::operator>>(short& value) {
  value = static_cast<short>(static_cast<unsigned short>(ReadLittleEndian(2)));
  return *this;
}

CArchive& CArchive::operator>>(unsigned int& value) {
  value = static_cast<unsigned int>(ReadLittleEndian(4));
  return *this;
}

CArchive& CArchive::operator>>(int& value) {
  value = static_cast<int>(static_cast<unsigned int>(ReadLittleEndian(4)));
  return *this;
}

CArchive& CArchive::operator>>(float& value) {
  const unsigned int bits = static_cast<unsigned int>(ReadLittleEndian(4));
  std::memcpy(&value, &bits, sizeof value);
  return *this;
}

CArchive& CArchive::operator>>(double& value) {
  const unsigned long long bits = ReadLittleEndian(8);
  std::memcpy(&value, &bits, sizeof value);
  return *this;
}

// Undoes the three prefix forms of operator<<. `text` is assigned only once all characters are
// read, so a stream that ends early leaves it unchanged.
CArchive& CArchive::operator>>(CString& text) {
  unsigned int length = static_cast<unsigned int>(ReadLittleEndian(1));
  if (length == LongLengthByte) {
    length = static_cast<unsigned int>(ReadLittleEndian(2));
    if (length == DwordLengthWord) {
      length = static_cast<unsigned int>(ReadLittleEndian(4));
    } else if (length == WideLengthMarker) {
      ThrowArchive(CArchiveException::genericException);
    }
  }
  // CString takes its length as an int, in which a larger value would turn negative.
  if (length > static_cast<unsigned int>(INT_MAX))
    ThrowArchive(CArchiveException::genericException);

  if (length <= ShortStringLength) {
    char buffer[ShortStringLength];
    ReadExactly(buffer, length);
    text = CString(buffer, static_cast<int>(length));
    return *this;
  }
  // A long string is read in growing chunks, so a length that the stream cannot back
  // ends in endOfFile without a block of that length ever being asked for.
  AllocatedBlock block;
  std::size_t capacity = 0;
  std::size_t read = 0;
  while (read < length) {
    if (read == capacity) {
      // Each block must be filled from the stream before a larger one is requested. A length of
      // 200000 takes blocks of 65536, 131072 and 200000 bytes, filled by reads of 65536, 65536 and
      // 68928.
      std::size_t grown = capacity == 0 ? LongStringChunk : capacity * 2;
      // Capping at `length` makes the last read end exactly at the string's end, so no byte of the
      // next value is consumed.
      if (grown > length) grown = length;
      block.Grow(grown, read);
      capacity = grown;
    }
    ReadExactly(block.Get() + read, static_cast<unsigned int>(capacity - read));
    read = capacity;
  }
  text = CString(block.Get(), static_cast<int>(length));
  return *this;
}

// Compares records by address, not by name. Indexes start at 1, which leaves 0 free to mean that
// the class is not in the table.
int CArchive::FindClass(const CRuntimeClass* record) const noexcept {
  for (int i = 0; i < classCount_; ++i) {
    if (classes_[i] == record) return i + 1;
  }
  return 0;
}

// Used in both directions, so the n-th class stored and the n-th class loaded get the same index.
// The members change only after the allocation has succeeded; a failure leaves the table as it
// was.
void CArchive::AddClass(CRuntimeClass* record) {
  if (classCount_ >= MaxClassIndex) ThrowArchive(CArchiveException::badIndex);
  if (classCount_ == classCapacity_) {
    const int capacity = classCapacity_ == 0 ? 8 : classCapacity_ * 2;
    CRuntimeClass** bigger =
        static_cast<CRuntimeClass**>(AfxAllocate(sizeof(CRuntimeClass*) * capacity));
    if (classCount_ > 0) std::memcpy(bigger, classes_, sizeof(CRuntimeClass*) * classCount_);
    AfxRelease(classes_);
    classes_ = bigger;
    classCapacity_ = capacity;
  }
  classes_[classCount_++] = record;
}

// Objects of classes A, A, B, A are written as FFFF with A's record, 8001, FFFF with B's record,
// 8001, each followed by the object's own data.
CArchive& CArchive::operator<<(const CObject* object) {
  RequireStoring();
  if (object == nullptr) return *this << static_cast<unsigned short>(NullTag);
  // Refused before the tag is written, so the stream gets no bytes for such an object.
  if (!object->IsSerializable()) ThrowArchive(CArchiveException::badClass);
  CRuntimeClass* record = object->GetRuntimeClass();
  const int index = FindClass(record);
  if (index != 0) {
    *this << static_cast<unsigned short>(ClassTagFlag | static_cast<unsigned int>(index));
  } else {
    // Taken into the table first, so that it cannot fail after the record is written.
    AddClass(record);
    *this << static_cast<unsigned short>(NewClassTag);
    record->Store(*this);
  }
  // Serialize serves both directions and is therefore not const. It may store further objects into
  // this archive; their classes are numbered after this one, which is already in the table.
  const_cast<CObject*>(object)->Serialize(*this);
  return *this;
}

// `object` is set only on success: after an exception it still has its previous value.
CArchive& CArchive::operator>>(CObject*& object) {
  const unsigned int tag = static_cast<unsigned int>(ReadLittleEndian(2));
  CRuntimeClass* record = nullptr;
  if (tag == NullTag) {
    object = nullptr;
    return *this;
  }
  if (tag == NewClassTag) {
    record = CRuntimeClass::Load(*this, nullptr);
    if (record == nullptr || record->m_pfnCreateObject == nullptr)
      ThrowArchive(CArchiveException::badClass);
    // Must come before Serialize: objects nested in this one may refer to its class by index, and
    // new classes among them take the indexes after it, just as in storing.
    AddClass(record);
  } else if ((tag & ClassTagFlag) != 0) {
    const int index = static_cast<int>(tag & ~ClassTagFlag);
    // The index comes from the stream and is checked before it is used: 0x8003 means classes_[2]
    // and needs three classes seen so far, while 0x8000 gives 0 and is refused.
    if (index < 1 || index > classCount_) ThrowArchive(CArchiveException::badIndex);
    record = classes_[index - 1];
  } else {
    ThrowArchive(CArchiveException::badIndex);
  }
  CObject* loaded = record->CreateObject();
  // A creator that makes nothing leaves the class as unmakeable as one without creator.
  if (loaded == nullptr) ThrowArchive(CArchiveException::badClass);
  // Until Serialize returns, nobody else owns the new object, so whatever is thrown, it is deleted
  // here and the same exception goes on to the caller.
  try {
    loaded->Serialize(*this);
  } catch (...) {
    delete loaded;
    throw;
  }
  object = loaded;
  return *this;
}

// --- Class records ------------------------------------------------------------------

void CRuntimeClass::Store(CArchive& archive) const {
  const std::size_t length = std::strlen(m_lpszClassName);
  // Load refuses longer names, so a record with one could never be read back.
  if (length > MaxClassNameLength) AfxThrowArchiveException(CArchiveException::badClass);
  archive << static_cast<unsigned short>(m_wSchema & 0xFFFFu)
          << static_cast<unsigned short>(length);
  archive.Write(m_lpszClassName, static_cast<unsigned int>(length));
}

// Raises an exception for an overlong name but returns null for an empty or malformed one;
// operator>> for objects turns null into badClass.
CRuntimeClass* CRuntimeClass::Load(CArchive& archive, unsigned int* schemaNumber) {
  unsigned short schema = 0;
  unsigned short length = 0;
  archive >> schema >> length;
  // Must precede the read below, which fills a buffer of fixed size. The longest name, 255 bytes,
  // leaves exactly one byte for the terminator.
  if (length > MaxClassNameLength) {
    AfxThrowArchiveException(CArchiveException::badClass,
                             archive.GetFile()->GetFileName().GetString());
  }
  char name[MaxClassNameLength + 1];
  archive.ReadExactly(name, length);
  name[length] = '\0';
  if (schemaNumber != nullptr) *schemaNumber = schema;
  // A name with a zero byte inside cannot be a class's name (nor may it match a prefix).
  if (length == 0 || std::memchr(name, '\0', length) != nullptr) return nullptr;
  return CRuntimeClass::FromName(name);
}
