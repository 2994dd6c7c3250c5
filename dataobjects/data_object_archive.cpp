// The archive form of the data objects: what each class's Serialize writes, and the two
// operations that archive the owned elements of a CRawData.
//
// Units (archive.h): dword = 32-bit little-endian, double = 8 bytes IEEE 754, string = the
// class library's length-prefixed form, class record = word schema, word name length,
// name. Every Serialize that stores anything starts with a dword version; writers write
// the current one, readers accept every older one (compared as unsigned).
//
//   CRawData        version 1 (read and ignored), ChannelKey, Time (double), count n
//                   (dword), then n elements; each element is its class record followed
//                   by that element's own Serialize data.
//   CRawDataValues  version 3, DeviceNumber, RequestCode, ChannelNumber, Value (double),
//                   then from version 2 on Text1 (string) and Number1, and from version 3
//                   on Text2 (string). Tag is never archived. Missing items load as the
//                   constructor left them (Number1 0, empty texts).
//   CSpectrumData   version 3, Int1, Int2, Real1 (double), Int3, count n, then IoType
//                   unless the version is 1 (which loads IoType 7), SpectrumText
//                   (string) from version 3 on, then n elements of 4 bytes.
//   CStreamData     version 1 (read and ignored), Int1, Int4, Int2, Int3, Int5, Int7,
//                   Int6, Int8, count n, then n elements of 4 bytes.
//   CImageData      version 1 (read and ignored), Int1, Int2, Real1 (double), Int3, Dim1,
//                   Dim2, IoType, then Dim1 x Dim2 elements of 4 bytes (no count).
//   CBroadcastable and CRawDataValueBase store nothing.
//
// Elements are the bytes of the array in memory order. A loaded element count is never
// trusted: a negative one, or one whose byte size does not fit in 32 bits, is refused as
// an invalid file as soon as it is read (before anything is allocated, also before the
// IoType and text of a spectrum that follow its count), and the elements are read in growing
// chunks so that a count the stream cannot back ends in endOfFile without a block of that
// size ever being asked for.
#include "dataobjects/data_object_archive.h"

#include "dataobjects/block_data.h"
#include "dataobjects/object_array.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/exceptions.h"

namespace {

constexpr unsigned int RawDataVersion = 1;
constexpr unsigned int RawDataValuesVersion = 3;
constexpr unsigned int SpectrumDataVersion = 3;
constexpr unsigned int StreamDataVersion = 1;
constexpr unsigned int ImageDataVersion = 1;

// Elements are 4 bytes; the largest count whose byte size fits in 32 bits.
constexpr unsigned int ElementBytes = 4;
constexpr long long MaxElementCount = 0xFFFFFFFFll / ElementBytes;
// Elements read before the array is first grown beyond what the stream has backed.
constexpr long long FirstElementChunk = 16 * 1024;

// Every failure of an element, and every archive this code refuses: the class
// library's invalid-file exception with no operating-system error and no file name.
[[noreturn]] void ThrowInvalidFile() {
  AfxThrowFileException(CFileException::invalidFile, -1, nullptr);
}

// Counts one level of object nesting in the archive for as long as it lives.
class NestingLevel {
 public:
  explicit NestingLevel(CArchive& archive) noexcept : archive_(archive) {
    archive_.SetNestingDepth(archive_.NestingDepth() + 1);
  }
  ~NestingLevel() { archive_.SetNestingDepth(archive_.NestingDepth() - 1); }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  CArchive& archive_;
};

template <class Element>
void StoreElements(CArchive& archive, CArray<Element, Element>& elements) {
  static_assert(sizeof(Element) == ElementBytes);
  archive.Write(elements.GetData(), static_cast<unsigned int>(elements.GetSize()) * ElementBytes);
}

// Refuses a loaded element count that no array can hold. Readers call it as soon as the
// count is known, before they read (and allocate for) the items that follow it.
void CheckElementCount(long long count) {
  if (count < 0 || count > MaxElementCount) ThrowInvalidFile();
}

// Sizes `elements` to `count` and fills it from the archive (see the top of this file).
template <class Element>
void LoadElements(CArchive& archive, CArray<Element, Element>& elements, long long count) {
  static_assert(sizeof(Element) == ElementBytes);
  CheckElementCount(count);
  long long loaded = 0;
  long long size = count < FirstElementChunk ? count : FirstElementChunk;
  elements.SetSize(static_cast<int>(size));
  for (;;) {
    archive.ReadExactly(elements.GetData() + loaded,
                        static_cast<unsigned int>((size - loaded) * ElementBytes));
    loaded = size;
    if (loaded == count) return;
    size = count - loaded < loaded ? count : 2 * loaded;
    elements.SetSize(static_cast<int>(size));
  }
}

}  // namespace

