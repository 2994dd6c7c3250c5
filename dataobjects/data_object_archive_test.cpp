/*
 * Checks the bytes that data objects and their elements write to an archive, and what loading such
 * bytes gives back. Expected bytes are built by hand with a small byte builder or written as
 * arrays, so storing and loading are each compared with a fixed layout and not merely with one
 * another. Helper functions run an object's Serialize over a memory file, and others check a
 * raised exception and then delete it. The later tests feed malformed, truncated or deeply nested
 * input and failing allocations, using an allocation counter to see that nothing stays behind. The
 * test fixture must register the classes first, because elements are created by the class name
 * found in the bytes.
 */
#include "dataobjects/data_object_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dataobjects/block_data.h"
#include "dataobjects/data_object_support.h"
#include "dataobjects/object_array.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/raised_exception.h"

// A registered, archivable class that cannot be created by name.
class CUncreatable : public CObject {
  // Gives the class run-time information without a creator function, so its name can be found
  // while no object can be made from it.
  DECLARE_DYNAMIC(CUncreatable)
};
// The null last argument is the missing creator. The schema number 1 equals the one that Record
// writes, so the schema gives no ground for refusing this class.
IMPLEMENT_RUNTIMECLASS(CUncreatable, RUNTIME_CLASS(CObject), VERSIONABLE_SCHEMA | 1, nullptr)

// A registered class whose creator makes nothing.
class CMakesNothing : public CObject {
  DECLARE_DYNAMIC(CMakesNothing)
 public:
  // Returns null as a creator that is present but yields no object. Loading must notice this
  // before it calls Serialize on the result.
  static CObject* MakeNothing() { return nullptr; }
};
// Unlike CUncreatable this class passes a test for a creator; only the null result of the call
// reveals that no element was made.
IMPLEMENT_RUNTIMECLASS(CMakesNothing, RUNTIME_CLASS(CObject), VERSIONABLE_SCHEMA | 1,
                       &CMakesNothing::MakeNothing)

namespace {

using ByteString = std::vector<unsigned char>;

// Archive bytes written out by hand: integers little-endian, doubles by their bit pattern.
class Bytes {
 public:
  // Keeps the low eight bits of the value. Returning the builder lets a whole archive be written
  // as one chain of calls, in the order of the bytes.
  Bytes& Byte(unsigned int value) {
    bytes_.push_back(static_cast<unsigned char>(value));
    return *this;
  }
  // Low byte first: 2006 is 0x07D6 and becomes D6 07.
  Bytes& Word(unsigned int value) { return Byte(value & 0xFF).Byte(value >> 8); }
  // Low word first, and each word low byte first: 500 is 0x000001F4 and becomes F4 01 00 00.
  Bytes& Dword(std::uint32_t value) { return Word(value & 0xFFFF).Word(value >> 16); }
  // The list holds unsigned values, so negative fields are given in two's complement, such as
  // 0xFFFFFFFE for -2; a literal -2 in the braces would not compile.
  Bytes& Dwords(std::initializer_list<std::uint32_t> values) {
    for (std::uint32_t value : values) Dword(value);
    return *this;
  }
  // Takes the bit pattern and not a double, so the expected bytes need no conversion. The low half
  // goes first: 0x4072C00000000000 becomes 00 00 00 00 00 C0 72 40.
  Bytes& Double(std::uint64_t bits) {
    return Dword(static_cast<std::uint32_t>(bits)).Dword(static_cast<std::uint32_t>(bits >> 32));
  }
  // Stops at the terminating zero and does not write it; the archive form of a name or string
  // carries a length instead.
  Bytes& Chars(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) Byte(static_cast<unsigned char>(*c));
    return *this;
  }
  // A string shorter than 255 characters: its length byte, then the characters.
  Bytes& Text(const char* text) {
    // An empty string is thus a single zero byte, and "T1" is 02 'T' '1'.
    return Byte(static_cast<unsigned int>(std::strlen(text))).Chars(text);
  }
  // An element's class record: schema 1, the name's length, the name.
  Bytes& Record(const char* className) {
    // For "CRawDataValues" this gives 01 00, 0E 00 and 14 characters, 18 bytes in all.
    return Word(1).Word(static_cast<unsigned int>(std::strlen(className))).Chars(className);
  }
  // Adds bytes as they are, without a length, so that a fixture can be put together from a shared
  // head, a body and a tail.
  Bytes& Append(const ByteString& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  // The implicit conversion lets a chain initialize a ByteString or be passed straight to Load. It
  // copies, so the builder keeps its bytes.
  operator ByteString() const { return bytes_; }  // NOLINT: reads as a fixture

 private:
  ByteString bytes_;
};

// Bit patterns of the doubles used below.
constexpr std::uint64_t OneAndAHalf = 0x3FF8000000000000;   // 1.5
// 300 is 1.171875 x 2^8: the exponent field is 1023 + 8 = 0x407, and the fraction 0.171875 x 256 =
// 44 gives the digits 2C.
constexpr std::uint64_t ThreeHundred = 0x4072C00000000000;  // 300.0
// 0.25 is 2^-2, so the exponent field is 1021 = 0x3FD; the sign bit turns the leading digits into
// 0xBFD.
constexpr std::uint64_t MinusQuarter = 0xBFD0000000000000;  // -0.25

// Calls Serialize directly, so the result is the object's own data with no class record or object
// tag before it. The parameter is not const because the same Serialize also loads.
ByteString Store(CObject& object) {
  CMemFile file;
  CArchive archive(&file, CArchive::store);
  object.Serialize(archive);
  // The archive buffers what is written to it; without the flush the file's data and length read
  // on the next line could lack the last bytes.
  archive.Flush();
  return ByteString(file.GetData(), file.GetData() + file.GetLength());
}

// Loads `bytes` into `object` and expects every byte to have been read.
void Load(CObject& object, const ByteString& bytes) {
  // An exception from Serialize passes through to the test, so this helper is for input that must
  // load; failing input is run through RaisedException instead.
  CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
  CArchive archive(&file, CArchive::load);
  object.Serialize(archive);
  // Catches a loader that reads too little, for instance one that skips a field of a newer
  // version, even if the values checked afterwards happen to be right.
  EXPECT_TRUE(archive.IsAtEnd()) << "bytes left over";
}

// Expects the file exception the element operations raise for every failure, and
// releases it.
void ExpectInvalidFile(CException* exception) {
  ASSERT_NE(exception, nullptr) << "no exception";
  ASSERT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CFileException)))
      << exception->GetRuntimeClass()->m_lpszClassName;
  // The kind check above must come first, as the static cast itself verifies nothing.
  CFileException* file = static_cast<CFileException*>(exception);
  EXPECT_EQ(file->m_cause, CFileException::invalidFile);
  EXPECT_EQ(file->m_lOsError, -1);
  EXPECT_TRUE(file->m_strFileName.IsEmpty());
  exception->Delete();
}

