// Fuzz target of the archive loader.
//
// Input: one byte that picks what the rest is loaded as, then the archive bytes:
//   0      a sequence of top-level objects (archive >> object until the stream ends)
//   1 .. 5 the data of one CRawData, CRawDataValues, CSpectrumData, CStreamData or
//          CImageData, through its Serialize
// (other values of the first byte are taken modulo 6).
//
// Every load must end in success or in a class-library exception, and leave no block of
// the shared allocator behind. What loaded must store, load back and store again to the
// same bytes. Any other outcome stops the run (a trap, or the sanitizers' own reports).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dataobjects/block_data.h"
#include "dataobjects/data_object_support.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/allocator.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"

namespace {

using ByteString = std::vector<unsigned char>;
using Objects = std::vector<CObject*>;

CRuntimeClass* const BodyClasses[] = {
    RUNTIME_CLASS(CRawData),    RUNTIME_CLASS(CRawDataValues), RUNTIME_CLASS(CSpectrumData),
    RUNTIME_CLASS(CStreamData), RUNTIME_CLASS(CImageData),
};
constexpr unsigned int Selections = 1 + sizeof(BodyClasses) / sizeof(BodyClasses[0]);

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void DeleteAll(Objects& objects) {
  for (CObject* object : objects) delete object;
  objects.clear();
}

// Loads `objects` from the bytes as `selection` says; false when a class-library exception
// ended the load (the objects loaded until then are kept for the caller to delete).
bool Load(unsigned int selection, const unsigned char* bytes, std::size_t size, Objects& objects) {
  CMemFile file(bytes, static_cast<unsigned int>(size));
  CArchive archive(&file, CArchive::load);
  try {
    if (selection == 0) {
      while (!archive.IsAtEnd()) {
        CObject* object = nullptr;
        archive >> object;
        objects.push_back(object);
      }
    } else {
      objects.push_back(BodyClasses[selection - 1]->CreateObject());
      objects.back()->Serialize(archive);
    }
  } catch (CException* exception) {
    exception->Delete();
    return false;
  }
  return true;
}

ByteString Store(unsigned int selection, const Objects& objects) {
  CMemFile file;
  {
    CArchive archive(&file, CArchive::store);
    if (selection == 0) {
      for (CObject* object : objects) archive << object;
    } else {
      objects.front()->Serialize(archive);
    }
  }
  return ByteString(file.GetData(), file.GetData() + file.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LoadDataObjectSupport();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return 0;
  const unsigned int selection = data[0] % Selections;
  const long liveBefore = AfxLiveAllocationCount();
  Objects objects;
  if (Load(selection, data + 1, size - 1, objects)) {
    const ByteString stored = Store(selection, objects);
    DeleteAll(objects);
    Require(Load(selection, stored.data(), stored.size(), objects));
    Require(Store(selection, objects) == stored);
  }
  DeleteAll(objects);
  Require(AfxLiveAllocationCount() == liveBefore);
  return 0;
}