void SerializeObject(CArchive& archive, CObject*& object) {
  NestingLevel level(archive);
  try {
    if (archive.NestingDepth() > MaxObjectNesting) ThrowInvalidFile();
    if (archive.IsStoring()) {
      if (object == nullptr) ThrowInvalidFile();
      object->GetRuntimeClass()->Store(archive);
      object->Serialize(archive);
      return;
    }
    CRuntimeClass* record = CRuntimeClass::Load(archive, nullptr);
    if (record == nullptr || record->m_pfnCreateObject == nullptr) ThrowInvalidFile();
    CObject* loaded = record->CreateObject();
    if (loaded == nullptr) ThrowInvalidFile();
    try {
      loaded->Serialize(archive);
    } catch (...) {
      delete loaded;
      throw;
    }
    object = loaded;
  } catch (CException* exception) {
    exception->Delete();
    ThrowInvalidFile();
  } catch (...) {
    ThrowInvalidFile();
  }
}

void SerializeObjectArray(CArchive& archive, CObArray& array) {
  if (archive.IsStoring()) {
    archive << static_cast<unsigned int>(array.GetSize());
    for (int index = 0; index < array.GetSize(); ++index) {
      CObject* element = array.GetAt(index);
      SerializeObject(archive, element);
    }
    return;
  }
  RemoveAllObjects(array);
  unsigned int count = 0;
  archive >> count;
  for (unsigned int index = 0; index < count; ++index) {
    CObject* element = nullptr;
    try {
      SerializeObject(archive, element);
      if (element != nullptr) array.Add(element);
    } catch (CException* exception) {
      delete element;  // loaded, but the array could not take it
      exception->Delete();
      ThrowInvalidFile();
    } catch (...) {
      delete element;
      throw;
    }
  }
}

void CRawData::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive << RawDataVersion << ChannelKey << Time;
  } else {
    unsigned int version = 0;
    archive >> version >> ChannelKey >> Time;
  }
  SerializeObjectArray(archive, Values);
}

void CRawDataValues::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive << RawDataValuesVersion << DeviceNumber << RequestCode << ChannelNumber << Value
            << Text1 << Number1 << Text2;
    return;
  }
  unsigned int version = 0;
  archive >> version >> DeviceNumber >> RequestCode >> ChannelNumber >> Value;
  if (version > 1) {
    archive >> Text1 >> Number1;
  } else {
    Number1 = 0;
  }
  if (version > 2) archive >> Text2;
}

void CSpectrumData::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive << SpectrumDataVersion << Int1 << Int2 << Real1 << Int3
            << static_cast<unsigned int>(Elements.GetSize()) << IoType << SpectrumText;
    StoreElements(archive, Elements);
    return;
  }
  unsigned int version = 0;
  int count = 0;
  archive >> version >> Int1 >> Int2 >> Real1 >> Int3 >> count;
  CheckElementCount(count);  // before the text, which allocates
  if (version == 1) {
    IoType = SpectrumIoType;
  } else {
    archive >> IoType;
    if (version > 2) archive >> SpectrumText;
  }
  LoadElements(archive, Elements, count);
}

void CStreamData::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive << StreamDataVersion << Int1 << Int4 << Int2 << Int3 << Int5 << Int7 << Int6 << Int8
            << static_cast<unsigned int>(Elements.GetSize());
    StoreElements(archive, Elements);
    return;
  }
  unsigned int version = 0;
  int count = 0;
  archive >> version >> Int1 >> Int4 >> Int2 >> Int3 >> Int5 >> Int7 >> Int6 >> Int8 >> count;
  LoadElements(archive, Elements, count);
}

void CImageData::Serialize(CArchive& archive) {
  // The element count of an image is Dim1 x Dim2, taken exactly (not wrapped to 32 bits).
  if (archive.IsStoring()) {
    // An image whose elements do not match its dimensions could not be read back.
    if (static_cast<long long>(Dim1) * Dim2 != Elements.GetSize())
      AfxThrowArchiveException(CArchiveException::genericException,
                               archive.GetFile()->GetFileName().GetString());
    archive << ImageDataVersion << Int1 << Int2 << Real1 << Int3 << Dim1 << Dim2 << IoType;
    StoreElements(archive, Elements);
    return;
  }
  unsigned int version = 0;
  archive >> version >> Int1 >> Int2 >> Real1 >> Int3 >> Dim1 >> Dim2 >> IoType;
  LoadElements(archive, Elements, static_cast<long long>(Dim1) * Dim2);
}
