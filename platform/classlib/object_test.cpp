/*
 * Exercises run-time class records from definition to lookup: what the macros store, how kind
 * queries follow the recorded bases, how creators allocate, and how registered records are found
 * by name. The small class tree supplies records that differ in schema, creator and base, and most
 * expectations compare record addresses, not names. The lookup tests change a registry that
 * outlives them, as nothing here undoes AfxClassInit, so the lookup that expects no result needs a
 * record that no other test registers. A last test checks the vtable order.
 */
#include "platform/classlib/object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"

// A small class tree. CLoner's record names CObject as its base although its C++ base is
// CAnimal: the record, not the C++ class, decides what an object is a kind of.
class CAnimal : public CObject {
  DECLARE_DYNAMIC(CAnimal)
};
IMPLEMENT_DYNAMIC(CAnimal, CObject)

class CDog : public CAnimal {
  DECLARE_SERIAL(CDog)
 public:
  // The non-zero initial value lets the creation test tell a constructed object from bare storage.
  int Legs = 4;
};
IMPLEMENT_SERIAL(CDog, CAnimal, VERSIONABLE_SCHEMA | 1)

class CPuppy : public CDog {
  DECLARE_DYNCREATE(CPuppy)
};
IMPLEMENT_DYNCREATE(CPuppy, CDog)

class CLoner : public CAnimal {
  DECLARE_DYNCREATE(CLoner)
};
// The two macros are used separately because IMPLEMENT_SERIAL would take a class name as base and
// always pair it with that class's record. Schema 2 has no VERSIONABLE_SCHEMA flag, yet still
// counts as serializable, since only 0xFFFF is excluded.
IMPLEMENT_CREATOR(CLoner)
IMPLEMENT_RUNTIMECLASS(CLoner, RUNTIME_CLASS(CObject), 2, &CLoner::CreateObject)

// Records registered by the lookup tests only.
class CRegisteredLater : public CObject {
  DECLARE_DYNAMIC(CRegisteredLater)
};
IMPLEMENT_DYNAMIC(CRegisteredLater, CObject)

class CRegisteredTwice : public CObject {
  DECLARE_DYNAMIC(CRegisteredTwice)
};
IMPLEMENT_DYNAMIC(CRegisteredTwice, CObject)

namespace {

TEST(ObjectTest, TheRootRecordDescribesCObject) {
  const CRuntimeClass& root = CObject::classCObject;
  EXPECT_STREQ(root.m_lpszClassName, "CObject");
  EXPECT_EQ(root.m_nObjectSize, static_cast<int>(sizeof(CObject)));
  EXPECT_EQ(root.m_wSchema, 0xFFFFu);
  EXPECT_EQ(root.m_pfnCreateObject, nullptr);
  EXPECT_EQ(root.m_pBaseClass, nullptr);
  EXPECT_EQ(root.CreateObject(), nullptr);
}

TEST(ObjectTest, RecordsFromTheMacrosCarryNameSizeSchemaCreatorAndBase) {
  const CRuntimeClass* dog = RUNTIME_CLASS(CDog);
  EXPECT_STREQ(dog->m_lpszClassName, "CDog");
  EXPECT_EQ(dog->m_nObjectSize, static_cast<int>(sizeof(CDog)));
  // The flag and the number share one word: 0x80000000 | 1 gives 0x80000001.
  EXPECT_EQ(dog->m_wSchema, 0x80000001u);
  EXPECT_NE(dog->m_pfnCreateObject, nullptr);
  EXPECT_EQ(dog->m_pBaseClass, RUNTIME_CLASS(CAnimal));
  EXPECT_EQ(RUNTIME_CLASS(CAnimal)->m_wSchema, NOT_ARCHIVABLE_SCHEMA);
  EXPECT_EQ(RUNTIME_CLASS(CAnimal)->m_pfnCreateObject, nullptr);
  // The schema is not inherited: CDog is serializable, but IMPLEMENT_DYNCREATE gives CPuppy's own
  // record the not-archivable word.
  EXPECT_EQ(RUNTIME_CLASS(CPuppy)->m_wSchema, NOT_ARCHIVABLE_SCHEMA);
}

TEST(ObjectTest, IsDerivedFromWalksTheBasesTheRecordsName) {
  struct DerivationCase {
    const CRuntimeClass* record;
    const CRuntimeClass* base;
    bool expected;
  };
  const DerivationCase cases[] = {
      {RUNTIME_CLASS(CPuppy), RUNTIME_CLASS(CPuppy), true},
      {RUNTIME_CLASS(CPuppy), RUNTIME_CLASS(CDog), true},
      {RUNTIME_CLASS(CPuppy), RUNTIME_CLASS(CAnimal), true},
      {RUNTIME_CLASS(CPuppy), RUNTIME_CLASS(CObject), true},
      {RUNTIME_CLASS(CDog), RUNTIME_CLASS(CPuppy), false},
      {RUNTIME_CLASS(CAnimal), RUNTIME_CLASS(CDog), false},
      {RUNTIME_CLASS(CLoner), RUNTIME_CLASS(CObject), true},
      {RUNTIME_CLASS(CLoner), RUNTIME_CLASS(CAnimal), false},  // the C++ base does not count
      {RUNTIME_CLASS(CObject), RUNTIME_CLASS(CAnimal), false},
      {RUNTIME_CLASS(CDog), nullptr, false},
  };
  for (const DerivationCase& c : cases) {
    EXPECT_EQ(c.record->IsDerivedFrom(c.base), c.expected)
        << c.record->m_lpszClassName << " from "
        << (c.base != nullptr ? c.base->m_lpszClassName : "null");
  }
}

TEST(ObjectTest, IsKindOfAsksTheObjectsOwnRecord) {
  CPuppy puppy;
  CLoner loner;
  // Going through a base reference shows that the virtual call, not the static type, selects the
  // record.
  const CObject& asObject = puppy;
  EXPECT_EQ(asObject.GetRuntimeClass(), RUNTIME_CLASS(CPuppy));
  EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CDog)));
  EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(asObject.IsKindOf(RUNTIME_CLASS(CLoner)));
  // The walk from CLoner's record goes straight to CObject and so never meets CAnimal, although
  // the C++ cast to CAnimal would be valid.
  EXPECT_FALSE(loner.IsKindOf(RUNTIME_CLASS(CAnimal)));
  EXPECT_TRUE(loner.IsKindOf(RUNTIME_CLASS(CLoner)));
  EXPECT_FALSE(puppy.IsSerializable());
  EXPECT_TRUE(CDog().IsSerializable());
}