// Counterpart of ExpectInvalidFile for failures outside the element operations. The cause is a
// parameter because the tests expect both endOfFile and genericException.
void ExpectArchiveException(CException* exception, int cause) {
  ASSERT_NE(exception, nullptr) << "no exception";
  ASSERT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CArchiveException)))
      << exception->GetRuntimeClass()->m_lpszClassName;
  EXPECT_EQ(static_cast<CArchiveException*>(exception)->m_cause, cause);
  exception->Delete();
}

// The cast is unchecked: the caller must know that the element exists and is a CRawDataValues.
// Tests therefore assert the size of the set first.
const CRawDataValues& ValueAt(const CRawData& rawData, int index) {
  return *static_cast<const CRawDataValues*>(rawData.Values.GetAt(index));
}

// The one-value sample set of the fixtures: key 42, time 1.5, AddValue(1, 500, 2006, 300).
void FillOneValue(CRawData& rawData) {
  rawData.ChannelKey = 42;
  rawData.Time = 1.5;
  rawData.AddValue(1, 500, 2006, 300.0);
}

// 4 + 4 + 8 + 4 = 20 bytes. The same 20 bytes head every stored sample set, with the value count
// as their last four.
const ByteString EmptyRawDataBytes = {
    0x01, 0x00, 0x00, 0x00,                          // version 1
    0x2A, 0x00, 0x00, 0x00,                          // ChannelKey 42
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // Time 1.5
    0x00, 0x00, 0x00, 0x00,                          // no values
};

// The header takes offsets 0 to 19, the class record 20 to 37 and the element's data 38 to 67: 20
// + 18 + 30 = 68 bytes.
const ByteString OneValueRawDataBytes = {
    0x01, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00,  // version 1, ChannelKey 42
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // Time 1.5
    0x01, 0x00, 0x00, 0x00,                          // one value
    0x01, 0x00, 0x0E, 0x00,                          // schema 1, a 14-character name
    'C',  'R',  'a',  'w',  'D',  'a',  't',  'a',  'V',
    'a',  'l',  'u',  'e',  's',  0x03, 0x00, 0x00, 0x00,  // version 3
    0x01, 0x00, 0x00, 0x00,                                // DeviceNumber 1
    0xF4, 0x01, 0x00, 0x00,                                // RequestCode 500
    0xD6, 0x07, 0x00, 0x00,                                // ChannelNumber 2006
    0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x72, 0x40,        // Value 300.0
    0x00,                                                  // Text1 empty
    0x00, 0x00, 0x00, 0x00,                                // Number1 0
    0x00,                                                  // Text2 empty
};

// The classes must be findable by name, as they are once the module has loaded.
class DataObjectArchive : public testing::Test {
 protected:
  // Runs once, before the first test of the suite.
  static void SetUpTestSuite() {
    LoadDataObjectSupport();
    // These two classes belong to the test and are registered here by hand. Unregistered, they
    // would fail as unknown names and the missing or empty creator would never be reached.
    AfxClassInit(RUNTIME_CLASS(CUncreatable));
    AfxClassInit(RUNTIME_CLASS(CMakesNothing));
  }
};

// Storing and loading are each checked against the same hand-written bytes, so a mistake made
// alike in both directions cannot cancel out.
TEST_F(DataObjectArchive, EmptyRawDataIsTwentyBytes) {
  CRawData rawData;
  rawData.ChannelKey = 42;
  rawData.Time = 1.5;
  EXPECT_EQ(Store(rawData), EmptyRawDataBytes);

  CRawData loaded;
  Load(loaded, EmptyRawDataBytes);
  EXPECT_EQ(loaded.ChannelKey, 42);
  EXPECT_EQ(loaded.Time, 1.5);
  EXPECT_EQ(loaded.Values.GetSize(), 0);
}

