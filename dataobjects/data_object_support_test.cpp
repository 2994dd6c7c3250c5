/*
 * Loads the data object support once for the whole suite and checks what that leaves in place:
 * class records that can be found by name, and the table of I/O type names. The tests share this
 * one loaded state, so the test that unloads it must load it again before it ends. Allocation
 * balances show that created objects are fully released and that rebuilt names take no more than
 * before.
 */
#include "dataobjects/data_object_support.h"

#include <gtest/gtest.h>

#include "dataobjects/block_data.h"
#include "dataobjects/broadcastable.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/object.h"

namespace {

// The test process plays the module being loaded: its classes join the host's own.
class DataObjectSupport : public testing::Test {
 protected:
  static void SetUpTestSuite() { LoadDataObjectSupport(); }
  static void TearDownTestSuite() { UnloadDataObjectSupport(); }
};

TEST_F(DataObjectSupport, EveryRegisteredClassIsCreatedByName) {
  CRuntimeClass* const registered[] = {
      RUNTIME_CLASS(CBroadcastable), RUNTIME_CLASS(CRawData),    RUNTIME_CLASS(CRawDataValues),
      RUNTIME_CLASS(CSpectrumData),  RUNTIME_CLASS(CStreamData), RUNTIME_CLASS(CImageData),
  };
  for (CRuntimeClass* record : registered) {
    SCOPED_TRACE(record->m_lpszClassName);
    AllocationWatch watch;
    CRuntimeClass* found = CRuntimeClass::FromName(record->m_lpszClassName);
    ASSERT_EQ(found, record);
    CObject* object = found->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), record);
    delete object;
    EXPECT_EQ(watch.Held(), 0);
  }
}

// LoadDataObjectSupport passes neither class to AfxClassInit, so a lookup by name has no record to
// return.
TEST_F(DataObjectSupport, ClassesWithoutArchiveFormAreNotRegistered) {
  EXPECT_EQ(CRuntimeClass::FromName("CTreeItem"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CRawDataValueBase"), nullptr);
}

TEST_F(DataObjectSupport, IoTypeNamesNameEveryCode) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "A to D"}, {1, "D to A"},  {2, "Dig Out"},  {3, "Dig In"},  {4, "Counters"},
               {5, "Latch"},  {6, "Special"}, {7, "Spectrum"}, {8, "Command"}, {9, "String"},
               {10, "Image"}, {11, "/"},      {35, "/"},       {60, "/"}};
  for (const auto& c : cases) EXPECT_EQ(IoTypeName(c.code), c.name) << c.code;
  for (int code = 11; code < IoTypeCount; ++code) EXPECT_EQ(IoTypeName(code), "/") << code;
  for (int code : {-1, 61, 1000}) EXPECT_TRUE(IoTypeName(code).IsEmpty()) << code;
}

TEST_F(DataObjectSupport, UnloadReleasesTheNamesAndLoadingAgainRebuildsThem) {
  AllocationWatch watch;
  UnloadDataObjectSupport();
  // The names were allocated before the watch began, so freeing them takes the balance below zero;
  // rebuilding them brings it back to exactly 0.
  EXPECT_LT(watch.Held(), 0) << "the names' buffers are released";
  EXPECT_TRUE(IoTypeName(7).IsEmpty());
  LoadDataObjectSupport();
  EXPECT_EQ(watch.Held(), 0);
  EXPECT_EQ(IoTypeName(7), "Spectrum");
  // Unloading frees only the names, so the second load passes the same class records to
  // AfxClassInit again.
  EXPECT_EQ(CRuntimeClass::FromName("CRawData"), RUNTIME_CLASS(CRawData));
}

}  // namespace