TEST(ObjectTest, CreateObjectMakesAnObjectOfTheSharedAllocator) {
  // The watch must exist before the object is made, so that the count rises to 1 with the creation
  // and returns to 0 with the delete.
  AllocationWatch watch;
  CObject* made = RUNTIME_CLASS(CDog)->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(CDog));
  EXPECT_EQ(static_cast<CDog*>(made)->Legs, 4) << "made by the default constructor";
  EXPECT_EQ(watch.Held(), 1);
  delete made;  // through the virtual destructor and CObject's operator delete
  EXPECT_EQ(watch.Held(), 0);
  EXPECT_EQ(RUNTIME_CLASS(CAnimal)->CreateObject(), nullptr);
}

TEST(ObjectTest, CreateObjectWithoutMemoryRaisesTheMemoryException) {
  AllocationWatch watch;
  // The creator's new expression reaches AfxAllocate through CObject's operator new, so the
  // failure comes before any constructor runs and nothing may remain held.
  AfxFailNthAllocation(1);
  EXPECT_THROW(RUNTIME_CLASS(CPuppy)->CreateObject(), CMemoryException*);
  EXPECT_EQ(watch.Held(), 0);
}

TEST(ObjectTest, FromNameFindsAClassOnlyOnceRegistered) {
  // IMPLEMENT_DYNAMIC only defines the record; this lookup must come before AfxClassInit to show
  // that definition alone does not register it.
  EXPECT_EQ(CRuntimeClass::FromName("CRegisteredLater"), nullptr);
  AfxClassInit(RUNTIME_CLASS(CRegisteredLater));
  EXPECT_EQ(CRuntimeClass::FromName("CRegisteredLater"), RUNTIME_CLASS(CRegisteredLater));
  EXPECT_EQ(CRuntimeClass::FromName("CRegisteredlater"), nullptr) << "names match exactly";
  EXPECT_EQ(CRuntimeClass::FromName(""), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName(nullptr), nullptr);
}

TEST(ObjectTest, RegisteringARecordAgainKeepsTheRegistryIntact) {
  AfxClassInit(RUNTIME_CLASS(CRegisteredTwice));
  AfxClassInit(RUNTIME_CLASS(CDog));
  AfxClassInit(RUNTIME_CLASS(CRegisteredTwice));  // relinking it would cut CDog off
  // A null record must be tolerated and leave the earlier registrations findable.
  AfxClassInit(nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CRegisteredTwice"), RUNTIME_CLASS(CRegisteredTwice));
  EXPECT_EQ(CRuntimeClass::FromName("CDog"), RUNTIME_CLASS(CDog));
  EXPECT_EQ(CRuntimeClass::FromName("CNeverRegistered"), nullptr);  // and the walk ends
}

// The virtual operations sit in the platform's slot order, so that objects made on one
// side of the module boundary work on the other. (Itanium C++ ABI: a pointer to a virtual
// member holds 1 + the slot's byte offset; the destructor takes two slots.)
template <class Member>
std::uintptr_t SlotOf(Member member) {
  // A pointer to member is wider than one word in this ABI; copying only sizeof representation
  // bytes takes its first word, which holds the slot information.
  std::uintptr_t representation;
  std::memcpy(&representation, &member, sizeof representation);
  // With 8-byte pointers, a member at byte offset 24 is held as 25, and (25 - 1) / 8 gives slot 3.
  return (representation - 1) / sizeof(void*);
}

TEST(ObjectTest, VirtualOperationsComeInTheSharedSlotOrder) {
  EXPECT_EQ(SlotOf(&CObject::GetRuntimeClass), 0u);
  // GetRuntimeClass takes slot 0 and the destructor slots 1 and 2, which puts Serialize at 3.
  EXPECT_EQ(SlotOf(&CObject::Serialize), 3u);
  EXPECT_EQ(SlotOf(&CObject::AssertValid), 4u);
  EXPECT_EQ(SlotOf(&CObject::Dump), 5u);
}

}  // namespace
