/*
 * Exercises the growable arrays through their public interface: the growth rule, the handling of
 * elements, and what is left after a failed call. Helpers at the top fill an array and read its
 * numbers, texts or successive capacities back as vectors, so that a whole state is compared at
 * once. Allocation counts, buffer identities and a count of live instances show what contents
 * alone cannot: whether storage was reused, moved or released. The failure tests arm a countdown
 * just before the call under test, then compare the array with what was recorded earlier.
 */
#include "platform/classlib/arrays.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/cstring.h"

namespace {

// A record like the module's request records: integers and owned texts.
struct Record {
  int Number = 0;
  CString Text;
};

// Counts live instances; the n-th construction from now fails when armed.
struct Fragile {
  static int live;
  static int constructionsUntilFailure;
  int Value = 7;
  // Throws before counting itself, because an object whose constructor throws is never destroyed.
  // The countdown stops at 0, which also means disarmed: set to 3, it lets two constructions pass,
  // fails the third and leaves later ones alone.
  Fragile() {
    if (constructionsUntilFailure > 0 && --constructionsUntilFailure == 0) throw 42;
    ++live;
  }
  // Copies must be counted too, since the destructor counts them down. Declaring this constructor
  // also suppresses the implicit move, so reallocation copies these elements and destroys the
  // originals afterwards.
  Fragile(const Fragile& other) : Value(other.Value) { ++live; }
  Fragile& operator=(const Fragile&) = default;
  ~Fragile() { --live; }
};
int Fragile::live = 0;
int Fragile::constructionsUntilFailure = 0;

// Returns each new capacity once, in the order reached. The added element is a temporary, so a
// CArray with the default ARG_TYPE takes it through the Add that moves, which has its own growth
// path.
template <class Array>
std::vector<int> Capacities(Array& array, int adds) {
  std::vector<int> seen;
  for (int i = 0; i < adds; ++i) {
    array.Add(typename std::remove_reference<decltype(array[0])>::type{});
    if (seen.empty() || seen.back() != array.GetCapacity()) seen.push_back(array.GetCapacity());
  }
  return seen;
}

std::vector<int> Numbers(const CArray<Record>& array) {
  std::vector<int> numbers;
  for (int i = 0; i < array.GetSize(); ++i) numbers.push_back(array[i].Number);
  return numbers;
}

std::vector<std::string> Texts(const CArray<Record>& array) {
  std::vector<std::string> texts;
  for (int i = 0; i < array.GetSize(); ++i) texts.emplace_back(array[i].Text.GetString());
  return texts;
}

// Appends, so existing elements stay, but the numbering starts at 0 on each call.
void Fill(CArray<Record>& array, int count) {
  for (int i = 0; i < count; ++i) {
    CString text;
    text.Format("record %d", i);
    array.Add(Record{i, text});
  }
}

// --- The growth rule ---------------------------------------------------------------------

TEST(ArrayGrowthTest, CapacityFollowsTheRule) {
  struct GrowthCase {
    int size, capacity, growBy, needed, expected;
  };
  // Each row gives size, capacity, set step, needed size and expected capacity. In the last row
  // the computed step is 1024, and capacity plus step would exceed INT_MAX, so the rule falls back
  // to exactly the needed size.
  const GrowthCase cases[] = {
      {0, 0, 0, 1, 1},  // first allocation: exactly what is needed
      {0, 0, 0, 100, 100},
      {1, 1, 0, 2, 5},  // step at least 4
      {5, 5, 0, 6, 9},
      {9, 9, 0, 10, 13},
      {40, 40, 0, 41, 45},  // step 40 / 8
      {100, 100, 0, 101, 112},
      {8200, 8200, 0, 8201, 9224},  // 8200 / 8 = 1025, clamped to 1024
      {1000000, 1000000, 0, 1000001, 1001024},
      {5, 5, 0, 50, 50},    // a jump beyond the step: what is needed
      {10, 20, 0, 15, 20},  // fits: no growth
      {0, 0, 10, 3, 10},    // a set step also sizes the first allocation
      {10, 10, 10, 11, 20},
      {10, 10, 2, 11, 12},  // a set step may be below 4
      {INT_MAX - 1, INT_MAX - 1, 0, INT_MAX, INT_MAX},
  };
  for (const GrowthCase& c : cases) {
    EXPECT_EQ(AfxGrowArrayCapacity(c.size, c.capacity, c.growBy, c.needed), c.expected)
        << "size " << c.size << ", capacity " << c.capacity << ", step " << c.growBy << ", needed "
        << c.needed;
  }
}

TEST(ArrayGrowthTest, RepeatedAddsGrowBothArraysAlike) {
  // The step stays at 4 until size / 8 exceeds it: 41 / 8 = 5 gives 46, 46 / 8 = 5 gives 51, and
  // 51 / 8 = 6 gives 57. The first entry is 1 because empty storage is sized to the need.
  const std::vector<int> expected = {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51, 57};
  CArray<int> values;
  EXPECT_EQ(Capacities(values, 57), expected);
  // Adding copies (an lvalue argument) grows as adding moved elements does.
  CArray<Record> copies;
  std::vector<int> seenCopies;
  const Record copied{1, "copied"};
  for (int i = 0; i < 57; ++i) {
    // An lvalue selects the Add that copies, which grows by way of SetSize.
    copies.Add(copied);
    if (seenCopies.empty() || seenCopies.back() != copies.GetCapacity()) {
      seenCopies.push_back(copies.GetCapacity());
    }
  }
  EXPECT_EQ(seenCopies, expected);
  CObArray objects;
  std::vector<int> seen;
  for (int i = 0; i < 57; ++i) {
    objects.Add(nullptr);
    if (seen.empty() || seen.back() != objects.GetCapacity()) seen.push_back(objects.GetCapacity());
  }
  EXPECT_EQ(seen, expected);
}

TEST(ArrayGrowthTest, AFullArrayOfAHundredGrowsByTwelve) {
  CArray<Record> records;
  // From empty storage this allocates exactly 100, so the next Add finds the array full and steps
  // by 100 / 8 = 12.
  records.SetSize(100);
  EXPECT_EQ(records.GetCapacity(), 100);
  records.Add(Record{});
  EXPECT_EQ(records.GetCapacity(), 112);
}

// --- Elements ----------------------------------------------------------------------------

TEST(ArrayElementTest, NewElementsAreValueInitialisedEvenWhereStorageWasUsed) {
  CArray<int> values;
  // The capacity goes from 1 to 5 here, so the array ends full and both resizes below stay in the
  // same storage.
  for (int i = 1; i <= 5; ++i) values.Add(i);
  values.SetSize(2);
  values.SetSize(5);  // within the capacity: the old values must not reappear
  EXPECT_EQ(values.GetCapacity(), 5);
  // The former values 3, 4 and 5 are all positive, so a sum of 0 rules out each of them.
  EXPECT_EQ(values[2] + values[3] + values[4], 0);

  CArray<Record> records;
  Fill(records, 2);
  records.SetSize(4);
  EXPECT_EQ(Numbers(records), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_TRUE(records[3].Text.IsEmpty());
}

TEST(ArrayElementTest, RemovalKeepsTheOrderAndTheCapacity) {
  CArray<Record> records;
  Fill(records, 10);
  const int capacity = records.GetCapacity();
  records.RemoveAt(3);
  // The first removal leaves 0, 1, 2, 4 and onwards; this one then drops 0 and 1.
  records.RemoveAt(0, 2);
  EXPECT_EQ(Numbers(records), (std::vector<int>{2, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Texts(records)[1], "record 4");
  records.RemoveAt(5, 100);  // a count beyond the end stops there
  EXPECT_EQ(Numbers(records), (std::vector<int>{2, 4, 5, 6, 7}));
  // An index below 0 or equal to the size is ignored, so neither call changes the array.
  records.RemoveAt(-1);
  records.RemoveAt(5);
  EXPECT_EQ(records.GetSize(), 5);
  EXPECT_EQ(records.GetCapacity(), capacity);

  int objects[4];
  CObArray pointers;
  // Addresses of plain integers serve as elements because the array only stores and compares
  // pointers; it neither follows nor deletes them.
  for (int& object : objects) pointers.Add(reinterpret_cast<CObject*>(&object));
  pointers.RemoveAt(1);
  ASSERT_EQ(pointers.GetSize(), 3);
  EXPECT_EQ(pointers[0], reinterpret_cast<CObject*>(&objects[0]));
  EXPECT_EQ(pointers[1], reinterpret_cast<CObject*>(&objects[2]));
  EXPECT_EQ(pointers[2], reinterpret_cast<CObject*>(&objects[3]));
}

TEST(ArrayElementTest, InsertAtMovesLaterElementsUp) {
  CArray<CString> texts;
  texts.Add("a");
  texts.Add("d");
  texts.InsertAt(1, "b");
  texts.InsertAt(2, "c", 2);
  // The size is 5 at this point, so the array is resized to 8: indices 5 and 6 stay empty and 7
  // receives the text.
  texts.InsertAt(7, "z");  // beyond the end: the gap is filled with empty texts
  ASSERT_EQ(texts.GetSize(), 8);
  std::string joined;
  for (int i = 0; i < texts.GetSize(); ++i) joined += std::string("[") + texts[i].GetString() + "]";
  EXPECT_EQ(joined, "[a][b][c][c][d][][][z]");

  CObArray objects;
  CObject* const marker = reinterpret_cast<CObject*>(&joined);
  objects.Add(nullptr);
  objects.InsertAt(0, marker, 2);
  ASSERT_EQ(objects.GetSize(), 3);
  EXPECT_EQ(objects[1], marker);
  EXPECT_EQ(objects[2], nullptr);
}

TEST(ArrayElementTest, AddingAnElementOfTheArrayItselfSurvivesGrowth) {
  CArray<CString> texts;
  texts.Add("first");
  // Size 1, capacity 1: this Add reallocates while its argument lives in the old storage.
  texts.Add(texts[0]);
  // There is room now, so nothing is reallocated, but the shift moves the argument's own slot up.
  // The result holds because InsertAt copies its argument before shifting.
  texts.InsertAt(0, texts[1]);
  EXPECT_EQ(texts[1], "first");
  EXPECT_EQ(texts[2], "first");
  EXPECT_EQ(texts[0], "first");
}

TEST(ArrayElementTest, AMovedElementKeepsItsTextsBlockAndLeavesItsSourceEmpty) {
  CArray<Record> records;
  records.SetSize(2);
  // Shrinking destroys the second element but keeps the capacity at 2, so the Add below constructs
  // straight into the free slot.
  records.SetSize(1);  // room for one more
  Record moved{5, "moved"};
  const void* block = moved.Text.BufferIdentity();
  // Started after the record and its text exist, so that only allocations made by the Add are
  // counted.
  AllocationWatch watch;
  EXPECT_EQ(records.Add(std::move(moved)), 1);
  EXPECT_EQ(watch.Made(), 0) << "neither the storage nor the text is allocated again";
  EXPECT_EQ(records[1].Number, 5);
  EXPECT_EQ(records[1].Text.BufferIdentity(), block);
  EXPECT_TRUE(moved.Text.IsEmpty());

  // The array's own element, moved in while the storage is reallocated under it.
  CArray<CString> texts;
  texts.Add(CString("first"));
  // The new element is built in the new storage before the old ones are relocated. It therefore
  // takes the text, and the emptied original lands at index 0; the reverse order would leave index
  // 1 empty.
  texts.Add(std::move(texts[0]));
  ASSERT_EQ(texts.GetSize(), 2);
  EXPECT_TRUE(texts[0].IsEmpty());
  EXPECT_EQ(texts[1], "first");
}

TEST(ArrayElementTest, DroppedElementsAreDestroyedAndStorageIsFreed) {
  AllocationWatch watch;
  {
    CArray<Record> records;
    Fill(records, 20);  // twenty texts and the storage
    records.SetSize(5);
    EXPECT_EQ(watch.Held(), 6) << "fifteen texts destroyed";
    records.RemoveAt(0, 2);
    // Three texts and the storage remain: removal destroys the vacated elements at the end but
    // does not shrink the block.
    EXPECT_EQ(watch.Held(), 4);
    records.SetSize(0);
    EXPECT_EQ(records.GetCapacity(), 0);
    EXPECT_EQ(records.GetData(), nullptr);
    EXPECT_EQ(watch.Held(), 0);
    // Refilled so that the destructor has both elements and storage to release at the end of this
    // scope.
    Fill(records, 3);
  }
  EXPECT_EQ(watch.Held(), 0) << "destruction releases elements and storage";

  CObArray objects;
  objects.SetSize(10);
  objects.SetSize(0);
  EXPECT_EQ(objects.GetCapacity(), 0);
  EXPECT_EQ(objects.GetData(), nullptr);
  EXPECT_EQ(watch.Held(), 0);
}

// --- Failures ----------------------------------------------------------------------------

TEST(ArrayFailureTest, OutOfMemoryWhileGrowingKeepsTheOldContents) {
  CArray<Record> records;
  Fill(records, 5);  // full: the next Add must reallocate
  ASSERT_EQ(records.GetCapacity(), records.GetSize());
  const Record* storage = records.GetData();
  const void* firstText = records[0].Text.BufferIdentity();
  AllocationWatch watch;
  AfxFailNthAllocation(1);
  EXPECT_THROW(records.Add(Record{99, "new"}), CMemoryException*);
  EXPECT_EQ(records.GetSize(), 5);
  EXPECT_EQ(records.GetCapacity(), 5);
  EXPECT_EQ(records.GetData(), storage);
  EXPECT_EQ(records[0].Text.BufferIdentity(), firstText);
  EXPECT_EQ(Texts(records),
            (std::vector<std::string>{"record 0", "record 1", "record 2", "record 3", "record 4"}));

  // An element handed over to be moved in stays the caller's when the storage cannot grow.
  Record handedOver{100, "handed over"};
  // The record's text was made before the failure is armed, so the allocation that fails is the
  // array's new storage. Add requests that before it touches its argument.
  AfxFailNthAllocation(1);
  EXPECT_THROW(records.Add(std::move(handedOver)), CMemoryException*);
  EXPECT_EQ(records.GetSize(), 5);
  EXPECT_EQ(records.GetData(), storage);
  EXPECT_EQ(handedOver.Text, "handed over");

  CObArray objects;
  objects.SetSize(3);
  objects[2] = reinterpret_cast<CObject*>(&records);
  // SetSize(3) left size and capacity equal, so both calls below need new storage. The allocation
  // fails before a field is changed.
  AfxFailNthAllocation(1);
  EXPECT_THROW(objects.SetSize(4), CMemoryException*);
  EXPECT_EQ(objects.GetSize(), 3);
  EXPECT_EQ(objects[2], reinterpret_cast<CObject*>(&records));
  AfxFailNthAllocation(1);
  EXPECT_THROW(objects.Add(nullptr), CMemoryException*);
  EXPECT_EQ(objects.GetSize(), 3);
  EXPECT_EQ(objects.GetCapacity(), 3);
  EXPECT_EQ(objects[2], reinterpret_cast<CObject*>(&records));
}

TEST(ArrayFailureTest, FailingElementConstructionKeepsTheOldContents) {
  {
    CArray<Fragile> fragile;
    fragile.SetSize(3);
    // Differs from the 7 a new element starts with, so a rebuilt element could not pass for the
    // old one.
    fragile[1].Value = 1;
    const Fragile* storage = fragile.GetData();
    AllocationWatch watch;
    // Going from 3 to 7 constructs the new elements in a fresh block before the old three are
    // copied. A failure on the third, for example, destroys the two already made and releases the
    // block.
    for (int failing = 1; failing <= 4; ++failing) {  // each of the four new elements
      Fragile::constructionsUntilFailure = failing;
      EXPECT_THROW(fragile.SetSize(7), int) << failing;
      EXPECT_EQ(fragile.GetSize(), 3);
      EXPECT_EQ(fragile.GetData(), storage);
      EXPECT_EQ(fragile[1].Value, 1);
      EXPECT_EQ(Fragile::live, 3) << "no element left half-made or destroyed twice";
      EXPECT_EQ(watch.Held(), 0) << "the new storage is released";
    }
  }
  EXPECT_EQ(Fragile::live, 0);
}

TEST(ArrayFailureTest, ImpossibleSizesRaiseTheMemoryExceptionAndChangeNothing) {
  // Elements so large that INT_MAX of them overflow the byte count on either build.
  struct Huge {
    // The byte limit is PTRDIFF_MAX. With 4-byte pointers, 2^20 bytes times nearly 2^31 elements
    // is about 2^51, far above 2^31; with 8-byte pointers, 2^33 times nearly 2^31 is about 2^64,
    // above 2^63. The size is refused before any allocation is attempted.
    char bytes[sizeof(void*) == 4 ? (1u << 20) : (std::size_t{1} << 33)];
  };
  CArray<Huge> huge;
  EXPECT_THROW(huge.SetSize(INT_MAX), CMemoryException*);
  EXPECT_EQ(huge.GetCapacity(), 0);

  CArray<Record> records;
  Fill(records, 2);
  const Record* storage = records.GetData();
  // A negative size is refused before any field is read or changed, so the elements and their
  // storage stay in place.
  EXPECT_THROW(records.SetSize(-1), CMemoryException*);
  EXPECT_EQ(Numbers(records), (std::vector<int>{0, 1}));
  EXPECT_EQ(records.GetData(), storage);

  CObArray objects;
  EXPECT_THROW(objects.SetSize(-5), CMemoryException*);
  EXPECT_EQ(objects.GetSize(), 0);
}

TEST(ArrayLayoutTest, ArraysHaveNoClassRecordOfTheirOwn) {
  CObArray objects;
  CArray<int> values;
  EXPECT_EQ(objects.GetRuntimeClass(), RUNTIME_CLASS(CObject));
  EXPECT_EQ(values.GetRuntimeClass(), RUNTIME_CLASS(CObject));
#if defined(__i386__)
  // Elements are held by pointer, so the element type does not affect the size: two 4-byte
  // pointers and three 4-byte integers make 20.
  EXPECT_EQ(sizeof(CArray<Record>), 20u);
#endif
}

}  // namespace
