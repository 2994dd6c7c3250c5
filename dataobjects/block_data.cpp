/*
 * Defines the class records, starting values and destructors of the block data classes; their
 * Serialize functions are in data_object_archive.cpp.
 */
#include "dataobjects/block_data.h"

IMPLEMENT_SERIAL(CSpectrumData, CBroadcastable, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CStreamData, CBroadcastable, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CImageData, CBroadcastable, VERSIONABLE_SCHEMA | 1)

CSpectrumData::CSpectrumData() noexcept
    : Int1(0), Int2(0), Int3(0), IoType(SpectrumIoType), Real1(0.0) {}

CSpectrumData::~CSpectrumData() = default;

CStreamData::CStreamData() noexcept
    : Int1(0), Int2(0), Int3(0), Int4(0), Int5(0), Int6(0), Int7(0), Int8(0) {}

CStreamData::~CStreamData() = default;

// Dimensions of 0 x 0 match the empty Elements, so a new image passes the check made on storing.
CImageData::CImageData() noexcept
    : Int1(0), Int2(0), Int3(0), IoType(ImageIoType), Dim1(0), Dim2(0), Real1(0.0) {}

CImageData::~CImageData() = default;
