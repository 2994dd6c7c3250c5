// CObject and the record operations of CRuntimeClass that need no registry.
#include "platform/classlib/object.h"

#include "platform/classlib/allocator.h"

// All members are constants, so the record is ready before dynamic initialisation; its null base
// ends the walk in IsDerivedFrom.
CRuntimeClass CObject::classCObject = {
    "CObject", static_cast<int>(sizeof(CObject)), NOT_ARCHIVABLE_SCHEMA, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return &CObject::classCObject; }

CObject::~CObject() = default;

void CObject::Serialize(CArchive&) {}

void CObject::AssertValid() const {}

void CObject::Dump(CDumpContext&) const {}

// The virtual call picks the starting record, so a class without its own GetRuntimeClass answers
// as its nearest base that has one.
bool CObject::IsKindOf(const CRuntimeClass* someClass) const {
  return GetRuntimeClass()->IsDerivedFrom(someClass);
}

bool CObject::IsSerializable() const {
  return GetRuntimeClass()->m_wSchema != NOT_ARCHIVABLE_SCHEMA;
}

void* CObject::operator new(std::size_t size) { return AfxAllocate(size); }

void CObject::operator delete(void* block) noexcept { AfxRelease(block); }

// Runs when a constructor throws in placement new; the storage belongs to the caller, so nothing
// is released.
void CObject::operator delete(void*, void*) noexcept {}

CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  // A null base gives false, because the loop ends before null is ever compared.
  for (const CRuntimeClass* record = this; record != nullptr; record = record->m_pBaseClass) {
    if (record == base) return true;
  }
  return false;
}
