// CSpectrumData, CStreamData and CImageData: the host's block data classes.
//
// The module never makes or fills these itself; they exist so that an archive reader can
// create them by name through the module's records, with the host's own layout (binding
// in the 32-bit build, checked in data_object_layout.cpp):
//
//   CSpectrumData (56)        CStreamData (56)        CImageData (64)
//    0 table pointer           0 table pointer         0 table pointer
//    4 Int1                    4 Int1 .. 32 Int8       4 Int1
//    8 Int2                      (eight 32-bit         8 Int2
//   12 Int3                       fields, 4 apart)    12 Int3
//   16 IoType                 36 Elements (20)        16 IoType
//   20 padding                                        20 Dim1
//   24 Real1 (double)                                 24 Dim2
//   32 SpectrumText                                   28 padding
//   36 Elements (20)                                  32 Real1 (double)
//                                                     40 Elements (20)
//                                                     60 padding
//
// The Int fields, Real1, SpectrumText and the element values mean what the host makes of
// them; the module keeps, archives and releases them as bit patterns. Element arrays are
// plain values: deleting an object releases its element block and nothing else.
// Hosts must not call the non-virtual functions declared here: they are the module's.
#pragma once

#include <cstdint>

#include "dataobjects/broadcastable.h"
#include "platform/classlib/arrays.h"
#include "platform/classlib/cstring.h"

// The 4-byte elements of spectra and streams, and those of images: two distinct element
// types of the same width, so the two array types are distinct classes as in the host.
using BlockSample = float;
using ImagePixel = std::uint32_t;
using CBlockSampleArray = CArray<BlockSample, BlockSample>;
using CImagePixelArray = CArray<ImagePixel, ImagePixel>;

// I/O type codes that the block data classes start with (see IoTypeName).
constexpr int SpectrumIoType = 7;
constexpr int ImageIoType = 10;

class CSpectrumData : public CBroadcastable {
  DECLARE_SERIAL(CSpectrumData)
 public:
  CSpectrumData() noexcept;  // IoType 7, empty text, no elements, every other field 0
  ~CSpectrumData() override;
  void Serialize(CArchive& archive) override;

  int Int1;
  int Int2;
  int Int3;
  int IoType;
  alignas(8) double Real1;
  CString SpectrumText;
  CBlockSampleArray Elements;
};

class CStreamData : public CBroadcastable {
  DECLARE_SERIAL(CStreamData)
 public:
  CStreamData() noexcept;  // no elements, every field 0
  ~CStreamData() override;
  void Serialize(CArchive& archive) override;

  int Int1;
  int Int2;
  int Int3;
  int Int4;
  int Int5;
  int Int6;
  int Int7;
  int Int8;
  CBlockSampleArray Elements;
};

// Elements holds Dim1 x Dim2 pixels after every load; storing an image whose element
// count differs raises the archive exception before any of its bytes are written.
class CImageData : public CBroadcastable {
  DECLARE_SERIAL(CImageData)
 public:
  CImageData() noexcept;  // IoType 10, no elements, every other field 0
  ~CImageData() override;
  void Serialize(CArchive& archive) override;

  int Int1;
  int Int2;
  int Int3;
  int IoType;
  int Dim1;
  int Dim2;
  alignas(8) double Real1;
  CImagePixelArray Elements;
};
