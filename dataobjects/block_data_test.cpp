/*
 * Checks the starting state of the block data classes, the types of their element arrays and the
 * release of their memory. The last test counts held allocations around the life of one object of
 * each class, and deletes them through CObject pointers, so it depends on the virtual destructors.
 */
#include "dataobjects/block_data.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/classlib/allocation_watch.h"

namespace {

TEST(BlockData, NewObjectsHaveTheirIoTypeAndNoElements) {
  CSpectrumData spectrum;
  EXPECT_EQ(spectrum.IoType, 7);
  EXPECT_TRUE(spectrum.SpectrumText.IsEmpty());
  EXPECT_EQ(spectrum.Elements.GetSize(), 0);
  // A null pointer, not just a size of 0, shows that an empty array has no block.
  EXPECT_EQ(spectrum.Elements.GetData(), nullptr);

  CStreamData stream;
  EXPECT_EQ(stream.Elements.GetSize(), 0);
  EXPECT_EQ(stream.Elements.GetData(), nullptr);

  CImageData image;
  EXPECT_EQ(image.IoType, 10);
  EXPECT_EQ(image.Elements.GetSize(), 0);
  EXPECT_EQ(image.Elements.GetData(), nullptr);
}

TEST(BlockData, ElementArraysAreTwoDistinctFourByteTypes) {
  // Checked at compile time: if both aliases named one type, the build would stop here.
  static_assert(!std::is_same_v<CBlockSampleArray, CImagePixelArray>);
  static_assert(std::is_same_v<decltype(CSpectrumData::Elements), CBlockSampleArray>);
  static_assert(std::is_same_v<decltype(CStreamData::Elements), CBlockSampleArray>);
  static_assert(std::is_same_v<decltype(CImageData::Elements), CImagePixelArray>);
  static_assert(sizeof(BlockSample) == 4 && sizeof(ImagePixel) == 4);
  CImagePixelArray pixels;
  pixels.SetSize(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pixels[i], 0u) << "growth is filled with zero bytes";
}

// Deleting an object releases its element block (and text) once; an empty one releases
// nothing it did not allocate.
TEST(BlockData, DeletingReleasesTheElementBlock) {
  for (int elements : {0, 1, 1000}) {
    SCOPED_TRACE(elements);
    // Made before the objects, so that its count takes in what they allocate.
    AllocationWatch watch;
    CSpectrumData* spectrum = new CSpectrumData;
    spectrum->Elements.SetSize(elements);
    spectrum->SpectrumText = "spectrum";
    CStreamData* stream = new CStreamData;
    stream->Elements.SetSize(elements);
    CImageData* image = new CImageData;
    image->Elements.SetSize(elements);
    // Three objects and the spectrum's text make 4 allocations. Each non-empty array adds one,
    // which gives 7 for sizes 1 and 1000 and 4 for size 0.
    EXPECT_EQ(watch.Held(), 4 + (elements > 0 ? 3 : 0));
    CObject* objects[] = {spectrum, stream, image};
    for (CObject* object : objects) delete object;  // through the virtual destructor
    EXPECT_EQ(watch.Held(), 0);
  }
}

}  // namespace
