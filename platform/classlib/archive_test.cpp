/*
 * Checks the archive's byte format, its error reports and the streams beneath it. The format tests
 * store through a lambda into a memory file, compare the result with bytes written out by hand,
 * and mostly load the same bytes again through a second archive. The failure tests run one
 * operation inside RaisedException and inspect the exception it hands back, which the test must
 * then delete. The test classes are set up once for the suite, because loading finds a class by
 * the name in the stream. Memory and disk tests at the end work on the files more directly.
 */
#include "platform/classlib/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/object.h"
#include "platform/classlib/raised_exception.h"

// Two archivable classes for the object framing, one that cannot be created by name, one
// whose creator makes nothing, and one that cannot be archived.
class CArchiveTestPoint : public CObject {
  DECLARE_SERIAL(CArchiveTestPoint)
 public:
  // Both branches must name the same fields in the same order, because nothing in the stream marks
  // where a field starts. X 5 and Label "a" become 05 00 00 00 01 61: four bytes, a length byte
  // and the character.
  void Serialize(CArchive& archive) override {
    if (archive.IsStoring()) {
      archive << X << Label;
    } else {
      archive >> X >> Label;
    }
  }
  int X = 0;
  CString Label;
};
// The schema number written to a class record is 1; the flag combined with it here does not show
// up in the bytes or in the schema that loading reports.
IMPLEMENT_SERIAL(CArchiveTestPoint, CObject, VERSIONABLE_SCHEMA | 1)

class CArchiveTestMark : public CObject {
  DECLARE_SERIAL(CArchiveTestMark)
 public:
  void Serialize(CArchive& archive) override {
    if (archive.IsStoring()) {
      archive << Code;
    } else {
      archive >> Code;
    }
  }
  unsigned short Code = 0;
};
// Schema 2 differs from the point's 1, so the framing test can tell that each class record carries
// its own class's number.
IMPLEMENT_SERIAL(CArchiveTestMark, CObject, 2)

class CArchiveTestUncreatable : public CObject {
  DECLARE_DYNAMIC(CArchiveTestUncreatable)
};
// The null last argument is the creator. A record naming this class therefore resolves to a class,
// yet loading an object of it must fail with badClass.
IMPLEMENT_RUNTIMECLASS(CArchiveTestUncreatable, RUNTIME_CLASS(CObject), 1, nullptr)

class CArchiveTestMakesNothing : public CObject {
  DECLARE_DYNAMIC(CArchiveTestMakesNothing)
 public:
  // Has the shape of a creator but returns null, so loading gets past the check for a missing
  // creator and must cope with a creation that yields no object.
  static CObject* MakeNothing() { return nullptr; }
};
IMPLEMENT_RUNTIMECLASS(CArchiveTestMakesNothing, RUNTIME_CLASS(CObject), VERSIONABLE_SCHEMA | 1,
                       &CArchiveTestMakesNothing::MakeNothing)

class CArchiveTestPlain : public CObject {
  DECLARE_DYNCREATE(CArchiveTestPlain)
};
IMPLEMENT_DYNCREATE(CArchiveTestPlain, CObject)

namespace {

using ByteString = std::vector<unsigned char>;

// Copies the bytes, so the result stays valid after the memory file is destroyed.
ByteString Contents(const CMemFile& file) {
  return ByteString(file.GetData(), file.GetData() + file.GetLength());
}

// Takes over the exception and deletes it once the checks pass, so a caller must not touch it
// afterwards. The class is tested before the cast, as m_cause is only meaningful on a
// CArchiveException. A failed ASSERT leaves this helper only, not the calling test.
void ExpectArchiveException(CException* exception, int cause) {
  ASSERT_NE(exception, nullptr) << "no exception";
  ASSERT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CArchiveException)))
      << exception->GetRuntimeClass()->m_lpszClassName;
  EXPECT_EQ(static_cast<CArchiveException*>(exception)->m_cause, cause);
  exception->Delete();
}

// Stores with `body` into a memory stream and gives the bytes written.
template <class Body>
ByteString Stored(Body body) {
  // The contents are taken while the archive is still open and without a Flush, so the tests built
  // on this count on stored bytes having reached the memory file by the time the body returns.
  CMemFile file;
  CArchive archive(&file, CArchive::store);
  body(archive);
  return Contents(file);
}

