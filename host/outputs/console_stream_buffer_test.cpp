// The console's stream buffer against a stand-in console that records what it was given:
// UTF-8 becomes the UTF-16 the console shows, whatever pieces the stream writes it in.
#include "host/outputs/console_stream_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "host/outputs/console_calls.h"

namespace {

// "表" (U+8868) is E8 A1 A8, "°" (U+00B0) C2 B0, "😀" (U+1F600) F0 9F 98 80.
TEST(ConsoleStreamBufferTest, TakesEveryWholeCharacterAndHoldsOnlyACutOne) {
  struct Case {
    const char* Why;
    std::string Utf8;
    std::wstring Taken;
    std::string Left;
  };
  const Case cases[] = {
      {"ascii and line ends", "value 1\r\n", L"value 1\r\n", ""},
      {"three-byte character", "\xE8\xA1\xA8", L"\x8868", ""},
      {"two-byte character", "21.5 \xC2\xB0", L"21.5 \x00B0", ""},
      {"four-byte character, a surrogate pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00", ""},
      {"cut after its lead byte", "T \xE8", L"T ", "\xE8"},
      {"cut after two of three", "\xE8\xA1", L"", "\xE8\xA1"},
      {"cut after three of four", "a\xF0\x9F\x98", L"a", "\xF0\x9F\x98"},
      {"a lone continuation byte", "A\x80", L"A\xFFFD", ""},
      {"a byte that is never UTF-8", "A\xFF", L"A\xFFFD", ""},
      {"nothing", "", L"", ""},
  };
  for (const Case& one : cases) {
    std::string utf8 = one.Utf8;
    EXPECT_EQ(TakeWholeCharacters(&utf8), one.Taken) << one.Why;
    EXPECT_EQ(utf8, one.Left) << one.Why;
  }
  // A lead byte that no continuation follows is not held for one: it is shown as U+FFFD.
  // (Windows then shows the byte after it; wine's conversion takes that one as well.)
  std::string cut =
      "\xE8"
      "AB";
  const std::wstring shown = TakeWholeCharacters(&cut);
  EXPECT_EQ(cut, "");
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), L'\xFFFD');
  EXPECT_EQ(shown.back(), L'B');
}

// A console that keeps what it was given, one entry per write.
class RecordingConsole : public ConsoleCalls {
 public:
  void* StandardHandle(StandardStream) override { return this; }
  bool GetMode(void*, unsigned long* mode) override {
    *mode = 0;
    return true;
  }
  bool SetMode(void*, unsigned long) override { return true; }
  bool Write(void* handle, const std::wstring& text) override {
    EXPECT_EQ(handle, this);
    Writes.push_back(text);
    return Takes;
  }
  std::wstring Shown() const {
    std::wstring all;
    for (const std::wstring& text : Writes) all += text;
    return all;
  }
  std::vector<std::wstring> Writes;
  bool Takes = true;
};

TEST(ConsoleStreamBufferTest, ALineGoesOutWithOneWriteAtOnce) {
  RecordingConsole console;
  ConsoleStreamBuffer buffer(console, &console);
  std::ostream out(&buffer);
  out << u8"device 3  channel 2006  value 1234  3号表 常数\n";
  ASSERT_EQ(console.Writes.size(), 1u);  // nothing waits for a flush
  EXPECT_EQ(console.Writes[0], L"device 3  channel 2006  value 1234  3\x53F7\x8868 \x5E38\x6570\n");
}

TEST(ConsoleStreamBufferTest, ACharacterWrittenInPiecesShowsWhole) {
  RecordingConsole console;
  {
    ConsoleStreamBuffer buffer(console, &console);
    std::ostream out(&buffer);
    const std::string text = u8"温度 T1 表";
    for (char byte : text) out.put(byte);
    EXPECT_EQ(console.Shown(), L"\x6E29\x5EA6 T1 \x8868");
    for (const std::wstring& write : console.Writes) EXPECT_EQ(write.find(L'\xFFFD'), write.npos);
    out << "\xE8\xA1";  // cut, and never completed
    EXPECT_EQ(console.Shown(), L"\x6E29\x5EA6 T1 \x8868");
  }
  // What was held is not lost at the end: it shows as a replacement character.
  EXPECT_EQ(console.Shown(), L"\x6E29\x5EA6 T1 \x8868\xFFFD");
}

TEST(ConsoleStreamBufferTest, AConsoleThatTakesNothingFailsTheStream) {
  RecordingConsole console;
  console.Takes = false;
  ConsoleStreamBuffer buffer(console, &console);
  std::ostream out(&buffer);
  out << "value 1\n" << std::flush;
  EXPECT_TRUE(out.bad());
}

}  // namespace
