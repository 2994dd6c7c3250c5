/*
 * Tests the string class through its public operations: copies share one buffer until one of them
 * changes, empty strings own no buffer, and lengths and bytes come out exactly. BufferIdentity
 * tells whether two strings share storage. An AllocationWatch counts blocks made and held from the
 * point where it is declared, so strings whose own blocks must not count are built before it. The
 * last tests refuse an allocation and check that the string is unchanged and nothing is leaked.
 */
#include "platform/classlib/cstring.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"

namespace {

// Copies by length, since building from the pointer alone would stop at the first zero byte.
std::string Bytes(const CString& text) { return std::string(text.GetString(), text.GetLength()); }

// --- Sharing and copy on write -----------------------------------------------------------

TEST(CStringSharingTest, CopiesShareOneBufferAndAllocateNothing) {
  const CString original("shared text");
  AllocationWatch watch;
  CString copied(original);
  CString assigned;
  assigned = original;
  CString moved(std::move(copied));
  EXPECT_EQ(watch.Made(), 0);
  EXPECT_EQ(assigned.BufferIdentity(), original.BufferIdentity());
  EXPECT_EQ(moved.BufferIdentity(), original.BufferIdentity());
  EXPECT_EQ(moved, "shared text");
}

// A copy starts on the original's buffer, so a change written in place would show through in the
// original. Each case changes only the copy, which must then have left that buffer; after Empty it
// has none, and its null identity differs as well.
TEST(CStringSharingTest, ChangingACopyLeavesTheOtherIntact) {
  const std::vector<std::pair<const char*, std::function<void(CString&)>>> changes = {
      {"append text", [](CString& s) { s += "!"; }},
      {"append string", [](CString& s) { s += CString("!"); }},
      {"append char", [](CString& s) { s += '!'; }},
      {"append bytes", [](CString& s) { s.Append("!?", 2); }},
      {"assign text", [](CString& s) { s = "other"; }},
      {"assign char", [](CString& s) { s = 'x'; }},
      {"format", [](CString& s) { s.Format("%d", 7); }},
      {"empty", [](CString& s) { s.Empty(); }},
  };
  for (const auto& [name, change] : changes) {
    const CString original("original");
    const void* buffer = original.BufferIdentity();
    CString copy(original);
    change(copy);
    EXPECT_EQ(original, "original") << name;
    EXPECT_EQ(original.BufferIdentity(), buffer) << name;
    EXPECT_NE(copy.BufferIdentity(), buffer) << name;
  }
}

// The block made for six characters has room for three and then four, and no other string refers
// to it, so neither the assignment nor the append needs a new one.
TEST(CStringSharingTest, AnUnsharedStringIsChangedInPlaceWhenItFits) {
  CString text("abcdef");
  const void* buffer = text.BufferIdentity();
  AllocationWatch watch;
  text = "xyz";
  text += "w";
  EXPECT_EQ(text, "xyzw");
  EXPECT_EQ(text.BufferIdentity(), buffer);
  EXPECT_EQ(watch.Made(), 0);
}

TEST(CStringSharingTest, AssigningPartOfItselfKeepsTheText) {
  CString text("prefix-rest");
  // Skips the seven characters of "prefix-", so the source lies inside the very buffer being
  // written and the two overlap.
  text = text.GetString() + 7;
  EXPECT_EQ(text, "rest");
  CString doubled("ab");
  // Both appends read from the string they extend: "ab" becomes "abab", then the tail from offset
  // 1, "bab", is added. If the buffer is replaced on the way, the old one must live until the tail
  // is copied.
  doubled += doubled;
  doubled += doubled.GetString() + 1;
  EXPECT_EQ(doubled,
            "abab"
            "bab");
}

TEST(CStringSharingTest, CountsStayExactUnderConcurrentCopies) {
  AllocationWatch watch;
  {
    const CString shared("a text copied by many threads");
    std::vector<std::thread> threads;
    // Eight threads make 20000 rounds each, and a round takes two references and gives both back.
    // A lost increment could free the text while it is in use; a lost decrement would keep its
    // block after the scope ends.
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&shared] {
        for (int i = 0; i < 20000; ++i) {
          CString copy(shared);
          CString another;
          another = copy;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared, "a text copied by many threads");
    EXPECT_EQ(watch.Held(), 1);
  }
  EXPECT_EQ(watch.Held(), 0);
}

// --- Empty strings -----------------------------------------------------------------------

TEST(CStringEmptyTest, EmptyStringsAllocateNothingAndConvertToEmptyText) {
  const CString source("abc");
  CString formatted("x");
  CString assigned("x");
  AllocationWatch watch;
  const std::vector<std::pair<const char*, CString>> empties = {
      {"default", CString()},
      {"null text", CString(static_cast<const char*>(nullptr))},
      {"empty literal", CString("")},
      {"zero length", CString("abc", 0)},
      {"negative length", CString("abc", -1)},
      {"null bytes", CString(nullptr, 3)},
      {"no repeats", CString('x', 0)},
      {"Left(0)", source.Left(0)},
      {"Mid past end", source.Mid(3)},
      {"join of empties", CString() + ""},
  };
  for (const auto& [name, text] : empties) {
    EXPECT_TRUE(text.IsEmpty()) << name;
    EXPECT_EQ(text.GetLength(), 0) << name;
    ASSERT_NE(text.GetString(), nullptr) << name;
    EXPECT_STREQ(static_cast<const char*>(text), "") << name;
    // No buffer at all, rather than one of length zero; GetString supplies the empty text.
    EXPECT_EQ(text.BufferIdentity(), nullptr) << name;
  }
  // Both strings got their block before the watch started. Giving it up counts as one block less
  // each, which makes the -2 expected below.
  formatted.Format("%s", "");
  assigned = static_cast<const char*>(nullptr);
  EXPECT_TRUE(formatted.IsEmpty());
  EXPECT_TRUE(assigned.IsEmpty());
  EXPECT_EQ(watch.Made(), 0);
  EXPECT_EQ(watch.Held(), -2) << "emptied strings released their blocks";
}

TEST(CStringEmptyTest, NullTextComparesAsEmpty) {
  const CString empty;
  EXPECT_EQ(empty.Compare(nullptr), 0);
  EXPECT_TRUE(empty == "");
  EXPECT_GT(CString("a").Compare(nullptr), 0);
  CString appended("a");
  appended += static_cast<const char*>(nullptr);
  EXPECT_EQ(appended, "a");
}

// --- Substrings --------------------------------------------------------------------------

struct SubstringCase {
  const char* name;
  const char* text;
  std::function<CString(const CString&)> take;
  const char* expected;
};

// A start below zero becomes zero and leaves the count alone, so Mid(-2, 3) gives "ABC" and not
// "A". A count below zero gives nothing, and one past the end is cut to what is left: Mid(4, 10)
// has two characters to take. In Mid(1, 0x7FFFFFFF), start plus count would overflow an int, so
// the cut must not depend on that sum.
TEST(CStringSubstringTest, FollowsTheClampingRules) {
  const std::vector<SubstringCase> cases = {
      {"Mid inside", "ABCDEF", [](const CString& s) { return s.Mid(2, 3); }, "CDE"},
      {"Mid negative start keeps the count", "ABCDEF",
       [](const CString& s) { return s.Mid(-2, 3); }, "ABC"},
      {"Mid negative count", "ABCDEF", [](const CString& s) { return s.Mid(2, -1); }, ""},
      {"Mid past the end is cut", "ABCDEF", [](const CString& s) { return s.Mid(4, 10); }, "EF"},
      {"Mid start past the end", "ABCDEF", [](const CString& s) { return s.Mid(10, 2); }, ""},
      {"Mid huge count", "ABCDEF", [](const CString& s) { return s.Mid(1, 0x7FFFFFFF); }, "BCDEF"},
      {"Mid to the end", "ABCDEF", [](const CString& s) { return s.Mid(3); }, "DEF"},
      {"Mid to the end, negative start", "ABCDEF", [](const CString& s) { return s.Mid(-4); },
       "ABCDEF"},
      {"Left", "ABCDEF", [](const CString& s) { return s.Left(2); }, "AB"},
      {"Left negative", "ABCDEF", [](const CString& s) { return s.Left(-1); }, ""},
      {"Left too long", "ABCDEF", [](const CString& s) { return s.Left(10); }, "ABCDEF"},
      {"Right", "ABCDEF", [](const CString& s) { return s.Right(2); }, "EF"},
      {"Right negative", "ABCDEF", [](const CString& s) { return s.Right(-3); }, ""},
      {"Right too long", "ABCDEF", [](const CString& s) { return s.Right(10); }, "ABCDEF"},
      // A short reply's checksum field: Mid(n - 3, 2) for n = 2 and n = 1.
      {"checksum of a two-character reply", "00", [](const CString& s) { return s.Mid(-1, 2); },
       "00"},
      {"checksum of a one-character reply", "0", [](const CString& s) { return s.Mid(-2, 2); },
       "0"},
      {"body of a short reply", "00", [](const CString& s) { return s.Mid(1, -2); }, ""},
      {"hex field cut to its width", "00A", [](const CString& s) { return s.Right(2); }, "0A"},
  };
  for (const SubstringCase& c : cases) {
    EXPECT_EQ(Bytes(c.take(CString(c.text))), c.expected) << c.name;
  }
}

// A range covering the whole string, exact or cut down from 99, costs a reference and no copy.
TEST(CStringSubstringTest, TheWholeRangeSharesTheBuffer) {
  const CString text("ABCDEF");
  AllocationWatch watch;
  EXPECT_EQ(text.Mid(0).BufferIdentity(), text.BufferIdentity());
  EXPECT_EQ(text.Left(6).BufferIdentity(), text.BufferIdentity());
  EXPECT_EQ(text.Right(99).BufferIdentity(), text.BufferIdentity());
  EXPECT_EQ(watch.Made(), 0);
}

// --- Format ------------------------------------------------------------------------------

TEST(CStringFormatTest, FormatsLikePrintf) {
  struct FormatCase {
    const char* name;
    std::function<void(CString&)> format;
    const char* expected;
  };
  // The zeros in 00%X are plain text before the number and not a width, so 10 gives "00A" and
  // 0x1234 gives "001234".
  const std::vector<FormatCase> cases = {
      {"%d", [](CString& s) { s.Format("%d", -42); }, "-42"},
      {"%X", [](CString& s) { s.Format("%X", 0xBEEF); }, "BEEF"},
      {"00%X small", [](CString& s) { s.Format("00%X", 10); }, "00A"},
      {"00%X wide", [](CString& s) { s.Format("00%X", 0x1234); }, "001234"},
      {"0000%X", [](CString& s) { s.Format("0000%X", 0x2C01); }, "00002C01"},
      {"%s and %c", [](CString& s) { s.Format("@%s%c", "01RD", 'x'); }, "@01RDx"},
      {"%.3f", [](CString& s) { s.Format("%.3f", 2.5); }, "2.500"},
  };
  for (const FormatCase& c : cases) {
    CString text("previous contents");
    c.format(text);
    EXPECT_EQ(Bytes(text), c.expected) << c.name;
  }
}

// The result has 1 + 5000 + 1 + 8 + 1 = 5011 characters, which would show a cut at a smaller fixed
// size.
TEST(CStringFormatTest, LongResultIsWhole) {
  const std::string long_text(5000, 'q');
  CString text;
  text.Format("[%s|%08d]", long_text.c_str(), 12);
  EXPECT_EQ(Bytes(text), "[" + long_text + "|00000012]");
}

// Both arguments point into the buffer that Format is to replace, so the result must be complete
// before that buffer is overwritten or released.
TEST(CStringFormatTest, ArgumentsMayComeFromTheStringItself) {
  CString text("ab");
  text.Format("%s-%s", text.GetString(), text.GetString());
  EXPECT_EQ(text, "ab-ab");
}

// The literal has to be compiled as GBK, two bytes for each of its six characters. In the expected
// text the "3" stands in a literal of its own, because a hex escape takes in every hex digit that
// follows and would read \xA33 as one character.
TEST(CStringFormatTest, GbkBytesPassThroughUnchanged) {
  CString text;
  text.Format("%s%d", "设备号超界。", 3);
  // 设备号超界。 in GBK, then "3".
  EXPECT_EQ(Bytes(text),
            "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3"
            "3");
}

// --- Joining, comparison, embedded zeros -------------------------------------------------

TEST(CStringJoinTest, JoinsInEveryForm) {
  const CString left("通道名 = ");
  const CString right("T1");
  EXPECT_EQ(Bytes(left + right), "\xCD\xA8\xB5\xC0\xC3\xFB = T1");
  EXPECT_EQ(Bytes(right + "x"), "T1x");
  EXPECT_EQ(Bytes("x" + right), "xT1");
  EXPECT_EQ(Bytes(right + 'y'), "T1y");
  CString joined;
  for (int i = 0; i < 1000; ++i) joined += static_cast<char>('a' + i % 26);
  ASSERT_EQ(joined.GetLength(), 1000);
  // Index 26 starts the alphabet again. The last index, 999, is 38 * 26 + 11, which gives the
  // letter l.
  EXPECT_EQ(joined.Mid(26, 3), "abc");
  EXPECT_EQ(joined.Right(1), "l");
}

TEST(CStringJoinTest, JoiningWithAnEmptySideSharesTheOther) {
  const CString text("abc");
  const CString empty;
  AllocationWatch watch;
  EXPECT_EQ((text + empty).BufferIdentity(), text.BufferIdentity());
  EXPECT_EQ((empty + text).BufferIdentity(), text.BufferIdentity());
  EXPECT_EQ((text + "").BufferIdentity(), text.BufferIdentity());
  CString appended;
  // The target has no block of its own to extend, so it takes a reference to the other's.
  appended += text;
  EXPECT_EQ(appended.BufferIdentity(), text.BufferIdentity());
  EXPECT_EQ(watch.Made(), 0);
}

// A string sorts before a longer one that it begins. As a signed char, 0xB0 would be -80 and fall
// below "z", which is 122; as an unsigned byte it is 176.
TEST(CStringCompareTest, ComparesBytesUnsigned) {
  EXPECT_EQ(CString("abc").Compare("abc"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  EXPECT_LT(CString("ab").Compare("abc"), 0);
  EXPECT_GT(CString("abc").Compare("ab"), 0);
  // A GBK lead byte sorts above every ASCII character.
  EXPECT_GT(CString("\xB0\xA1").Compare("z"), 0);
  EXPECT_TRUE(CString("z") < CString("\xB0\xA1"));
  EXPECT_TRUE(CString("abc") == "abc");
  EXPECT_TRUE("abc" == CString("abc"));
  EXPECT_TRUE(CString("abc") != "abC");
  EXPECT_TRUE(CString("abc") != CString("ab"));
}

TEST(CStringZeroByteTest, ZeroBytesAreCharactersLikeAnyOther) {
  // Without the length, the text would end at its zero byte and be just "a".
  const CString text("a\0b", 3);
  EXPECT_EQ(text.GetLength(), 3);
  EXPECT_EQ(text.GetAt(1), '\0');
  EXPECT_EQ(Bytes(text + "c"), std::string("a\0bc", 4));
  EXPECT_EQ(Bytes(text.Mid(1, 2)), std::string("\0b", 2));
  EXPECT_EQ(Bytes(text.Right(1)), "b");
  EXPECT_TRUE(text != CString("a"));
  EXPECT_TRUE(text == CString("a\0b", 3));
  EXPECT_FALSE(text == "a") << "the literal stops at its zero, the string does not";
  CString appended("x");
  appended.Append("\0y", 2);
  EXPECT_EQ(Bytes(appended), std::string("x\0y", 3));
  const CString repeated('\0', 2);
  EXPECT_EQ(repeated.GetLength(), 2);
}

// --- Out of memory -----------------------------------------------------------------------

TEST(CStringOutOfMemoryTest, FailedChangeLeavesTheStringAsItWas) {
  // Each case needs a new block and has its first allocation refused. The string can keep its old
  // text in its old buffer only if the new block is obtained before anything is given up.
  const std::vector<std::pair<const char*, std::function<void(CString&)>>> changes = {
      {"append text", [](CString& s) { s += " and a much longer tail that needs a new block"; }},
      {"append char to a shared block",
       [](CString& s) {
         // The second reference rules out a change in place, which would need no allocation. It is
         // dropped as the exception passes through.
         CString keep(s);
         s += '!';
       }},
      {"assign text to a shared block",
       [](CString& s) {
         CString keep(s);
         s = "x";
       }},
      {"assign a longer text", [](CString& s) { s = "a text longer than the one held before"; }},
      {"assign char", [](CString& s) { s = 'c'; }},
      {"format", [](CString& s) { s.Format("%d", 1); }},
      {"substring", [](CString& s) { s = s.Mid(1, 2); }},
      {"join", [](CString& s) { s = s + "tail"; }},
  };
  for (const auto& [name, change] : changes) {
    CString text("before");
    const void* buffer = text.BufferIdentity();
    AllocationWatch watch;
    // Refuses one allocation only, so the next round can make its string again.
    AfxFailNthAllocation(1);
    CException* caught = nullptr;
    try {
      change(text);
    } catch (CException* failure) {
      caught = failure;
    }
    ASSERT_NE(caught, nullptr) << name;
    EXPECT_TRUE(caught->IsKindOf(RUNTIME_CLASS(CMemoryException))) << name;
    caught->Delete();
    EXPECT_EQ(text, "before") << name;
    EXPECT_EQ(text.BufferIdentity(), buffer) << name;
    EXPECT_EQ(watch.Held(), 0) << name;
  }
}

TEST(CStringOutOfMemoryTest, FailedConstructionRaisesTheMemoryException) {
  AllocationWatch watch;
  AfxFailNthAllocation(1);
  // The macro drops the caught pointer without calling Delete, which leaks nothing because the
  // memory exception is the shared object.
  EXPECT_THROW(CString("text"), CMemoryException*);
  EXPECT_EQ(watch.Held(), 0);
}

}  // namespace
