// The module's data object support: what the module's load and unload code sets up for
// the data object classes.
#pragma once

#include "platform/classlib/cstring.h"

// Registers CBroadcastable, CRawData, CRawDataValues, CSpectrumData, CStreamData and
// CImageData with the class library (in this order, so an archive reader finds each by
// name) and builds the I/O type names. CTreeItem is not registered. Called once while the
// module loads, before any entry point runs.
void LoadDataObjectSupport();

// Releases the I/O type names. Called while the module unloads.
void UnloadDataObjectSupport();

// The name of I/O type code `code` (0 .. 60), e.g. 7 "Spectrum", 10 "Image". Any other
// code, and every code while the support is not loaded, gives an empty string.
const CString& IoTypeName(int code);

// Number of I/O type codes: 0 .. IoTypeCount - 1.
constexpr int IoTypeCount = 61;
