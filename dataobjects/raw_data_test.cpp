/*
 * Checks the data objects from three sides: their run-time class records, the contents and
 * lifetime of a CRawData, and the two owning array operations. The record tests read the records
 * as data and then reach them through virtual calls on live objects. The lifetime tests use
 * DeletionProbe, which logs its id when destroyed, to see the order of deletion, and
 * AllocationWatch to see that nothing stays held. The out-of-memory test makes a chosen allocation
 * fail and checks that the set is unchanged.
 */
#include "dataobjects/raw_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dataobjects/block_data.h"
#include "dataobjects/broadcastable.h"
#include "dataobjects/object_array.h"
#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"

namespace {

// An element that records its deletion, to see in what order an owner deletes.
class DeletionProbe : public CObject {
 public:
  DeletionProbe(std::vector<int>& log, int id) : log_(log), id_(id) {}
  ~DeletionProbe() override { log_.push_back(id_); }

 private:
  // Borrowed, so the vector must outlive the probe: the destructor still writes to it.
  std::vector<int>& log_;
  int id_;
};

struct RecordCase {
  CRuntimeClass* record;
  const char* name;
  int size32;  // the object size the host's record carries in the 32-bit build
  unsigned int schema;
  bool hasCreator;
  // The base that the record names, which can differ from the C++ base: CRawDataValues derives
  // from CRawDataValueBase but names CObject.
  CRuntimeClass* namedBase;
};

TEST(DataObjectRecords, CarryTheHostsNameSizeSchemaCreatorAndBase) {
  const unsigned int versionable1 = VERSIONABLE_SCHEMA | 1;
  ASSERT_EQ(versionable1, 0x80000001u);
  const RecordCase cases[] = {
      {RUNTIME_CLASS(CTreeItem), "CTreeItem", 4, 0xFFFF, false, RUNTIME_CLASS(CObject)},
      {RUNTIME_CLASS(CBroadcastable), "CBroadcastable", 4, versionable1, true,
       RUNTIME_CLASS(CTreeItem)},
      {RUNTIME_CLASS(CRawData), "CRawData", 40, versionable1, true, RUNTIME_CLASS(CBroadcastable)},
      {RUNTIME_CLASS(CRawDataValues), "CRawDataValues", 48, versionable1, true,
       RUNTIME_CLASS(CObject)},
      {RUNTIME_CLASS(CSpectrumData), "CSpectrumData", 56, versionable1, true,
       RUNTIME_CLASS(CBroadcastable)},
      {RUNTIME_CLASS(CStreamData), "CStreamData", 56, versionable1, true,
       RUNTIME_CLASS(CBroadcastable)},
      {RUNTIME_CLASS(CImageData), "CImageData", 64, versionable1, true,
       RUNTIME_CLASS(CBroadcastable)},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.record->m_lpszClassName, c.name);
#if defined(__i386__)
    EXPECT_EQ(c.record->m_nObjectSize, c.size32);
#endif
    EXPECT_EQ(c.record->m_wSchema, c.schema);
    EXPECT_EQ(c.record->m_pfnCreateObject != nullptr, c.hasCreator);
    EXPECT_EQ(c.record->m_pBaseClass, c.namedBase);
  }
}

TEST(DataObjectRecords, EveryObjectAnswersWithItsOwnRecord) {
  CRawData rawData;
  CRawDataValues values;
  CRawDataValueBase valueBase;
  CSpectrumData spectrum;
  CStreamData stream;
  CImageData image;
  EXPECT_EQ(rawData.GetRuntimeClass(), RUNTIME_CLASS(CRawData));
  EXPECT_EQ(values.GetRuntimeClass(), RUNTIME_CLASS(CRawDataValues));
  // The value base has no record of its own, nor do the element arrays.
  EXPECT_EQ(valueBase.GetRuntimeClass(), RUNTIME_CLASS(CObject));
  EXPECT_EQ(rawData.Values.GetRuntimeClass(), RUNTIME_CLASS(CObject));
  EXPECT_EQ(spectrum.GetRuntimeClass(), RUNTIME_CLASS(CSpectrumData));
  EXPECT_EQ(spectrum.Elements.GetRuntimeClass(), RUNTIME_CLASS(CObject));
  EXPECT_EQ(stream.GetRuntimeClass(), RUNTIME_CLASS(CStreamData));
  EXPECT_EQ(stream.Elements.GetRuntimeClass(), RUNTIME_CLASS(CObject));
  EXPECT_EQ(image.GetRuntimeClass(), RUNTIME_CLASS(CImageData));
  EXPECT_EQ(image.Elements.GetRuntimeClass(), RUNTIME_CLASS(CObject));
}

