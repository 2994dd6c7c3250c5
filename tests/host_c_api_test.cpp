// The class library's C functions for hosts not built with g++ (asciidrv/host.h), on the
// module's own data objects: made by name while the module is loaded, as the module makes
// what it delivers, and read only through the C functions.
#include "platform/classlib/host_c_api.h"

#include <gtest/gtest.h>

#include "dataobjects/raw_data.h"
#include "host/module/module_library.h"
#include "platform/classlib/allocator.h"
#include "platform/classlib/object.h"

#ifndef ASCIIDRV_MODULE_PATH
#error "ASCIIDRV_MODULE_PATH must name the built module"
#endif

// The module's objects are read through their declared classes, whose type information
// stays inside the module, where UBSan's vptr check cannot find it.
#define READS_MODULE_OBJECTS __attribute__((no_sanitize("vptr")))

namespace {

AsciidrvObject* AsC(CObject* object) { return reinterpret_cast<AsciidrvObject*>(object); }
AsciidrvString* AsC(CString* text) { return reinterpret_cast<AsciidrvString*>(text); }

class HostCApi : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = OpenModuleLibrary(ASCIIDRV_MODULE_PATH);
    ASSERT_NE(module_, nullptr) << ModuleLibraryError();
  }
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_TRUE(CloseModuleLibrary(module_));
    }
  }
  void* module_ = nullptr;
};

// One CRawData with a value, something that is no value, and another value; then every
// index a caller may pass.
// Fills the module's objects in through their declared classes.
READS_MODULE_OBJECTS CRawData* MakeRawData() {
  CRuntimeClass* record = CRuntimeClass::FromName("CRawData");
  return record == nullptr ? nullptr : static_cast<CRawData*>(record->CreateObject());
}
READS_MODULE_OBJECTS CRawDataValues* MakeValue(int device, int code, int channel, double value) {
  CRuntimeClass* record = CRuntimeClass::FromName("CRawDataValues");
  if (record == nullptr) return nullptr;
  auto* values = static_cast<CRawDataValues*>(record->CreateObject());
  values->DeviceNumber = device;
  values->RequestCode = code;
  values->ChannelNumber = channel;
  values->Value = value;
  return values;
}
READS_MODULE_OBJECTS void Fill(CRawData* data) {
  data->ChannelKey = 7;
  data->Time = 1234.5;
  data->Values.Add(MakeValue(3, 500, 2006, -1.25));
  data->Values.Add(MakeRawData());  // no CRawDataValues: not a value
  data->Values.Add(MakeValue(1, 300, 2020, 321));
}

TEST_F(HostCApi, ReadsADeliveredRawDataAndRefusesWhatIsNone) {
  CRawData* data = MakeRawData();
  ASSERT_NE(data, nullptr);
  Fill(data);

  int key = 0;
  double time = 0;
  EXPECT_EQ(AfxHostReadRawData(AsC(data), &key, &time), 3);
  EXPECT_EQ(key, 7);
  EXPECT_EQ(time, 1234.5);
  EXPECT_EQ(AfxHostReadRawData(AsC(data), nullptr, nullptr), 3);

  int device = -1, code = -1, channel = -1;
  double value = 0;
  ASSERT_EQ(AfxHostReadRawDataValue(AsC(data), 0, &device, &code, &channel, &value), 1);
  EXPECT_EQ(device, 3);
  EXPECT_EQ(code, 500);
  EXPECT_EQ(channel, 2006);
  EXPECT_EQ(value, -1.25);
  struct Case {
    int index;
    int answer;
  };
  for (Case c : {Case{-1, 0}, Case{1, 0}, Case{2, 1}, Case{3, 0}, Case{1000, 0}}) {
    EXPECT_EQ(AfxHostReadRawDataValue(AsC(data), c.index, nullptr, nullptr, nullptr, nullptr),
              c.answer)
        << "index " << c.index;
  }

  // A value is no CRawData; null is nothing.
  CObject* loose = MakeValue(0, 0, 0, 0);
  key = 99;
  EXPECT_EQ(AfxHostReadRawData(AsC(loose), &key, nullptr), -1);
  EXPECT_EQ(key, 99);
  EXPECT_EQ(AfxHostReadRawDataValue(AsC(loose), 0, &device, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(AfxHostReadRawData(nullptr, nullptr, nullptr), -1);

  const long before = AfxLiveAllocationCount();
  AfxHostDeleteObject(AsC(loose));
  AfxHostDeleteObject(AsC(data));  // with its three elements
  AfxHostDeleteObject(nullptr);
  EXPECT_LT(AfxLiveAllocationCount(), before);
}

TEST_F(HostCApi, FillsAndReadsStrings) {
  CString reply;
  ASSERT_EQ(AfxHostSetText(AsC(&reply), "@01\0x\r", 6), 1);
  EXPECT_EQ(AfxHostGetLength(AsC(&reply)), 6);  // the zero byte counts
  EXPECT_EQ(std::string(AfxHostGetText(AsC(&reply)), 6), std::string("@01\0x\r", 6));

  // Out of memory: 0, and the string keeps its text.
  AfxFailNthAllocation(1);
  EXPECT_EQ(AfxHostSetText(AsC(&reply), "another", 7), 0);
  EXPECT_EQ(reply.GetLength(), 6);

  for (int length : {0, -3}) {
    CString text("kept");
    ASSERT_EQ(AfxHostSetText(AsC(&text), "x", length), 1);
    EXPECT_STREQ(AfxHostGetText(AsC(&text)), "");
    EXPECT_EQ(AfxHostGetLength(AsC(&text)), 0);
  }
  CString text("kept");
  ASSERT_EQ(AfxHostSetText(AsC(&text), nullptr, 5), 1);
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