class Archive : public testing::Test {
 protected:
  // googletest calls this once, before the first test of the suite, so the classes are known by
  // name before a test loads a record that mentions them.
  static void SetUpTestSuite() {
    AfxClassInit(RUNTIME_CLASS(CArchiveTestPoint));
    AfxClassInit(RUNTIME_CLASS(CArchiveTestMark));
    AfxClassInit(RUNTIME_CLASS(CArchiveTestUncreatable));
    AfxClassInit(RUNTIME_CLASS(CArchiveTestMakesNothing));
    AfxClassInit(RUNTIME_CLASS(CArchiveTestPlain));
  }
};

TEST_F(Archive, NumbersAreLittleEndianBitPatterns) {
  // The casts select the operator for each width, and so the number of bytes: 1, 2, 2, 4, 4, 4 and
  // 8, which makes 25.
  const ByteString bytes = Stored([](CArchive& archive) {
    archive << static_cast<unsigned char>(0xAB) << static_cast<unsigned short>(0x1234)
            << static_cast<short>(-2) << 0x89ABCDEFu << -3 << 1.5f << 300.0;
  });
  // The short -2 is FFFE and is stored as FE FF; 1.5f is 3FC00000 and ends in C0 3F; 300.0 is
  // 4072C00000000000 and ends in C0 72 40.
  const ByteString expected = {0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xCD, 0xAB, 0x89,
                               0xFD, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0xC0, 0x72, 0x40};
  EXPECT_EQ(bytes, expected);

  CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
  CArchive archive(&file, CArchive::load);
  unsigned char byte = 0;
  unsigned short word = 0;
  short signedWord = 0;
  unsigned int dword = 0;
  int signedDword = 0;
  float single = 0;
  double real = 0;
  archive >> byte >> word >> signedWord >> dword >> signedDword >> single >> real;
  EXPECT_EQ(byte, 0xAB);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(signedWord, -2);
  EXPECT_EQ(dword, 0x89ABCDEFu);
  EXPECT_EQ(signedDword, -3);
  EXPECT_EQ(single, 1.5f);
  EXPECT_EQ(real, 300.0);
  // Being at the end shows that the reads consumed exactly as many bytes as the stores produced.
  EXPECT_TRUE(archive.IsAtEnd());
}

