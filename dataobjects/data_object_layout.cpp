// Compile-time checks of the memory layout that the data objects share with the host.
//
// The layout is binding in the 32-bit product build: 4-byte pointers and integers, the
// virtual table pointer first, every double at a multiple of 8 and the size of an object
// holding a double rounded up to a multiple of 8. offsetof is exact for these classes
// (single inheritance, no virtual bases) even though they are not standard-layout, so its
// warning about non-standard-layout types is switched off for this file only.
#include <cstddef>

#include "dataobjects/block_data.h"
#include "dataobjects/broadcastable.h"
#include "dataobjects/raw_data.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// Doubles are 8-aligned in every build, so the host's rule holds on 64-bit as well.
static_assert(offsetof(CRawData, Time) % 8 == 0);
static_assert(offsetof(CRawDataValues, Value) % 8 == 0);
static_assert(offsetof(CSpectrumData, Real1) % 8 == 0);
static_assert(offsetof(CImageData, Real1) % 8 == 0);
static_assert(sizeof(BlockSample) == 4 && sizeof(ImagePixel) == 4);

#if defined(__i386__)

// The class library's members as the host sees them.
static_assert(sizeof(void*) == 4);
static_assert(sizeof(CString) == 4);
static_assert(sizeof(CObArray) == 20);
static_assert(sizeof(CBlockSampleArray) == 20 && sizeof(CImagePixelArray) == 20);

static_assert(sizeof(CTreeItem) == 4);
static_assert(sizeof(CBroadcastable) == 4);

static_assert(sizeof(CRawData) == 40);
static_assert(offsetof(CRawData, ChannelKey) == 4);
static_assert(offsetof(CRawData, Time) == 8);
static_assert(offsetof(CRawData, Values) == 16);

static_assert(sizeof(CRawDataValueBase) == 8);
static_assert(offsetof(CRawDataValueBase, Tag) == 4);

static_assert(sizeof(CRawDataValues) == 48);
static_assert(offsetof(CRawDataValues, Tag) == 4);
static_assert(offsetof(CRawDataValues, RequestCode) == 8);
static_assert(offsetof(CRawDataValues, ChannelNumber) == 12);
static_assert(offsetof(CRawDataValues, DeviceNumber) == 16);
static_assert(offsetof(CRawDataValues, Value) == 24);
static_assert(offsetof(CRawDataValues, Text1) == 32);
static_assert(offsetof(CRawDataValues, Number1) == 36);
static_assert(offsetof(CRawDataValues, Text2) == 40);

static_assert(sizeof(CSpectrumData) == 56);
static_assert(offsetof(CSpectrumData, Int1) == 4);
static_assert(offsetof(CSpectrumData, Int2) == 8);
static_assert(offsetof(CSpectrumData, Int3) == 12);
static_assert(offsetof(CSpectrumData, IoType) == 16);
static_assert(offsetof(CSpectrumData, Real1) == 24);
static_assert(offsetof(CSpectrumData, SpectrumText) == 32);
static_assert(offsetof(CSpectrumData, Elements) == 36);

static_assert(sizeof(CStreamData) == 56);
static_assert(offsetof(CStreamData, Int1) == 4);
static_assert(offsetof(CStreamData, Int2) == 8);
static_assert(offsetof(CStreamData, Int3) == 12);
static_assert(offsetof(CStreamData, Int4) == 16);
static_assert(offsetof(CStreamData, Int5) == 20);
static_assert(offsetof(CStreamData, Int6) == 24);
static_assert(offsetof(CStreamData, Int7) == 28);
static_assert(offsetof(CStreamData, Int8) == 32);
static_assert(offsetof(CStreamData, Elements) == 36);

static_assert(sizeof(CImageData) == 64);
static_assert(offsetof(CImageData, Int1) == 4);
static_assert(offsetof(CImageData, Int2) == 8);
static_assert(offsetof(CImageData, Int3) == 12);
static_assert(offsetof(CImageData, IoType) == 16);
static_assert(offsetof(CImageData, Dim1) == 20);
static_assert(offsetof(CImageData, Dim2) == 24);
static_assert(offsetof(CImageData, Real1) == 32);
static_assert(offsetof(CImageData, Elements) == 40);

#endif  // defined(__i386__)

#pragma GCC diagnostic pop