TEST_F(DataObjectArchive, OneValueIsSixtyEightBytesAndLoadsBack) {
  CRawData rawData;
  FillOneValue(rawData);
  const ByteString stored = Store(rawData);
  EXPECT_EQ(stored.size(), 68u);
  EXPECT_EQ(stored, OneValueRawDataBytes);

  CRawData loaded;
  Load(loaded, OneValueRawDataBytes);
  EXPECT_EQ(loaded.ChannelKey, 42);
  EXPECT_EQ(loaded.Time, 1.5);
  ASSERT_EQ(loaded.Values.GetSize(), 1);
  const CRawDataValues& value = ValueAt(loaded, 0);
  EXPECT_EQ(value.GetRuntimeClass(), RUNTIME_CLASS(CRawDataValues));
  EXPECT_EQ(value.DeviceNumber, 1);
  EXPECT_EQ(value.RequestCode, 500);
  EXPECT_EQ(value.ChannelNumber, 2006);
  EXPECT_EQ(value.Value, 300.0);
  // The bytes hold no Tag; a loaded value has 8 without reading it.
  EXPECT_EQ(value.Tag, 8);
  EXPECT_EQ(value.Number1, 0);
  EXPECT_TRUE(value.Text1.IsEmpty());
  EXPECT_TRUE(value.Text2.IsEmpty());
}

// Two elements of one class repeat the record in full. This differs from objects written with the
// archive's own operator, where a second object refers back to its class by index.
TEST_F(DataObjectArchive, EveryValueCarriesTheFullClassRecord) {
  CRawData rawData;
  rawData.ChannelKey = 7;
  rawData.Time = -0.25;
  rawData.AddValue(2, 300, 1001, 1.5);
  rawData.AddValue(3, 500, 4002, -0.25);
  CRawDataValues* second = static_cast<CRawDataValues*>(rawData.Values.GetAt(1));
  // Only the second value gets texts and a number, so the two elements differ in every field and
  // in length; a loader that lost its place after the first would misread the second.
  second->Text1 = "T1";
  second->Number1 = -2;
  second->Text2 = "second";

  const ByteString expected = Bytes()
                                  .Dwords({1, 7})
                                  .Double(MinusQuarter)
                                  .Dword(2)
                                  .Record("CRawDataValues")
                                  .Dwords({3, 2, 300, 1001})
                                  .Double(OneAndAHalf)
                                  .Text("")
                                  .Dword(0)
                                  .Text("")
                                  .Record("CRawDataValues")
                                  .Dwords({3, 3, 500, 4002})
                                  .Double(MinusQuarter)
                                  .Text("T1")
                                  .Dword(0xFFFFFFFE)
                                  .Text("second");
  EXPECT_EQ(Store(rawData), expected);

  CRawData loaded;
  Load(loaded, expected);
  ASSERT_EQ(loaded.Values.GetSize(), 2);
  EXPECT_EQ(ValueAt(loaded, 0).ChannelNumber, 1001);
  EXPECT_EQ(ValueAt(loaded, 1).Text1, "T1");
  EXPECT_EQ(ValueAt(loaded, 1).Number1, -2);
  EXPECT_EQ(ValueAt(loaded, 1).Text2, "second");
  EXPECT_EQ(ValueAt(loaded, 1).Value, -0.25);
}