TEST(DataObjectRecords, IsKindOfFollowsTheBasesTheRecordsName) {
  CRawData rawData;
  CRawDataValues values;
  CSpectrumData spectrum;
  CStreamData stream;
  CImageData image;
  CBroadcastable broadcastable;
  struct KindCase {
    const CObject* object;
    const char* label;
    bool treeItem, broadcastable, rawData, valueRecord;
  };
  const KindCase cases[] = {
      {&broadcastable, "CBroadcastable", true, true, false, false},
      {&rawData, "CRawData", true, true, true, false},
      // Its record names CObject as the base, so a value is no kind of CBroadcastable.
      {&values, "CRawDataValues", false, false, false, true},
      {&spectrum, "CSpectrumData", true, true, false, false},
      {&stream, "CStreamData", true, true, false, false},
      {&image, "CImageData", true, true, false, false},
  };
  // IsKindOf follows m_pBaseClass from the object's own record. For rawData the chain is CRawData,
  // CBroadcastable, CTreeItem, CObject, so only the value record check is false; for values it is
  // CRawDataValues, CObject, so the CTreeItem and CBroadcastable checks are false.
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.object->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_EQ(c.object->IsKindOf(RUNTIME_CLASS(CTreeItem)), c.treeItem);
    EXPECT_EQ(c.object->IsKindOf(RUNTIME_CLASS(CBroadcastable)), c.broadcastable);
    EXPECT_EQ(c.object->IsKindOf(RUNTIME_CLASS(CRawData)), c.rawData);
    EXPECT_EQ(c.object->IsKindOf(RUNTIME_CLASS(CRawDataValues)), c.valueRecord);
    // Schema 0xFFFF marks a class that cannot be archived; CTreeItem's record carries it, but no
    // object in this table is a plain CTreeItem.
    EXPECT_TRUE(c.object->IsSerializable());
  }
}

// The cast is unchecked: the element must be a CRawDataValues, as those from AddValue are, and not
// a DeletionProbe.
const CRawDataValues& ValueAt(const CRawData& rawData, int index) {
  return *static_cast<const CRawDataValues*>(rawData.Values.GetAt(index));
}

