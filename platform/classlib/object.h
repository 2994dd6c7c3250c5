// CObject and CRuntimeClass: the class library's object model.
//
// Contract:
// - Every class of the model derives from CObject, whose virtual operations come in this
//   slot order: GetRuntimeClass, the destructor, Serialize, AssertValid, Dump. A class
//   adds none of its own.
// - A class is described by one run-time class record: name, object size, schema word,
//   creator (or none) and the base class that the record names. The record, not C++ RTTI,
//   answers what an object is, since RTTI does not cross a library built with hidden
//   visibility.
// - Records are constant data (no dynamic initialisation); a class becomes findable by
//   name only when AfxClassInit registers it (see extension_module.h for how records of
//   a loaded module are collected and found).
// - Objects are allocated with the shared allocator (allocator.h) through CObject's
//   operator new and delete, so a host may delete what the module made.
#pragma once

#include <cstddef>

#include "platform/classlib/classlib_api.h"

class CArchive;
class CDumpContext;
class CObject;

// The schema word's flag for classes whose Serialize reads several layout versions.
constexpr unsigned int VERSIONABLE_SCHEMA = 0x80000000u;
// The schema word of a class that cannot be archived.
constexpr unsigned int NOT_ARCHIVABLE_SCHEMA = 0xFFFFu;

struct CLASSLIB_API CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  unsigned int m_wSchema;           // schema word: NOT_ARCHIVABLE_SCHEMA or flags | number
  CObject* (*m_pfnCreateObject)();  // null: the class cannot be created by name
  CRuntimeClass* m_pBaseClass;      // the base that the record names; null for CObject
  CRuntimeClass* m_pNextClass;      // registry link, owned by the class library

  // A new object made by the creator; null when the record has none. Allocation failure
  // raises the memory exception.
  CObject* CreateObject() const;
  // True when this record is `base` or names it somewhere up its chain of bases.
  bool IsDerivedFrom(const CRuntimeClass* base) const;

  // The class record of the archive format: 16-bit schema number (the low 16 bits of the
  // schema word), 16-bit name length, the name's bytes. Defined with the archive.
  void Store(CArchive& archive) const;
  // Reads a class record and resolves it by name among the registered classes. Sets
  // *schemaNumber (when not null) to the number read. Returns null when the name is not
  // registered; a malformed record raises the archive exception.
  static CRuntimeClass* Load(CArchive& archive, unsigned int* schemaNumber);

  // The registered class of that name, looked up in the host's own classes and then in
  // every loaded extension module (extension_module.h); null when none is registered.
  static CRuntimeClass* FromName(const char* className);
};

// Adds a record to the classes being collected for the current module (the host's own,
// or the extension module being loaded). A record is registered at most once.
CLASSLIB_API void AfxClassInit(CRuntimeClass* newClass);

class CLASSLIB_API CObject {
 public:
  static CRuntimeClass classCObject;

  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject();
  virtual void Serialize(CArchive& archive);       // CObject stores and loads nothing
  virtual void AssertValid() const;                // does nothing
  virtual void Dump(CDumpContext& context) const;  // does nothing

  bool IsKindOf(const CRuntimeClass* someClass) const;
  bool IsSerializable() const;  // schema word other than NOT_ARCHIVABLE_SCHEMA

  static void* operator new(std::size_t size);
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, void* place) noexcept;

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// Declaring and defining run-time class records.
//
//   class CThing : public CBase { DECLARE_SERIAL(CThing) ... };          (in the header)
//   IMPLEMENT_RUNTIMECLASS(CThing, RUNTIME_CLASS(CBase),
//                          VERSIONABLE_SCHEMA | 1, &CThing::CreateObject)  (in one .cpp)
//
// The base record is given explicitly because a record may name another base than the
// C++ one. The record is constant-initialised, so its existence never depends on the
// order of static initialisation.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)       \
 public:                                  \
  static CRuntimeClass class##class_name; \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define IMPLEMENT_RUNTIMECLASS(class_name, base_record, schema, creator)                         \
  CRuntimeClass class_name::class##class_name = {                                                \
      #class_name, static_cast<int>(sizeof(class_name)), schema, creator, base_record, nullptr}; \
  CRuntimeClass* class_name::GetRuntimeClass() const { return &class_name::class##class_name; }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS(class_name, RUNTIME_CLASS(base_class_name), NOT_ARCHIVABLE_SCHEMA, nullptr)

#define IMPLEMENT_CREATOR(class_name) \
  CObject* class_name::CreateObject() { return new class_name; }

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                    \
  IMPLEMENT_CREATOR(class_name)                                                             \
  IMPLEMENT_RUNTIMECLASS(class_name, RUNTIME_CLASS(base_class_name), NOT_ARCHIVABLE_SCHEMA, \
                         &class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                \
  IMPLEMENT_CREATOR(class_name)                                              \
  IMPLEMENT_RUNTIMECLASS(class_name, RUNTIME_CLASS(base_class_name), schema, \
                         &class_name::CreateObject)