TEST_F(Archive, StringsCarryTheLengthPrefixOfTheirSize) {
  // The lengths sit on both sides of each switch of form. Up to 254 one byte is enough; 255 to
  // FFFD take FF and a word; from FFFE on, FF FF FF is followed by a dword. 200000 is 00030D40,
  // stored as 40 0D 03 00.
  const struct {
    int length;
    ByteString prefix;
  } cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {200000, {0xFF, 0xFF, 0xFF, 0x40, 0x0D, 0x03, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string characters(static_cast<std::size_t>(c.length), '\0');
    // Successive characters step by 7 modulo 256, so long strings run through every byte value,
    // zero included: i = 73 gives 512, whose low byte is 0. That is why the strings here are built
    // and compared with explicit lengths.
    for (int i = 0; i < c.length; ++i) characters[i] = static_cast<char>(i * 7 + 1);
    const CString text(characters.data(), c.length);
    const ByteString bytes = Stored([&](CArchive& archive) { archive << text; });
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_EQ(ByteString(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix);
    EXPECT_EQ(std::string(bytes.begin() + c.prefix.size(), bytes.end()), characters);

    CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    // Starts with text so that the case of length 0 proves the load replaces the old value instead
    // of leaving it.
    CString loaded = "previous";
    archive >> loaded;
    EXPECT_EQ(loaded.GetLength(), c.length);
    EXPECT_EQ(std::string(loaded.GetString(), loaded.GetLength()), characters);
    EXPECT_TRUE(archive.IsAtEnd());
  }
}

TEST_F(Archive, GbkTextAndZeroBytesPassUnchanged) {
  const char bytes[] = "\xC9\xE8\xB1\xB8\x00\xBA\xC5";  // GBK with a zero byte inside
  // The length is passed explicitly because the zero byte at position 4 would end a C string
  // early; the stored prefix must be 7, not 4.
  const CString text(bytes, 7);
  const ByteString stored = Stored([&](CArchive& archive) { archive << text; });
  const ByteString expected = {0x07, 0xC9, 0xE8, 0xB1, 0xB8, 0x00, 0xBA, 0xC5};
  EXPECT_EQ(stored, expected);
  CMemFile file(stored.data(), static_cast<unsigned int>(stored.size()));
  CArchive archive(&file, CArchive::load);
  CString loaded;
  archive >> loaded;
  EXPECT_EQ(loaded.GetLength(), 7);
  EXPECT_EQ(std::memcmp(loaded.GetString(), bytes, 7), 0);
}

TEST_F(Archive, MalformedOrUnbackedStringLengthsRaiseWithoutLeaking) {
  // The first two cases have no characters after the length, so genericException instead of
  // endOfFile shows the length itself is refused. FFFE as a word is a length the writer puts in
  // the dword form, and 80000000 is 2^31, one more than an int holds. The later lengths are valid,
  // but the stream ends too soon.
  const struct {
    const char* label;
    ByteString bytes;
    int cause;
  } cases[] = {
      {"word FFFE is never written", {0xFF, 0xFE, 0xFF}, CArchiveException::genericException},
      {"longer than a string can be",
       {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},
       CArchiveException::genericException},
      {"byte length, 2 of 3", {0x03, 'a', 'b'}, CArchiveException::endOfFile},
      {"word length, prefix cut", {0xFF, 0x00}, CArchiveException::endOfFile},
      {"dword length 2^31-1, 3 present",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'},
       CArchiveException::endOfFile},
      {"dword length 100000, 10 present",
       {0xFF, 0xFF, 0xFF, 0xA0, 0x86, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       CArchiveException::endOfFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CString loaded = "kept";
    // Started after "kept" is assigned, so that string's own buffer is not counted. The exception
    // is already deleted when Held is read, which leaves only what the failed load itself might
    // have kept.
    AllocationWatch watch;
    CMemFile file(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
    CArchive archive(&file, CArchive::load);
    ExpectArchiveException(RaisedException([&] { archive >> loaded; }), c.cause);
    // A failed load must not disturb the target: the old text stays, even where some characters
    // were present in the stream.
    EXPECT_EQ(loaded, "kept");
    EXPECT_EQ(watch.Held(), 0);
  }
}

TEST_F(Archive, ReadingPastTheEndRaisesEndOfFile) {
  // One byte is too short for every read in the table. For the string it is a complete length
  // prefix of 1, so there it is the character that is missing.
  const unsigned char bytes[] = {1};
  const struct {
    const char* label;
    void (*read)(CArchive&);
  } cases[] = {
      {"word",
       [](CArchive& a) {
         unsigned short v;
         a >> v;
       }},
      {"dword",
       [](CArchive& a) {
         unsigned int v;
         a >> v;
       }},
      {"int",
       [](CArchive& a) {
         int v;
         a >> v;
       }},
      {"float",
       [](CArchive& a) {
         float v;
         a >> v;
       }},
      {"double",
       [](CArchive& a) {
         double v;
         a >> v;
       }},
      {"bytes",
       [](CArchive& a) {
         unsigned char v[2];
         a.ReadExactly(v, 2);
       }},
      {"string",
       [](CArchive& a) {
         CString v;
         a >> v;
       }},
      {"object tag",
       [](CArchive& a) {
         CObject* o;
         a >> o;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CMemFile file(bytes, sizeof bytes);
    CArchive archive(&file, CArchive::load);
    ExpectArchiveException(RaisedException([&] { c.read(archive); }), CArchiveException::endOfFile);
  }
  CMemFile file(bytes, sizeof bytes);
  CArchive archive(&file, CArchive::load);
  unsigned char buffer[8];
  // Read differs from ReadExactly here: asked for 8 bytes with 1 left, it returns the count 1 and
  // raises nothing.
  EXPECT_EQ(archive.Read(buffer, 8), 1u) << "Read gives what there is";
  EXPECT_TRUE(archive.IsAtEnd());
}

TEST_F(Archive, AnArchiveRunsInOneDirection) {
  CMemFile loadFile;
  CArchive loading(&loadFile, CArchive::load);
  ExpectArchiveException(RaisedException([&] { loading << 1; }), CArchiveException::readOnly);
  ExpectArchiveException(RaisedException([&] { loading << CString("x"); }),
                         CArchiveException::readOnly);

  // The file is empty, so a read that reached it would report endOfFile; writeOnly shows the
  // direction is checked first.
  CMemFile storeFile;
  CArchive storing(&storeFile, CArchive::store);
  int value;
  ExpectArchiveException(RaisedException([&] { storing >> value; }), CArchiveException::writeOnly);
  CObject* object;
  ExpectArchiveException(RaisedException([&] { storing >> object; }), CArchiveException::writeOnly);
}

TEST_F(Archive, ClassRecordsAreSchemaNameLengthAndName) {
  const ByteString bytes =
      Stored([](CArchive& archive) { RUNTIME_CLASS(CArchiveTestPoint)->Store(archive); });
  // Schema 1 and name length 17 (0x11) as little-endian words; the name follows without a
  // terminating zero.
  ByteString expected = {0x01, 0x00, 0x11, 0x00};
  for (const char* c = "CArchiveTestPoint"; *c; ++c) expected.push_back(*c);
  EXPECT_EQ(bytes, expected);

  CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
  CArchive archive(&file, CArchive::load);
  unsigned int schema = 0;
  EXPECT_EQ(CRuntimeClass::Load(archive, &schema), RUNTIME_CLASS(CArchiveTestPoint));
  EXPECT_EQ(schema, 1u);
}

// An unresolvable name is not an error at this level: Load answers null, and it is the object load
// that turns this into badClass. The third name has length 0x12 = 18, the 16 characters of
// CArchiveTestMark plus a zero byte and 'x', so a comparison that stopped at the zero would
// wrongly match.
TEST_F(Archive, ClassRecordsThatNameNoRegisteredClassResolveToNull) {
  const struct {
    const char* label;
    ByteString bytes;
  } cases[] = {
      {"unknown", {0x01, 0x00, 0x04, 0x00, 'C', 'N', 'o', 'p'}},
      {"empty name", {0x01, 0x00, 0x00, 0x00}},
      {"registered name then a zero byte",
       {0x01, 0x00, 0x12, 0x00, 'C', 'A', 'r', 'c', 'h', 'i',  'v',
        'e',  'T',  'e',  's',  't', 'M', 'a', 'r', 'k', 0x00, 'x'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CMemFile file(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
    CArchive archive(&file, CArchive::load);
    // The schema pointer may be null when the caller has no use for the number.
    EXPECT_EQ(CRuntimeClass::Load(archive, nullptr), nullptr);
    EXPECT_TRUE(archive.IsAtEnd()) << "the whole record is read";
  }
}

TEST_F(Archive, MalformedClassRecordsRaise) {
  ByteString tooLong = {0x01, 0x00, 0x00, 0x01};  // a 256-byte name
  // The name is present in full, so the failure can only come from its length of 256 and not from
  // the end of the stream.
  tooLong.resize(4 + 256, 'A');
  const struct {
    const char* label;
    ByteString bytes;
    int cause;
  } cases[] = {
      {"name too long", tooLong, CArchiveException::badClass},
      {"cut in the name", {0x01, 0x00, 0x08, 0x00, 'C', 'R'}, CArchiveException::endOfFile},
      {"cut in the length", {0x01, 0x00, 0x08}, CArchiveException::endOfFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CMemFile file(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
    CArchive archive(&file, CArchive::load);
    ExpectArchiveException(RaisedException([&] { CRuntimeClass::Load(archive, nullptr); }),
                           c.cause);
  }
}

TEST_F(Archive, ObjectsAreFramedByNullNewClassAndClassIndexTags) {
  CArchiveTestPoint first;
  first.X = 5;
  first.Label = "a";
  CArchiveTestMark mark;
  mark.Code = 0x0102;
  CArchiveTestPoint second;
  second.X = -1;
  const ByteString bytes = Stored([&](CArchive& archive) {
    // The null needs the cast to select the object pointer operator. Storing mark twice shows that
    // a repeated pointer is written out again in full.
    archive << &first << static_cast<const CObject*>(nullptr) << &mark << &second << &mark;
  });
  // FFFF announces a class not yet seen in this archive and is followed by its class record.
  // Classes are numbered from 1 in order of appearance, and a later object of the same class
  // starts with 8000 plus that number: 8001 for the second point, 8002 for the second mark.
  ByteString expected = {0xFF, 0xFF, 0x01, 0x00, 0x11, 0x00};
  for (const char* c = "CArchiveTestPoint"; *c; ++c) expected.push_back(*c);
  expected.insert(expected.end(), {0x05, 0x00, 0x00, 0x00, 0x01, 'a'});  // X 5, Label "a"
  expected.insert(expected.end(), {0x00, 0x00});                         // null
  expected.insert(expected.end(), {0xFF, 0xFF, 0x02, 0x00, 0x10, 0x00});
  for (const char* c = "CArchiveTestMark"; *c; ++c) expected.push_back(*c);
  expected.insert(expected.end(), {0x02, 0x01});                                // Code
  expected.insert(expected.end(), {0x01, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});  // class 1
  expected.insert(expected.end(), {0x02, 0x80, 0x02, 0x01});                    // class 2
  EXPECT_EQ(bytes, expected);

  AllocationWatch watch;
  {
    // The inner scope ends the lives of the file, the archive and the vector before the allocation
    // count is read.
    CMemFile file(bytes.data(), static_cast<unsigned int>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    std::vector<CObject*> loaded;
    while (!archive.IsAtEnd()) {
      // A non-null starting value makes the null tag provable: a load that merely left the pointer
      // alone would fail the check on loaded[1].
      CObject* object = reinterpret_cast<CObject*>(&loaded);  // overwritten by every load
      archive >> object;
      loaded.push_back(object);
    }
    ASSERT_EQ(loaded.size(), 5u);
    ASSERT_TRUE(loaded[0] != nullptr && loaded[0]->IsKindOf(RUNTIME_CLASS(CArchiveTestPoint)));
    EXPECT_EQ(static_cast<CArchiveTestPoint*>(loaded[0])->X, 5);
    EXPECT_EQ(static_cast<CArchiveTestPoint*>(loaded[0])->Label, "a");
    EXPECT_EQ(loaded[1], nullptr);
    ASSERT_TRUE(loaded[2] != nullptr && loaded[2]->IsKindOf(RUNTIME_CLASS(CArchiveTestMark)));
    EXPECT_EQ(static_cast<CArchiveTestMark*>(loaded[2])->Code, 0x0102);
    ASSERT_TRUE(loaded[3] != nullptr && loaded[3]->IsKindOf(RUNTIME_CLASS(CArchiveTestPoint)));
    EXPECT_EQ(static_cast<CArchiveTestPoint*>(loaded[3])->X, -1);
    ASSERT_TRUE(loaded[4] != nullptr && loaded[4]->IsKindOf(RUNTIME_CLASS(CArchiveTestMark)));
    EXPECT_NE(loaded[4], loaded[2]) << "each stored pointer loads as its own object";
    // Loaded objects belong to the caller. Deleting the null entry does nothing.
    for (CObject* object : loaded) delete object;
  }
  EXPECT_EQ(watch.Held(), 0);
}

TEST_F(Archive, BadObjectFramesRaiseAndLeakNothing) {
  // Takes the head by value and returns the extended copy; the length word inside the head is not
  // computed, so it must be kept equal to the name's length by hand.
  auto withName = [](ByteString head, const char* name) {
    for (const char* c = name; *c; ++c) head.push_back(*c);
    return head;
  };
  ByteString pointThenBadIndex =
      withName({0xFF, 0xFF, 0x01, 0x00, 0x11, 0x00}, "CArchiveTestPoint");
  // Completes a valid point, X 0 and an empty label, then adds tag 8002 when only class 1 has been
  // introduced.
  pointThenBadIndex.insert(pointThenBadIndex.end(), {0, 0, 0, 0, 0, 0x02, 0x80});
  ByteString pointCut = withName({0xFF, 0xFF, 0x01, 0x00, 0x11, 0x00}, "CArchiveTestPoint");
  // The label claims 3 characters and has 1, so the failure comes inside Serialize, after the
  // object has been created. The allocation check then shows that the half-loaded object was
  // released.
  pointCut.insert(pointCut.end(), {5, 0, 0, 0, 0x03, 'a'});  // the label is cut
  const struct {
    const char* label;
    ByteString bytes;
    int objects;  // loaded before the failure
    int cause;
  } cases[] = {
      {"unknown class", withName({0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00}, "CNop"), 0,
       CArchiveException::badClass},
      {"class without creator",
       withName({0xFF, 0xFF, 0x01, 0x00, 0x17, 0x00}, "CArchiveTestUncreatable"), 0,
       CArchiveException::badClass},
      {"creator that makes nothing",
       withName({0xFF, 0xFF, 0x01, 0x00, 0x18, 0x00}, "CArchiveTestMakesNothing"), 0,
       CArchiveException::badClass},
      {"class index never introduced", {0x01, 0x80}, 0, CArchiveException::badIndex},
      {"class index 0", {0x00, 0x80}, 0, CArchiveException::badIndex},
      {"object reference tag", {0x01, 0x00}, 0, CArchiveException::badIndex},
      {"index past the classes", pointThenBadIndex, 1, CArchiveException::badIndex},
      {"object cut", pointCut, 0, CArchiveException::endOfFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AllocationWatch watch;
    {
      CMemFile file(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
      CArchive archive(&file, CArchive::load);
      // Loads the valid objects that precede the bad frame, so that the failing load below meets
      // an archive which already knows their classes.
      for (int i = 0; i < c.objects; ++i) {
        CObject* object = nullptr;
        archive >> object;
        delete object;
      }
      CObject* object = nullptr;
      ExpectArchiveException(RaisedException([&] { archive >> object; }), c.cause);
      // The target stays null on failure, so the caller has nothing to delete.
      EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(watch.Held(), 0);
  }
}

TEST_F(Archive, OnlyArchivableObjectsAreStored) {
  CArchiveTestPlain plain;
  CMemFile file;
  CArchive archive(&file, CArchive::store);
  ExpectArchiveException(RaisedException([&] { archive << &plain; }), CArchiveException::badClass);
  // The refusal comes before the first byte: no tag or class record is left in the stream.
  EXPECT_EQ(file.GetLength(), 0u);
}

TEST_F(Archive, AReadOnlyMemoryStreamRefusesWrites) {
  const unsigned char bytes[] = {1};
  // A memory file built over the caller's bytes can be read but not written; the refusal is a
  // CFileException, not an archive exception, since the stream is used directly.
  CMemFile file(bytes, sizeof bytes);
  CException* exception = RaisedException([&] { file.Write(bytes, 1); });
  ASSERT_NE(exception, nullptr);
  ASSERT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CFileException)));
  EXPECT_EQ(static_cast<CFileException*>(exception)->m_cause, CFileException::accessDenied);
  exception->Delete();
}

TEST_F(Archive, AMemoryStreamOutOfMemoryKeepsWhatItHeld) {
  CMemFile file;
  const std::string first(256, 'a');  // fills the first block exactly
  file.Write(first.data(), 256);
  // Makes the next allocation fail. With 256 bytes held, the one further byte needs new storage,
  // so the failure lands in this Write.
  AfxFailNthAllocation(1);
  CException* exception = RaisedException([&] { file.Write("b", 1); });
  // Switched off before the checks, because the repeated write below has to allocate.
  AfxFailNthAllocation(0);
  ASSERT_NE(exception, nullptr);
  EXPECT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CMemoryException)));
  exception->Delete();
  EXPECT_EQ(file.GetLength(), 256u);
  // The same write now succeeds, and the bytes at 255 and 256 show that old and new data join
  // without a gap.
  file.Write("b", 1);
  EXPECT_EQ(file.GetLength(), 257u);
  EXPECT_EQ(file.GetData()[255], 'a');
  EXPECT_EQ(file.GetData()[256], 'b');
}

// A temporary directory for the file tests, of a name no other run uses, removed with what
// is in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::random_device random;
    // create_directory returns false when the directory already exists, in which case another
    // random name is tried; other errors throw.
    do {
      path_ = std::filesystem::temp_directory_path() / ("archive_test." + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TemporaryDirectory() {
    // The overload with an error code reports failure without a filesystem exception, which must
    // not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Only builds the path; the file need not exist, and a test may ask for a name it never creates.
  std::string File(const char* name) { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

TEST_F(Archive, FilesOnDiskHoldWhatWasStored) {
  // Declared before the files, so it is destroyed after them and the directory is removed once
  // they are closed.
  TemporaryDirectory directory;
  const std::string path = directory.File("objects.arc");
  CArchiveTestPoint point;
  point.X = 77;
  point.Label = "on disk";
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive archive(&file, CArchive::store);
    archive << &point << &point << 1.5;
    // Flushed while the file is still open, since the archive writes through it; closing comes
    // after.
    archive.Flush();
    file.Close();
  }
  CFile file(path.c_str(), CFile::modeRead);
  EXPECT_EQ(file.GetFileName(), path.c_str());
  CArchive archive(&file, CArchive::load);
  CObject* first = nullptr;
  CObject* second = nullptr;
  double tail = 0;
  archive >> first >> second >> tail;
  EXPECT_TRUE(archive.IsAtEnd());
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // The second point is the one stored with a class index instead of a class record, so its label
  // shows that this form also works from disk.
  EXPECT_EQ(static_cast<CArchiveTestPoint*>(second)->Label, "on disk");
  EXPECT_EQ(tail, 1.5);
  delete first;
  delete second;

  // The end of a file names the file.
  CException* exception = RaisedException([&] { archive >> tail; });
  ASSERT_NE(exception, nullptr);
  ASSERT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CArchiveException)));
  EXPECT_EQ(static_cast<CArchiveException*>(exception)->m_cause, CArchiveException::endOfFile);
  EXPECT_EQ(static_cast<CArchiveException*>(exception)->m_strFileName, path.c_str());
  exception->Delete();
}

TEST_F(Archive, FileErrorsCarryTheCauseTheSystemErrorAndTheName) {
  TemporaryDirectory directory;
  const std::string missing = directory.File("missing.arc");
  const std::string inMissingDirectory = directory.File("no/such/dir.arc");
  // Writing without modeCreate does not make a missing file, and modeCreate makes the file but not
  // its parent directories, so the three cases share one cause and ENOENT.
  const struct {
    std::string path;
    unsigned int flags;
    int cause;
    long osError;
  } cases[] = {
      {missing, CFile::modeRead, CFileException::fileNotFound, ENOENT},
      {missing, CFile::modeWrite, CFileException::fileNotFound, ENOENT},
      {inMissingDirectory, CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound,
       ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The constructor itself raises, so there is no file object left to ask; the path and system
    // error have to travel in the exception.
    CException* exception = RaisedException([&] { CFile file(c.path.c_str(), c.flags); });
    ASSERT_NE(exception, nullptr);
    ASSERT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CFileException)));
    CFileException* fileException = static_cast<CFileException*>(exception);
    EXPECT_EQ(fileException->m_cause, c.cause);
    EXPECT_EQ(fileException->m_lOsError, c.osError);
    EXPECT_EQ(fileException->m_strFileName, c.path.c_str());
    exception->Delete();
  }
}

#if !defined(_WIN32)
// A program the process starts while a file is open does not inherit it.
TEST_F(Archive, FilesAreNotInheritedByProgramsStartedMeanwhile) {
  TemporaryDirectory directory;
  const std::string path = directory.File("inherited.arc");
  // Order matters: the first pass creates the file that the next two open. Adding 0u gives the
  // list elements one type, unsigned int, which a braced list in a range-based for requires.
  for (unsigned int flags :
       {CFile::modeCreate | CFile::modeWrite, CFile::modeWrite + 0u, CFile::modeRead + 0u}) {
    CFile file(path.c_str(), flags);
    int found = 0;
    // On Linux this directory holds one symbolic link for each open descriptor of the process,
    // which finds the file's descriptor without asking CFile for it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      // Passes over descriptors of other files, and links that cannot be read, for which the error
      // overload returns an empty path.
      if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
      const int descriptor = std::stoi(entry.path().filename().string());
      EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << flags;
      ++found;
    }
    // Without this count the test would pass when no descriptor was found. Exactly one also shows
    // that the file of the previous pass was closed.
    EXPECT_EQ(found, 1) << flags;
  }
}
#endif

TEST_F(Archive, AFullDiskIsReportedWhenTheFileIsFlushed) {
  // On Linux, writes to /dev/full fail with ENOSPC, which gives a full disk on demand; where the
  // device is missing or not writable the test is skipped.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  CFile file("/dev/full", CFile::modeWrite);
  CArchive archive(&file, CArchive::store);
  // The store and the flush are both inside the body, so the error is caught at whichever of them
  // first reaches the device.
  CException* exception = RaisedException([&] {
    archive << CString("more than fits");
    archive.Flush();
  });
  ASSERT_NE(exception, nullptr);
  ASSERT_TRUE(exception->IsKindOf(RUNTIME_CLASS(CFileException)));
  EXPECT_EQ(static_cast<CFileException*>(exception)->m_cause, CFileException::diskFull);
  EXPECT_EQ(static_cast<CFileException*>(exception)->m_lOsError, ENOSPC);
  EXPECT_EQ(static_cast<CFileException*>(exception)->m_strFileName, "/dev/full");
  exception->Delete();
}

}  // namespace