// A version decides how much follows the four fixed items: below 2 nothing, 2 a text and a number,
// and above 2 a second text as well. Load also checks that the tail is consumed to its end.
TEST_F(DataObjectArchive, OlderValueVersionsLoadWhatTheyHold) {
  const struct {
    unsigned int version;
    ByteString tail;  // what follows the four fixed items
    const char* text1;
    int number1;
    const char* text2;
  } cases[] = {
      {1, {}, "", 0, ""},
      {2, Bytes().Text("first").Dword(77), "first", 77, ""},
      {3, Bytes().Text("first").Dword(77).Text("second"), "first", 77, "second"},
      {0, {}, "", 0, ""},  // below 2 reads as version 1
      // Versions compare unsigned: with bit 31 set a version is above 2, not negative.
      {0x80000000, Bytes().Text("first").Dword(77).Text("second"), "first", 77, "second"},
      {0xFFFFFFFF, Bytes().Text("first").Dword(77).Text("second"), "first", 77, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    CRawDataValues value;
    value.Number1 = 5;  // a version 1 element sets Number1 to 0
    Load(value, Bytes().Dwords({c.version, 9, 300, 2010}).Double(ThreeHundred).Append(c.tail));
    EXPECT_EQ(value.DeviceNumber, 9);
    EXPECT_EQ(value.RequestCode, 300);
    EXPECT_EQ(value.ChannelNumber, 2010);
    EXPECT_EQ(value.Value, 300.0);
    EXPECT_EQ(value.Text1, c.text1);
    EXPECT_EQ(value.Number1, c.number1);
    EXPECT_EQ(value.Text2, c.text2);
    EXPECT_EQ(value.Tag, 8);
  }
}

TEST_F(DataObjectArchive, SpectrumStoresVersionThreeAndLoadsBack) {
  CSpectrumData spectrum;
  spectrum.Int1 = 1;
  spectrum.Int2 = -2;
  spectrum.Int3 = 3;
  spectrum.IoType = 9;
  spectrum.Real1 = 300.0;
  spectrum.SpectrumText = "peak";
  spectrum.Elements.Add(1.5f);   // 0x3FC00000
  spectrum.Elements.Add(-2.0f);  // 0xC0000000
  // After the version come Int1 and Int2, then Real1, then Int3, the element count 2 and IoType.
  // The count therefore stands before IoType and the text, while the elements it counts come last.
  const ByteString expected = Bytes()
                                  .Dwords({3, 1, 0xFFFFFFFE})
                                  .Double(ThreeHundred)
                                  .Dwords({3, 2, 9})
                                  .Text("peak")
                                  .Dwords({0x3FC00000, 0xC0000000});
  EXPECT_EQ(Store(spectrum), expected);

  CSpectrumData loaded;
  Load(loaded, expected);
  EXPECT_EQ(loaded.Int1, 1);
  EXPECT_EQ(loaded.Int2, -2);
  EXPECT_EQ(loaded.Int3, 3);
  EXPECT_EQ(loaded.IoType, 9);
  EXPECT_EQ(loaded.Real1, 300.0);
  EXPECT_EQ(loaded.SpectrumText, "peak");
  ASSERT_EQ(loaded.Elements.GetSize(), 2);
  EXPECT_EQ(loaded.Elements[0], 1.5f);
  EXPECT_EQ(loaded.Elements[1], -2.0f);
}

TEST_F(DataObjectArchive, OlderSpectrumVersionsLoadWhatTheyHold) {
  const struct {
    unsigned int version;
    ByteString afterCount;
    int ioType;
    const char* text;
  } cases[] = {
      {1, {}, 7, ""},                // no IoType: 7
      {2, Bytes().Dword(4), 4, ""},  // IoType, no text
      {3, Bytes().Dword(4).Text("label"), 4, "label"},
      // Versions compare unsigned: with bit 31 set a version is above 2, not negative.
      {0x80000000, Bytes().Dword(4).Text("label"), 4, "label"},
      {0xFFFFFFFF, Bytes().Dword(4).Text("label"), 4, "label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    CSpectrumData spectrum;
    // Neither 7 nor 4, so the loaded result cannot come from what the object held before: version
    // 1 has no IoType in its bytes and must still set 7.
    spectrum.IoType = 0;
    // Nine elements held and one in the bytes: loading must replace the old contents, not append
    // to them or leave a rest.
    spectrum.Elements.SetSize(9);
    Load(spectrum, Bytes()
                       .Dwords({c.version, 11, 12})
                       .Double(OneAndAHalf)
                       .Dwords({13, 1})
                       .Append(c.afterCount)
                       .Dword(0x01020304));
    EXPECT_EQ(spectrum.Int1, 11);
    EXPECT_EQ(spectrum.Int2, 12);
    EXPECT_EQ(spectrum.Real1, 1.5);
    EXPECT_EQ(spectrum.Int3, 13);
    EXPECT_EQ(spectrum.IoType, c.ioType);
    EXPECT_EQ(spectrum.SpectrumText, c.text);
    ASSERT_EQ(spectrum.Elements.GetSize(), 1);
    // Comparing the bits and not a float shows that the four bytes arrive unchanged. The copy
    // through memcpy reads them without accessing a float through an integer pointer.
    std::uint32_t bits;
    std::memcpy(&bits, spectrum.Elements.GetData(), 4);
    EXPECT_EQ(bits, 0x01020304u);
  }
}

TEST_F(DataObjectArchive, StreamStoresItsFieldsInArchiveOrder) {
  CStreamData stream;
  // The pointers list the fields by number, and each gets its own value from 1 to 8, so that two
  // swapped fields show both in the bytes and after loading.
  int* const fields[] = {&stream.Int1, &stream.Int2, &stream.Int3, &stream.Int4,
                         &stream.Int5, &stream.Int6, &stream.Int7, &stream.Int8};
  for (int i = 0; i < 8; ++i) *fields[i] = i + 1;
  stream.Elements.Add(1.5f);
  // The fourth field comes second, the seventh before the sixth.
  const ByteString expected = Bytes().Dwords({1, 1, 4, 2, 3, 5, 7, 6, 8, 1, 0x3FC00000});
  EXPECT_EQ(Store(stream), expected);

  CStreamData loaded;
  Load(loaded, expected);
  const int* const loadedFields[] = {&loaded.Int1, &loaded.Int2, &loaded.Int3, &loaded.Int4,
                                     &loaded.Int5, &loaded.Int6, &loaded.Int7, &loaded.Int8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*loadedFields[i], i + 1) << "Int" << i + 1;
  ASSERT_EQ(loaded.Elements.GetSize(), 1);
  EXPECT_EQ(loaded.Elements[0], 1.5f);
}

TEST_F(DataObjectArchive, ImageStoresItsPixelsWithoutCountAndLoadsBack) {
  CImageData image;
  image.Int1 = 1;
  image.Int2 = 2;
  image.Int3 = 3;
  image.IoType = 10;
  image.Dim1 = 2;
  image.Dim2 = 1;
  image.Real1 = -0.25;
  image.Elements.Add(0xAABBCCDDu);
  image.Elements.Add(7u);
  // Version 1, Int1 1, Int2 2, Real1, Int3 3, then Dim1 2, Dim2 1 and IoType 10. No count precedes
  // the pixels: 2 x 1 says that two follow.
  const ByteString expected =
      Bytes().Dwords({1, 1, 2}).Double(MinusQuarter).Dwords({3, 2, 1, 10, 0xAABBCCDD, 7});
  EXPECT_EQ(Store(image), expected);

  CImageData loaded;
  Load(loaded, expected);
  EXPECT_EQ(loaded.Int1, 1);
  EXPECT_EQ(loaded.Int2, 2);
  EXPECT_EQ(loaded.Int3, 3);
  EXPECT_EQ(loaded.IoType, 10);
  EXPECT_EQ(loaded.Dim1, 2);
  EXPECT_EQ(loaded.Dim2, 1);
  EXPECT_EQ(loaded.Real1, -0.25);
  ASSERT_EQ(loaded.Elements.GetSize(), 2);
  EXPECT_EQ(loaded.Elements[0], 0xAABBCCDDu);
  EXPECT_EQ(loaded.Elements[1], 7u);
}

TEST_F(DataObjectArchive, ImageLoadsDim1TimesDim2PixelsWhateverItHeld) {
  ByteString bytes = Bytes().Dwords({1, 0, 0}).Double(0).Dwords({0, 3, 4, 10});
  // Each pass rebuilds the bytes with one pixel more. The pixels are 0, 3, 6 up to 33, all
  // different, so a shifted or repeated pixel would be noticed.
  for (unsigned int pixel = 0; pixel < 12; ++pixel) bytes = Bytes().Append(bytes).Dword(pixel * 3);
  ASSERT_EQ(bytes.size(), 36u + 48u);
  // Empty, fewer than needed, exactly the 12 needed and more: the array must be able to grow, stay
  // or shrink.
  for (int held : {0, 5, 12, 100}) {
    SCOPED_TRACE(held);
    CImageData image;
    image.Elements.SetSize(held);
    Load(image, bytes);  // also expects the 48 pixel bytes consumed, and no more
    ASSERT_EQ(image.Elements.GetSize(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image.Elements[i], static_cast<ImagePixel>(i * 3));
  }
}

// Since no count is stored, a loader would read a wrong number of pixels if the array disagreed
// with the dimensions. One pixel too few and one too many are both refused. 65536 x 65536 with no
// pixels would match if the product were taken in 32 bits, where it wraps to 0, and -1 x 2 is
// negative.
TEST_F(DataObjectArchive, ImageWhosePixelsDoNotMatchItsDimensionsIsNotStored) {
  const struct {
    int dim1, dim2, pixels;
  } cases[] = {{3, 4, 11}, {3, 4, 13}, {0, 5, 1}, {65536, 65536, 0}, {-1, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dim1 << " x " << c.dim2 << ", " << c.pixels);
    CImageData image;
    image.Dim1 = c.dim1;
    image.Dim2 = c.dim2;
    image.Elements.SetSize(c.pixels);
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    // Storing a mismatched image raises the archive exception with the generic cause; refused
    // counts on loading raise the invalid file instead.
    ExpectArchiveException(RaisedException([&] { image.Serialize(archive); }),
                           CArchiveException::genericException);
    EXPECT_EQ(file.GetLength(), 0u) << "nothing of the image is written";
  }
}

// Element counts that no archive can back are refused before anything is allocated,
// also before the text of a spectrum that follows its count.
TEST_F(DataObjectArchive, ImpossibleElementCountsAreRefusedAsInvalidFiles) {
  const ByteString spectrumHead =
      Bytes().Dwords({3, 0, 0}).Double(0).Dword(0);  // the count follows
  // The version and the eight fields of a stream; its element count comes next.
  const ByteString streamHead = Bytes().Dwords({1, 0, 0, 0, 0, 0, 0, 0, 0});
  // Version, Int1, Int2, Real1 and Int3; the two dimensions and IoType come next, and the
  // dimensions take the place of a count.
  const ByteString imageHead = Bytes().Dwords({1, 0, 0}).Double(0).Dword(0);
  struct Case {
    const char* label;
    CRuntimeClass* record;
    ByteString bytes;
  };
  // Elements and pixels take four bytes each, so 2^30 of them need 2^32 bytes, one more than a
  // 32-bit size can express. 32768 x 32768 is exactly 2^30 pixels, although each dimension alone
  // looks harmless.
  const Case cases[] = {
      {"spectrum count -1", RUNTIME_CLASS(CSpectrumData),
       Bytes().Append(spectrumHead).Dwords({0xFFFFFFFF, 7}).Text("spectrum label")},
      {"spectrum count 2^30", RUNTIME_CLASS(CSpectrumData),
       Bytes().Append(spectrumHead).Dwords({0x40000000, 7}).Text("spectrum label")},
      {"stream count -5", RUNTIME_CLASS(CStreamData), Bytes().Append(streamHead).Dword(0xFFFFFFFB)},
      {"stream count 2^31-1", RUNTIME_CLASS(CStreamData),
       Bytes().Append(streamHead).Dword(0x7FFFFFFF)},
      {"image -3 x 4", RUNTIME_CLASS(CImageData),
       Bytes().Append(imageHead).Dwords({0xFFFFFFFD, 4, 10})},
      // 2^16 x 2^16 wraps to 0 in 32 bits; the real count does not fit.
      {"image 65536 x 65536", RUNTIME_CLASS(CImageData),
       Bytes().Append(imageHead).Dwords({0x10000, 0x10000, 10})},
      {"image 32768 x 32768", RUNTIME_CLASS(CImageData),
       Bytes().Append(imageHead).Dwords({0x8000, 0x8000, 10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Created before the watch starts, so that the object itself is not counted in the zero
    // allocations expected below.
    CObject* object = c.record->CreateObject();
    AllocationWatch watch;
    CMemFile file(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
    CArchive archive(&file, CArchive::load);
    ExpectInvalidFile(RaisedException([&] { object->Serialize(archive); }));
    EXPECT_EQ(watch.Made(), 0);
    delete object;
  }
}

// One element below the refused 2^30, this count passes the range check: (2^30 - 1) x 4 still fits
// in 32 bits. The load then runs out of data, so the exception is the archive's end of file and
// not the invalid file.
TEST_F(DataObjectArchive, ACountTheStreamCannotBackEndsAtTheEndOfTheStream) {
  // 2^30 - 1 elements would be 4 GB; the stream holds two of them.
  const ByteString bytes = Bytes().Dwords({1, 0, 0, 0, 0, 0, 0, 0, 0, 0x3FFFFFFF, 1, 2});
  AllocationWatch watch;
  {
    CStreamData stream;
    CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    ExpectArchiveException(RaisedException([&] { stream.Serialize(archive); }),
                           CArchiveException::endOfFile);
    // At four bytes each, 65536 elements are 256 KB. The array must not be given room for the
    // claimed count before the data is there.
    EXPECT_LE(stream.Elements.GetCapacity(), 64 * 1024);
  }
  // Read after the inner block, when the stream and its elements are gone; whatever is still held
  // then would be a leak. The other tests that check Held use the same block.
  EXPECT_EQ(watch.Held(), 0);
}

TEST_F(DataObjectArchive, LoadingIntoASetThatHoldsValuesDeletesThemFirst) {
  AllocationWatch watch;
  {
    CRawData rawData;
    rawData.AddValue(5, 300, 1005, 5.0);
    rawData.AddValue(6, 300, 1006, 6.0);
    rawData.AddValue(7, 300, 1007, 7.0);
    // The three values added above must be deleted by the load. If the array were merely emptied
    // they would still be held at the end.
    Load(rawData, OneValueRawDataBytes);
    ASSERT_EQ(rawData.Values.GetSize(), 1);
    EXPECT_EQ(ValueAt(rawData, 0).DeviceNumber, 1);
  }
  EXPECT_EQ(watch.Held(), 0);
}

// Two good values, then a third whose class is `className`, then a fourth good one.
ByteString FourValuesWithThird(const char* className) {
  // The element's data without its class record, equal to the last 30 bytes of
  // OneValueRawDataBytes. Putting it after any class name leaves the name as the only difference.
  const ByteString value =
      Bytes().Dwords({3, 1, 500, 2006}).Double(ThreeHundred).Text("").Dword(0).Text("");
  return Bytes()
      .Dwords({1, 42})
      .Double(OneAndAHalf)
      .Dword(4)
      .Record("CRawDataValues")
      .Append(value)
      .Record("CRawDataValues")
      .Append(value)
      .Record(className)
      .Append(value)
      .Record("CRawDataValues")
      .Append(value);
}

// Covers among others an unregistered name, a class without a creator and a creator that returns
// null. "CRawDataV" is a mere beginning of "CRawDataValues", so names must match in full.
TEST_F(DataObjectArchive, AnElementThatCannotBeMadeKeepsTheValuesBeforeIt) {
  for (const char* className :
       {"CNoSuchClass", "CTreeItem", "CUncreatable", "CMakesNothing", "CRawDataV"}) {
    SCOPED_TRACE(className);
    AllocationWatch watch;
    {
      CRawData rawData;
      const ByteString bytes = FourValuesWithThird(className);
      CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
      CArchive archive(&file, CArchive::load);
      ExpectInvalidFile(RaisedException([&] { rawData.Serialize(archive); }));
      EXPECT_EQ(rawData.ChannelKey, 42);
      // The third element fails, so the two before it stay and the fourth is never appended,
      // although its bytes are good.
      ASSERT_EQ(rawData.Values.GetSize(), 2);
      EXPECT_EQ(ValueAt(rawData, 1).ChannelNumber, 2006);
    }
    EXPECT_EQ(watch.Held(), 0);
  }
}

// A sample set does not insist on CRawDataValues. Code that walks the values must check the class
// before casting, as the assertion on the run-time class does here.
TEST_F(DataObjectArchive, AnyRegisteredCreatableClassIsAcceptedAsAnElement) {
  CSpectrumData spectrum;
  spectrum.Elements.Add(1.0f);
  const ByteString bytes = Bytes()
                               .Dwords({1, 3})
                               .Double(OneAndAHalf)
                               .Dword(1)
                               .Record("CSpectrumData")
                               .Append(Store(spectrum));
  CRawData rawData;
  Load(rawData, bytes);
  ASSERT_EQ(rawData.Values.GetSize(), 1);
  ASSERT_EQ(rawData.Values.GetAt(0)->GetRuntimeClass(), RUNTIME_CLASS(CSpectrumData));
  EXPECT_EQ(static_cast<CSpectrumData*>(rawData.Values.GetAt(0))->Elements[0], 1.0f);
  // The class record is written from the element's run-time class, so the set gives back the same
  // bytes.
  EXPECT_EQ(Store(rawData), bytes);
}

// A sample set nested `depth` sets deep: each holds the next as its one element.
ByteString NestedRawData(int depth) {
  // Each level writes its number as ChannelKey, and the innermost set has the key `depth` and no
  // values. A depth of 2 gives three sets with keys 0, 1 and 2.
  Bytes bytes;
  for (int level = 0; level < depth; ++level)
    bytes.Dwords({1, static_cast<std::uint32_t>(level)})
        .Double(OneAndAHalf)
        .Dword(1)
        .Record("CRawData");
  return bytes.Dwords({1, static_cast<std::uint32_t>(depth)}).Double(OneAndAHalf).Dword(0);
}

TEST_F(DataObjectArchive, NestingIsBounded) {
  AllocationWatch watch;
  {
    CRawData deepest;
    // The outermost set is serialized directly and is no element, so a depth of 32 means 33 sets,
    // of which 32 are loaded as elements. That is the deepest accepted input.
    Load(deepest, NestedRawData(MaxObjectNesting));
    const CRawData* inner = &deepest;
    for (int level = 0; level < MaxObjectNesting; ++level) {
      ASSERT_EQ(inner->Values.GetSize(), 1);
      inner = static_cast<const CRawData*>(inner->Values.GetAt(0));
    }
    // The key equals the number of steps taken, which shows that the walk has reached the
    // innermost set.
    EXPECT_EQ(inner->ChannelKey, MaxObjectNesting);
    EXPECT_EQ(inner->Values.GetSize(), 0);

    CRawData tooDeep;
    const ByteString bytes = NestedRawData(MaxObjectNesting + 1);
    CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    ExpectInvalidFile(RaisedException([&] { tooDeep.Serialize(archive); }));
    // The refusal arises at the innermost element and passes outwards through every level. Each
    // enclosing element thereby fails too and is deleted, so the outermost set receives nothing.
    EXPECT_EQ(tooDeep.Values.GetSize(), 0);
    // The archive's nesting counter must return to 0 when an exception leaves, not only after a
    // complete load.
    EXPECT_EQ(archive.NestingDepth(), 0);
  }
  EXPECT_EQ(watch.Held(), 0);
}

// An element has no stored form for null. The archive's own operator does, as the round trip of
// top-level objects shows.
TEST_F(DataObjectArchive, StoringANullElementIsRefused) {
  CRawData rawData;
  rawData.AddValue(1, 500, 2006, 300.0);
  rawData.Values.Add(nullptr);
  CMemFile file;
  CArchive archive(&file, CArchive::store);
  ExpectInvalidFile(RaisedException([&] { rawData.Serialize(archive); }));
}

// Fixtures for the sweeps below: one of each class, as the set that holds them.
ByteString EveryClassFixture() {
  CRawData rawData;
  FillOneValue(rawData);
  static_cast<CRawDataValues*>(rawData.Values.GetAt(0))->Text1 = "text";
  CSpectrumData* spectrum = new CSpectrumData;
  // Added to the set at once, which from then on owns and deletes the object; the fields are
  // filled in afterwards.
  rawData.Values.Add(spectrum);
  spectrum->SpectrumText = "spectrum";
  spectrum->Elements.SetSize(3);
  CStreamData* stream = new CStreamData;
  rawData.Values.Add(stream);
  stream->Elements.SetSize(2);
  CImageData* image = new CImageData;
  rawData.Values.Add(image);
  image->Dim1 = 2;
  image->Dim2 = 2;
  // Must equal 2 x 2, otherwise storing the image raises and there is no fixture.
  image->Elements.SetSize(4);
  rawData.AddValue(2, 300, 1002, 0.5);
  return Store(rawData);
}

TEST_F(DataObjectArchive, TruncationAtEveryByteRaisesAndLeaksNothing) {
  for (const ByteString& fixture : {OneValueRawDataBytes, EveryClassFixture()}) {
    // Starts with an empty file and stops one byte short of the whole, as the complete fixture
    // would load.
    for (std::size_t length = 0; length < fixture.size(); ++length) {
      SCOPED_TRACE(length);
      AllocationWatch watch;
      {
        CRawData rawData;
        CMemFile file(fixture.data(), static_cast<unsigned int>(length));
        CArchive archive(&file, CArchive::load);
        CException* exception = RaisedException([&] { rawData.Serialize(archive); });
        ASSERT_NE(exception, nullptr);
        // The header ends in the archive's end of file; an element in the invalid file.
        if (length < 20) {
          ExpectArchiveException(exception, CArchiveException::endOfFile);
        } else {
          ExpectInvalidFile(exception);
        }
      }
      EXPECT_EQ(watch.Held(), 0);
    }
  }
}

// The sample set's own fields allocate nothing, so every allocation of this load is made
// inside an element or by its append, and each failure must leave as the invalid file.
TEST_F(DataObjectArchive, OutOfMemoryAtEveryAllocationOfALoadLeaksNothing) {
  // Built before any failure is armed, so its own allocations cannot be hit.
  const ByteString fixture = EveryClassFixture();
  // The fixture's elements in stored order; those before a failure stay in the set.
  CRuntimeClass* const elementClasses[] = {
      RUNTIME_CLASS(CRawDataValues), RUNTIME_CLASS(CSpectrumData), RUNTIME_CLASS(CStreamData),
      RUNTIME_CLASS(CImageData), RUNTIME_CLASS(CRawDataValues)};
  bool loaded = false;
  // Lets the first allocation fail, then the second, and so on, until a load ends without reaching
  // the chosen one. With a load of 12 allocations the 13th pass would succeed and end the loop.
  for (long failing = 1; !loaded; ++failing) {
    SCOPED_TRACE(failing);
    ASSERT_LT(failing, 1000) << "the load never completed";
    AllocationWatch watch;
    {
      CRawData rawData;
      CMemFile file(fixture.data(), static_cast<unsigned int>(fixture.size()));
      CArchive archive(&file, CArchive::load);
      // Armed only after the set, file and archive exist, so the count begins with the load.
      AfxFailNthAllocation(failing);
      CException* exception = RaisedException([&] { rawData.Serialize(archive); });
      // Disarmed before anything else happens, since the checks below, such as Store, allocate
      // memory themselves.
      AfxFailNthAllocation(0);
      if (exception == nullptr) {
        loaded = true;
        // A load that got through must also be complete: storing it again has to give the whole
        // fixture.
        EXPECT_EQ(Store(rawData), fixture);
      } else {
        ExpectInvalidFile(exception);
        EXPECT_EQ(rawData.ChannelKey, 42);
        // Fewer than all five, because the element being loaded or appended when the allocation
        // failed is not kept.
        ASSERT_LT(rawData.Values.GetSize(), 5);
        for (int i = 0; i < rawData.Values.GetSize(); ++i)
          EXPECT_EQ(rawData.Values.GetAt(i)->GetRuntimeClass(), elementClasses[i]) << i;
      }
    }
    EXPECT_EQ(watch.Held(), 0);
  }
}

TEST_F(DataObjectArchive, TopLevelObjectsRoundTripByClassName) {
  CRawData first;
  FillOneValue(first);
  CSpectrumData spectrum;
  spectrum.Elements.Add(2.5f);
  CRawData second;
  second.ChannelKey = 43;
  CImageData image;

  CMemFile file;
  {
    CArchive archive(&file, CArchive::store);
    // The null is given a type so that it is written as an object pointer. It takes a two-byte tag
    // and must come back as null in third place.
    archive << &first << &spectrum << static_cast<CObject*>(nullptr) << &second << &image;
    archive.Flush();
  }
  // The first sample set introduces its class; the second refers to it by index 1.
  const unsigned char* bytes = file.GetData();
  // The tag 0xFFFF announces a class not yet seen in this archive; its class record follows.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  // Tag 2, class record 2 + 2 + 8 = 12 and 68 bytes of data for the first set; tag 2, record 2 + 2
  // + 13 = 17 and 37 bytes for the spectrum; 2 for the null. The second set therefore begins at
  // offset 140.
  const std::size_t secondAt = 2 + 12 + OneValueRawDataBytes.size() + 2 + 17 + 37 + 2;
  ASSERT_GT(file.GetLength(), secondAt + 2);
  // The two bytes form 0x8001: the high bit marks a reference to a known class, and the rest is
  // its index, 1.
  EXPECT_EQ(bytes[secondAt], 0x01);
  EXPECT_EQ(bytes[secondAt + 1], 0x80);

  AllocationWatch watch;
  // Storing has left the file's position at the end; loading has to start from the first byte.
  file.SeekToBegin();
  CObject* objects[5] = {};
  {
    CArchive archive(&file, CArchive::load);
    for (CObject*& object : objects) archive >> object;
    EXPECT_TRUE(archive.IsAtEnd());
  }
  ASSERT_NE(objects[0], nullptr);
  ASSERT_EQ(objects[0]->GetRuntimeClass(), RUNTIME_CLASS(CRawData));
  // Stored through Serialize, the loaded object gives its 68 bytes without the tag and record that
  // preceded them in the file.
  EXPECT_EQ(Store(*objects[0]), OneValueRawDataBytes);
  ASSERT_NE(objects[1], nullptr);
  ASSERT_EQ(objects[1]->GetRuntimeClass(), RUNTIME_CLASS(CSpectrumData));
  EXPECT_EQ(static_cast<CSpectrumData*>(objects[1])->Elements[0], 2.5f);
  EXPECT_EQ(objects[2], nullptr);
  ASSERT_NE(objects[3], nullptr);
  ASSERT_EQ(objects[3]->GetRuntimeClass(), RUNTIME_CLASS(CRawData));
  EXPECT_EQ(static_cast<CRawData*>(objects[3])->ChannelKey, 43);
  ASSERT_NE(objects[4], nullptr);
  EXPECT_EQ(objects[4]->GetRuntimeClass(), RUNTIME_CLASS(CImageData));
  // The loaded objects belong to the caller. Deleting the null among them does nothing.
  for (CObject* object : objects) delete object;
  EXPECT_EQ(watch.Held(), 0);
}

}  // namespace
