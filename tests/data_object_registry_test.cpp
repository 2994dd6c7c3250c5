// The module's data object classes as a host finds them: by name through the class
// library's registry while the module is loaded, and no longer once it is unloaded. The
// host shares the class declarations but none of the module's code, so it reaches the
// records only through CRuntimeClass::FromName, never through RUNTIME_CLASS.
#include <gtest/gtest.h>

#include <vector>

#include "dataobjects/block_data.h"
#include "dataobjects/raw_data.h"
#include "host/module/module_library.h"
#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/object.h"

#ifndef ASCIIDRV_MODULE_PATH
#error "ASCIIDRV_MODULE_PATH must name the built module"
#endif

// A host reads the module's objects through their declared classes, but their type
// information stays hidden inside the module, where UBSan's vptr check cannot find it; the
// functions that read such objects go without that one check.
#define READS_MODULE_OBJECTS __attribute__((no_sanitize("vptr")))

namespace {

struct RegisteredClass {
  const char* name;
  int size32;  // the object size of the host's record in the 32-bit build
  bool broadcastable;
};
const RegisteredClass RegisteredClasses[] = {
    {"CBroadcastable", 4, true}, {"CRawData", 40, true},    {"CRawDataValues", 48, false},
    {"CSpectrumData", 56, true}, {"CStreamData", 56, true}, {"CImageData", 64, true},
};

void* LoadModule() {
  void* module = OpenModuleLibrary(ASCIIDRV_MODULE_PATH);
  EXPECT_NE(module, nullptr) << ModuleLibraryError();
  return module;
}

READS_MODULE_OBJECTS void FindAndCreateEveryClass() {
  for (int round = 1; round <= 2; ++round) {  // a module loaded again registers again
    SCOPED_TRACE(round);
    void* module = LoadModule();
    ASSERT_NE(module, nullptr);
    CRuntimeClass* broadcastable = CRuntimeClass::FromName("CBroadcastable");
    ASSERT_NE(broadcastable, nullptr);
    for (const RegisteredClass& registered : RegisteredClasses) {
      SCOPED_TRACE(registered.name);
      CRuntimeClass* record = CRuntimeClass::FromName(registered.name);
      ASSERT_NE(record, nullptr);
      EXPECT_STREQ(record->m_lpszClassName, registered.name);
      EXPECT_EQ(record->m_wSchema, VERSIONABLE_SCHEMA | 1);
#if defined(__i386__)
      EXPECT_EQ(record->m_nObjectSize, registered.size32);
#endif
      AllocationWatch watch;
      CObject* object = record->CreateObject();
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->GetRuntimeClass(), record);
      EXPECT_EQ(object->IsKindOf(broadcastable), registered.broadcastable);
      delete object;  // through the virtual destructor, into the module's code
      EXPECT_EQ(watch.Held(), 0);
    }
    EXPECT_EQ(CRuntimeClass::FromName("CTreeItem"), nullptr) << "never registered";
    ASSERT_TRUE(CloseModuleLibrary(module));
    for (const RegisteredClass& registered : RegisteredClasses)
      EXPECT_EQ(CRuntimeClass::FromName(registered.name), nullptr) << registered.name;
  }
}

TEST(DataObjectRegistry, AHostFindsAndCreatesTheClassesWhileTheModuleIsLoaded) {
  FindAndCreateEveryClass();
}

READS_MODULE_OBJECTS void ArchiveAndReadBackByClassName() {
  void* module = LoadModule();
  ASSERT_NE(module, nullptr);
  CRuntimeClass* rawDataClass = CRuntimeClass::FromName("CRawData");
  CRuntimeClass* valuesClass = CRuntimeClass::FromName("CRawDataValues");
  ASSERT_TRUE(rawDataClass != nullptr && valuesClass != nullptr);

  // A sample set as the module delivers it, made here through the records.
  CRawData* delivered = static_cast<CRawData*>(rawDataClass->CreateObject());
  delivered->ChannelKey = 42;
  delivered->Time = 1.5;
  CRawDataValues* value = static_cast<CRawDataValues*>(valuesClass->CreateObject());
  value->DeviceNumber = 1;
  value->RequestCode = 500;
  value->ChannelNumber = 2006;
  value->Value = 300.0;
  delivered->Values.Add(value);

  CMemFile file;
  {
    CArchive archive(&file, CArchive::store);
    archive << delivered << delivered;
  }
  delete delivered;
  // The first object: new-class tag, the record, then the 68 bytes of the set itself.
  ASSERT_EQ(file.GetLength(), (2u + 12u + 68u) * 2u - 12u);
  const std::vector<unsigned char> head(file.GetData(), file.GetData() + 14);
  const std::vector<unsigned char> expectedHead = {0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00, 'C',
                                                   'R',  'a',  'w',  'D',  'a',  't',  'a'};
  EXPECT_EQ(head, expectedHead);

  file.SeekToBegin();
  {
    CArchive archive(&file, CArchive::load);
    while (!archive.IsAtEnd()) {
      CObject* object = nullptr;
      archive >> object;
      ASSERT_NE(object, nullptr);
      ASSERT_EQ(object->GetRuntimeClass(), rawDataClass);
      const CRawData* loaded = static_cast<const CRawData*>(object);
      EXPECT_EQ(loaded->ChannelKey, 42);
      EXPECT_EQ(loaded->Time, 1.5);
      ASSERT_EQ(loaded->Values.GetSize(), 1);
      ASSERT_EQ(loaded->Values.GetAt(0)->GetRuntimeClass(), valuesClass);
      const CRawDataValues* loadedValue =
          static_cast<const CRawDataValues*>(loaded->Values.GetAt(0));
      EXPECT_EQ(loadedValue->ChannelNumber, 2006);
      EXPECT_EQ(loadedValue->Value, 300.0);
      EXPECT_EQ(loadedValue->Tag, 8);
      delete object;
    }
  }
  ASSERT_TRUE(CloseModuleLibrary(module));
}

TEST(DataObjectRegistry, AHostArchivesObjectsAndReadsThemBackByClassName) {
  ArchiveAndReadBackByClassName();
}

}  // namespace
