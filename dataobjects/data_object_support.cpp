#include "dataobjects/data_object_support.h"

#include <new>

#include "dataobjects/block_data.h"
#include "dataobjects/broadcastable.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/object.h"

namespace {

// The names of the I/O type codes, by code; codes 11 to 60 are unused and named "/".
constexpr const char* NamedIoTypes[] = {
    "A to D",  "D to A",   "Dig Out", "Dig In", "Counters", "Latch",
    "Special", "Spectrum", "Command", "String", "Image",
};
constexpr const char* UnusedIoTypeName = "/";
constexpr int NamedIoTypeCount = sizeof(NamedIoTypes) / sizeof(NamedIoTypes[0]);

// The table lives from module load to unload. It is raw storage, constructed in
// LoadDataObjectSupport and destroyed in UnloadDataObjectSupport, so that it never
// depends on the order in which module-level objects are initialised.
alignas(CString) unsigned char IoTypeNameStorage[IoTypeCount * sizeof(CString)];
bool IoTypeNamesBuilt = false;

CString* IoTypeNames() { return reinterpret_cast<CString*>(IoTypeNameStorage); }

void BuildIoTypeNames() {
  CString* names = IoTypeNames();
  for (int code = 0; code < IoTypeCount; ++code) new (&names[code]) CString();
  IoTypeNamesBuilt = true;
  // The texts are assigned after every slot exists, so a failed assignment leaves a
  // table that UnloadDataObjectSupport can still release.
  for (int code = 0; code < IoTypeCount; ++code)
    names[code] = code < NamedIoTypeCount ? NamedIoTypes[code] : UnusedIoTypeName;
}

}  // namespace

void LoadDataObjectSupport() {
  AfxClassInit(RUNTIME_CLASS(CBroadcastable));
  AfxClassInit(RUNTIME_CLASS(CRawData));
  AfxClassInit(RUNTIME_CLASS(CRawDataValues));
  AfxClassInit(RUNTIME_CLASS(CSpectrumData));
  AfxClassInit(RUNTIME_CLASS(CStreamData));
  AfxClassInit(RUNTIME_CLASS(CImageData));
  if (!IoTypeNamesBuilt) BuildIoTypeNames();
}

void UnloadDataObjectSupport() {
  if (!IoTypeNamesBuilt) return;
  CString* names = IoTypeNames();
  for (int code = IoTypeCount - 1; code >= 0; --code) names[code].~CString();
  IoTypeNamesBuilt = false;
}

const CString& IoTypeName(int code) {
  static const CString noName;
  if (!IoTypeNamesBuilt || code < 0 || code >= IoTypeCount) return noName;
  return IoTypeNames()[code];
}