TEST(RawData, StartsEmptyAndAddValueAppendsInCallOrder) {
  CRawData rawData;
  EXPECT_EQ(rawData.Values.GetSize(), 0);

  rawData.AddValue(1, 500, 2006, 300.0);
  rawData.AddValue(255, 300, 4123, -0.5);
  rawData.AddValue(255, 300, 4123, -0.5);  // an equal value is kept, not merged

  struct Expected {
    int device, code, channel;
    double value;
  };
  const Expected expected[] = {
      {1, 500, 2006, 300.0}, {255, 300, 4123, -0.5}, {255, 300, 4123, -0.5}};
  ASSERT_EQ(rawData.Values.GetSize(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CRawDataValues& value = ValueAt(rawData, i);
    EXPECT_EQ(value.GetRuntimeClass(), RUNTIME_CLASS(CRawDataValues));
    EXPECT_EQ(value.DeviceNumber, expected[i].device);
    EXPECT_EQ(value.RequestCode, expected[i].code);
    EXPECT_EQ(value.ChannelNumber, expected[i].channel);
    // 300.0 and -0.5 have exact binary forms and are stored without arithmetic, so an exact
    // comparison holds.
    EXPECT_EQ(value.Value, expected[i].value);
    EXPECT_EQ(value.Tag, 8);
    EXPECT_EQ(value.Number1, 0);
    EXPECT_TRUE(value.Text1.IsEmpty());
    EXPECT_TRUE(value.Text2.IsEmpty());
  }
  EXPECT_NE(rawData.Values.GetAt(1), rawData.Values.GetAt(2));
}

TEST(RawData, DestructorDeletesEveryValueLastFirst) {
  std::vector<int> deleted;
  {
    CRawData rawData;
    // The probes are not CRawDataValues: the owner deletes through CObject's virtual destructor,
    // so the element type does not matter.
    for (int id = 1; id <= 3; ++id) rawData.Values.Add(new DeletionProbe(deleted, id));
  }
  EXPECT_EQ(deleted, (std::vector<int>{3, 2, 1}));
}

TEST(RawData, DeletingReleasesEverythingItAllocated) {
  // Counts 0 and 1 cover the empty set and the first storage block; 3 and 40 make the array
  // outgrow that block.
  for (int count : {0, 1, 3, 40}) {
    SCOPED_TRACE(count);
    AllocationWatch watch;
    CRawData* rawData = new CRawData;
    for (int i = 0; i < count; ++i) rawData->AddValue(i, 500, 2000 + i, i * 1.5);
    // Texts that the host gave the values belong to them as well.
    if (count > 0) static_cast<CRawDataValues*>(rawData->Values.GetAt(0))->Text1 = "host text";
    delete rawData;
    EXPECT_EQ(watch.Held(), 0);
  }
}

TEST(RawData, AddValueOutOfMemoryLeavesValuesAsTheyWere) {
  // With one value held the array is full, so the next AddValue allocates the element
  // (first) and a larger block (second); either failure must leave the set unchanged.
  for (long failing : {1L, 2L}) {
    SCOPED_TRACE(failing);
    CRawData rawData;
    rawData.AddValue(1, 500, 2006, 300.0);
    // With spare capacity there would be no second allocation, and the pass with failing = 2 would
    // raise nothing.
    ASSERT_EQ(rawData.Values.GetCapacity(), 1);
    CObject* const held = rawData.Values.GetAt(0);
    CObject* const* const storage = rawData.Values.GetData();

    AllocationWatch watch;
    AfxFailNthAllocation(failing);
    bool raised = false;
    try {
      rawData.AddValue(2, 500, 2007, 1.0);
    } catch (CMemoryException* exception) {
      raised = true;
      // The exception arrives by pointer, so the handler must give it up through Delete, before
      // the balance is checked below.
      exception->Delete();
    }
    AfxFailNthAllocation(0);
    EXPECT_TRUE(raised);
    // In the second pass the element already exists when the growth fails, so a zero balance shows
    // that AddValue deleted it.
    EXPECT_EQ(watch.Held(), 0);
    ASSERT_EQ(rawData.Values.GetSize(), 1);
    EXPECT_EQ(rawData.Values.GetAt(0), held);
    // The same block address shows that the failed growth neither replaced nor freed the old
    // storage.
    EXPECT_EQ(rawData.Values.GetData(), storage);
  }
}

TEST(ObjectArray, RemoveObjectAtDeletesOneElementAndClosesTheGap) {
  std::vector<int> deleted;
  CObArray array;
  DeletionProbe* first = new DeletionProbe(deleted, 1);
  DeletionProbe* third = new DeletionProbe(deleted, 3);
  array.Add(first);
  array.Add(new DeletionProbe(deleted, 2));
  array.Add(third);

  // Taking out the middle turns [1, 2, 3] into [1, 3], so third moves from index 2 to index 1.
  RemoveObjectAt(array, 1);
  EXPECT_EQ(deleted, std::vector<int>{2});
  ASSERT_EQ(array.GetSize(), 2);
  EXPECT_EQ(array.GetAt(0), first);
  EXPECT_EQ(array.GetAt(1), third);
  RemoveAllObjects(array);
  // The log still starts with the 2 from above; clearing [1, 3] from the end then adds 3 and 1.
  EXPECT_EQ(deleted, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(array.GetSize(), 0);
}

TEST(ObjectArray, RemoveObjectAtOutsideTheArrayTouchesNothing) {
  std::vector<int> deleted;
  CObArray array;
  DeletionProbe* first = new DeletionProbe(deleted, 1);
  DeletionProbe* second = new DeletionProbe(deleted, 2);
  array.Add(first);
  array.Add(second);
  // With size 2 the valid indexes are 0 and 1, so -1 and 2 are the nearest misses. The smallest
  // int is written as a subtraction because 2147483648 does not fit an int and the list needs a
  // single element type.
  for (int index : {-1, 2, 3, -2147483647 - 1, 2147483647}) {
    SCOPED_TRACE(index);
    RemoveObjectAt(array, index);
    EXPECT_TRUE(deleted.empty());
    ASSERT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array.GetAt(0), first);
    EXPECT_EQ(array.GetAt(1), second);
  }
  // A CObArray does not delete its elements itself, so the two probes are released here.
  RemoveAllObjects(array);
}

TEST(ObjectArray, NullElementsAreRemovedWithoutDelete) {
  std::vector<int> deleted;
  CObArray array;
  array.Add(nullptr);
  array.Add(new DeletionProbe(deleted, 1));
  array.Add(nullptr);
  // This leaves [probe, null], so clearing the array meets the null at index 1 before the probe at
  // index 0.
  RemoveObjectAt(array, 0);
  EXPECT_EQ(array.GetSize(), 2);
  RemoveAllObjects(array);
  EXPECT_EQ(deleted, std::vector<int>{1});
  EXPECT_EQ(array.GetSize(), 0);
}

}  // namespace
