// CArchive: the class library's archive, a stream of values written by storing and read
// back in the same order by loading; and the byte streams it runs over (CFile on disk,
// CMemFile in memory).
//
// Archive format (every integer little-endian):
//   byte, word, dword   8-, 16- and 32-bit integers as their bit patterns
//   float, double       IEEE 754 single (4 bytes) and double (8 bytes) precision
//   string              a length prefix, then the 8-bit characters without terminator:
//                         length below 0xFF     one byte: the length
//                         length below 0xFFFE   FF, then a word: the length
//                         any other length      FF, FFFF, then a dword: the length
//   class record        word: schema number (the low 16 bits of the schema word), word:
//                       length of the class name, then the name's bytes
//                       (CRuntimeClass::Store and CRuntimeClass::Load)
//   object              what `archive << object` writes for a CObject*: a word, the tag,
//                       then
//                         0000       a null pointer; nothing follows
//                         FFFF       the first object of its class in this archive: the
//                                    class record, then the object's own data
//                         8000 | i   an object of the i-th class (i = 1 .. 7FFE, in the
//                                    order of their FFFF tags) of this archive: its data
//                       The object's own data is whatever its Serialize writes. Each
//                       pointer stored makes its own copy of the object; the schema
//                       number is not checked on loading, since each class's own data
//                       carries its layout version.
//
// Contract:
// - An archive runs in one direction over a stream that outlives it. Storing into a
//   loading archive raises CArchiveException::readOnly, loading from a storing one
//   CArchiveException::writeOnly.
// - Loading past the end of the stream raises CArchiveException::endOfFile; a malformed
//   string length or object tag raises the archive exception too (genericException,
//   badIndex, badClass). Stream failures raise CFileException with the operating system's
//   error and the file's name.
// - A loaded string never allocates more than twice the bytes actually present, whatever
//   length its prefix claims.
// - Objects are made on loading only through the creator of a registered class
//   (CRuntimeClass::FromName); an object that fails to load is deleted, not returned.
#pragma once

#include <cstdio>

#include "platform/classlib/classlib_api.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/object.h"

// A file on disk, read or written from its start, and the base of other byte streams.
class CLASSLIB_API CFile {
 public:
  enum OpenFlags : unsigned int {
    modeRead = 0x0000,    // read an existing file
    modeWrite = 0x0001,   // write an existing file from its start
    modeCreate = 0x1000,  // with modeWrite: create the file, or empty it if it exists
  };

  // Opens the file; failure raises CFileException with the cause, errno and the name.
  CFile(const char* fileName, unsigned int openFlags);
  // Closes the file without reporting anything: call Close to learn of write errors.
  virtual ~CFile();

  // Up to `count` bytes from the current position; fewer only at the end of the stream.
  virtual unsigned int Read(void* buffer, unsigned int count);
  virtual void Write(const void* buffer, unsigned int count);
  // True when nothing is left to read.
  virtual bool IsAtEnd();
  // Hands buffered bytes to the operating system.
  virtual void Flush();
  // Flushes and closes; further use raises CFileException. Closing twice does nothing.
  virtual void Close();

  // The name the file was opened with; empty for streams that are not files.
  const CString& GetFileName() const noexcept { return fileName_; }

 protected:
  CFile() noexcept;

 private:
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  [[noreturn]] void ThrowLastError(int fallbackCause) const;

  std::FILE* file_;
  CString fileName_;
};

// A byte stream in memory: either an empty, growable one to write (whose bytes can be
// read back after SeekToBegin), or a read-only view of bytes that the caller owns.
class CLASSLIB_API CMemFile : public CFile {
 public:
  CMemFile() noexcept;
  // Reads `size` bytes at `bytes`, which must stay valid while the stream is used;
  // writing raises CFileException::accessDenied.
  CMemFile(const void* bytes, unsigned int size) noexcept;
  ~CMemFile() override;  // releases the stream's own storage

  unsigned int Read(void* buffer, unsigned int count) override;
  // Writes at the current position, growing the stream; when memory runs out the memory
  // exception leaves the stream as it was.
  void Write(const void* buffer, unsigned int count) override;
  bool IsAtEnd() override;
  void Flush() override;
  void Close() override;

  void SeekToBegin() noexcept { position_ = 0; }
  unsigned int GetLength() const noexcept { return size_; }
  // The stream's bytes (GetLength() of them); null when it is empty.
  const unsigned char* GetData() const noexcept { return data_; }

 private:
  unsigned char* data_;
  unsigned int size_;
  unsigned int capacity_;
  unsigned int position_;
  bool readOnly_;
};

class CLASSLIB_API CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  CArchive(CFile* file, unsigned int mode) noexcept;
  ~CArchive();

  bool IsLoading() const noexcept { return loading_; }
  bool IsStoring() const noexcept { return !loading_; }
  CFile* GetFile() const noexcept { return file_; }

  // Raw bytes. Read returns how many were read: fewer than `count` only at the end of
  // the stream. ReadExactly reads all `count` or raises CArchiveException::endOfFile.
  unsigned int Read(void* buffer, unsigned int count);
  void ReadExactly(void* buffer, unsigned int count);
  void Write(const void* buffer, unsigned int count);
  // Loading: true when nothing is left to read (so a reader knows where objects end).
  bool IsAtEnd();
  // Storing: hands what was written on to the stream's Flush.
  void Flush();

  CArchive& operator<<(unsigned char value);
  CArchive& operator<<(unsigned short value);
  CArchive& operator<<(short value);
  CArchive& operator<<(unsigned int value);
  CArchive& operator<<(int value);
  CArchive& operator<<(float value);
  CArchive& operator<<(double value);
  CArchive& operator<<(const CString& text);
  // Tag, class record at the class's first use, then the object's Serialize. Only
  // archivable objects (CObject::IsSerializable) can be stored: others raise
  // CArchiveException::badClass.
  CArchive& operator<<(const CObject* object);

  CArchive& operator>>(unsigned char& value);
  CArchive& operator>>(unsigned short& value);
  CArchive& operator>>(short& value);
  CArchive& operator>>(unsigned int& value);
  CArchive& operator>>(int& value);
  CArchive& operator>>(float& value);
  CArchive& operator>>(double& value);
  CArchive& operator>>(CString& text);
  // A new object of the stored class (the caller owns it), or null for a stored null
  // pointer. The previous value of `object` is overwritten, not deleted. An unknown class,
  // one without creator or one whose creator makes nothing raises
  // CArchiveException::badClass, a bad tag badIndex.
  CArchive& operator>>(CObject*& object);

  // How deeply the object now being archived lies inside other objects of this archive.
  // Kept here for operations that archive objects inside objects, so that they can bound
  // the nesting of what they load; the archive itself only keeps the number.
  int NestingDepth() const noexcept { return nestingDepth_; }
  void SetNestingDepth(int depth) noexcept { nestingDepth_ = depth; }

 private:
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  void RequireStoring() const;
  void RequireLoading() const;
  [[noreturn]] void ThrowArchive(int cause) const;
  void WriteLittleEndian(unsigned long long value, unsigned int bytes);
  unsigned long long ReadLittleEndian(unsigned int bytes);
  // The index (1 ..) of a class in this archive's table, 0 when it is not there yet.
  int FindClass(const CRuntimeClass* record) const noexcept;
  void AddClass(CRuntimeClass* record);

  CFile* file_;
  bool loading_;
  int nestingDepth_;
  // Classes in the order of their first use in this archive (shared allocator).
  CRuntimeClass** classes_;
  int classCount_;
  int classCapacity_;
};
