// GetFunctionNames and DoFunction (SetParaReadBack), through the exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"
#include "tests/module_fixture.h"

namespace {

// Buffers are filled with this byte before a call, so a written byte shows up even when it is a
// zero.
constexpr unsigned char Untouched = 0xAA;

// The tests infer the setting from the number of frames one poll cycle writes: two with read-back
// on, one with it off.
class DriverFunctions : public ModuleTest {
 protected:
  // Whether a parameter write is read back now, seen from a cycle on another thread (so
  // that a DriverLock left held by this thread shows as a busy lock, not as a pass).
  bool ReadBackIsOn() {
    // Emptying the log first makes the frame count below belong to this one cycle.
    Host().Reset();
    AppendParameter(7, 1, 1, 2020, 1, "300");
    EXPECT_EQ(DoReadOnOtherThread(7), 1) << "DriverLock was left held";
    const std::size_t frames = Host().Frames().size();
    EXPECT_TRUE(frames == 1 || frames == 2);
    Host().Reset();
    return frames == 2;
  }
};

// The explicit length keeps zero bytes, so a check can cover the end of a text: 65 bytes give 130
// hex digits.
std::string HexOfBuffer(const char* buffer, std::size_t length) {
  return HexOfBytes(std::string(buffer, length));
}

TEST_F(DriverFunctions, TheOneFunctionIsListedAtIndexZero) {
  // Before Startup: the listing touches neither the lock nor the lists.
  char name[80];
  char display[80];
  std::memset(name, Untouched, sizeof name);
  std::memset(display, Untouched, sizeof display);
  int number = -7;
  EXPECT_EQ(GetFunctionNames(name, display, &number, 0), 1);
  // The name is 15 characters, so 16 bytes take in its closing zero and name[16] is the first byte
  // beyond it. The expected string needs its length too, or it would stop at the zero.
  EXPECT_EQ(std::string(name, 16), std::string("SetParaReadBack\0", 16));
  EXPECT_EQ(static_cast<unsigned char>(name[16]), Untouched);
  // SetParaReadBack(0 = 写入参数时自动读回(默认) 1 = 写入参数无回读), 64 bytes of GBK, then the
  // zero.
  EXPECT_EQ(HexOfBuffer(display, 65),
            "53657450617261526561644261636B2830203D20D0B4C8EBB2CECAFDCAB1D7D4B6AFB6C1BBD828C4ACC8"
            "CF292031203D20D0B4C8EBB2CECAFDCEDEBBD8B6C12900");
  EXPECT_EQ(static_cast<unsigned char>(display[65]), Untouched);
  EXPECT_EQ(number, 1);
}

TEST_F(DriverFunctions, OtherIndicesWriteNothing) {
  // The last two values are negative when taken as signed, so a signed test for "below 1" would
  // accept them.
  for (const unsigned int index : {1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    char name[80];
    char display[80];
    std::memset(name, Untouched, sizeof name);
    std::memset(display, Untouched, sizeof display);
    int number = -7;
    EXPECT_EQ(GetFunctionNames(name, display, &number, index), 0) << index;
    EXPECT_EQ(std::string(name, sizeof name),
              std::string(sizeof name, static_cast<char>(Untouched)));
    EXPECT_EQ(std::string(display, sizeof display),
              std::string(sizeof display, static_cast<char>(Untouched)));
    EXPECT_EQ(number, -7);
  }
}

TEST_F(DriverFunctions, ReadBackIsOnAfterStartup) {
  StartWithFakeHost();
  EXPECT_TRUE(ReadBackIsOn());
}

TEST_F(DriverFunctions, ValuesFromTheThresholdUpSwitchReadBackOff) {
  StartWithFakeHost();
  struct Case {
    double value;
    bool readBackOn;
  };
  // The first three rows enclose the limit: 0.999 itself switches read-back off, while the value
  // just below leaves it on. NaN compares false with every number and must land on the same side
  // as the small values.
  const Case cases[] = {
      {0.99, true},
      {0.999, false},
      {0.99899999999999, true},
      {1.0, false},
      {5.0, false},
      {0.0, true},
      {-1.0, true},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), true},
      {std::nan(""), true},
  };
  for (const Case& c : cases) {
    // Start from the other setting, so that every case has to change something.
    ASSERT_EQ(SetParaReadBack(c.readBackOn ? 1.0 : 0.0), 1);
    char message[32];
    std::memset(message, Untouched, sizeof message);
    EXPECT_EQ(SetParaReadBack(c.value, message), 1) << c.value;
    EXPECT_EQ(static_cast<unsigned char>(message[0]), Untouched) << c.value;
    EXPECT_EQ(ReadBackIsOn(), c.readBackOn) << c.value;
  }
}

TEST_F(DriverFunctions, AMalformedBlockIsReportedAndChangesNothing) {
  StartWithFakeHost();
  struct Case {
    int field1;
    int field4;
  };
  // Each row breaks one condition: the first two have a field1 other than 1, the last two a field4
  // other than 0.
  const Case cases[] = {{2, 0}, {0, 0}, {1, 1}, {1, -1}};
  // Both settings are tried, since a call that forced one fixed setting would go unnoticed if that
  // setting was already in force.
  for (const bool readBackOn : {true, false}) {
    for (const Case& c : cases) {
      ASSERT_EQ(SetParaReadBack(readBackOn ? 0.0 : 1.0), 1);
      const double value = readBackOn ? 1.0 : 0.0;  // would switch it if it were read
      const DriverFunctionArguments block{c.field1, 0, 0, c.field4, &value};
      char message[32];
      std::memset(message, Untouched, sizeof message);
      // The answer is 1 as on success, so the message text is what tells a caller of the failure.
      EXPECT_EQ(DoFunction(0, 1, 0, 0, &block, message), 1);
      // 14 bytes are the 13 of the text and its zero; message[14] must still hold the fill.
      EXPECT_EQ(HexOfBuffer(message, 14), std::string(ParameterInputErrorHex) + "00")
          << c.field1 << "," << c.field4;
      EXPECT_EQ(static_cast<unsigned char>(message[14]), Untouched);
      EXPECT_EQ(ReadBackIsOn(), readBackOn) << c.field1 << "," << c.field4;
    }
  }
}

TEST_F(DriverFunctions, TheUnreadFieldsAndArgumentsAreNotRead) {
  StartWithFakeHost();
  const double value = 1.0;
  // field1 is 1 and field4 is 0, so the block is well formed; -5 and 99, like -1, 123 and 456
  // below, must make no difference.
  const DriverFunctionArguments block{1, -5, 99, 0, &value};
  char message[32] = {};
  EXPECT_EQ(DoFunction(-1, 1, 123, 456, &block, message), 1);
  EXPECT_EQ(message[0], '\0');
  EXPECT_FALSE(ReadBackIsOn());
}

TEST_F(DriverFunctions, AMissingBlockIsMalformed) {
  StartWithFakeHost();
  char message[32];
  std::memset(message, Untouched, sizeof message);
  EXPECT_EQ(DoFunction(0, 1, 0, 0, nullptr, message), 1);
  EXPECT_EQ(HexOfBuffer(message, 14), std::string(ParameterInputErrorHex) + "00");
  const DriverFunctionArguments noValue{1, 0, 0, 0, nullptr};
  // Filled again, so the second call has to write the text itself rather than inherit it from the
  // first.
  std::memset(message, Untouched, sizeof message);
  EXPECT_EQ(DoFunction(0, 1, 0, 0, &noValue, message), 1);
  EXPECT_EQ(HexOfBuffer(message, 14), std::string(ParameterInputErrorHex) + "00");
  EXPECT_TRUE(ReadBackIsOn());
}

TEST_F(DriverFunctions, OtherFunctionNumbersAnswerZeroAndWriteNothing) {
  StartWithFakeHost();
  for (const int number : {0, 2, -1}) {
    const double value = 1.0;
    // Under function number 1 this block would switch read-back off, so a call that ignored the
    // number would show in ReadBackIsOn.
    const DriverFunctionArguments block{1, 0, 0, 0, &value};
    char message[32];
    std::memset(message, Untouched, sizeof message);
    EXPECT_EQ(DoFunction(0, number, 0, 0, &block, message), 0) << number;
    EXPECT_EQ(std::string(message, sizeof message),
              std::string(sizeof message, static_cast<char>(Untouched)));
    EXPECT_TRUE(ReadBackIsOn()) << number;
  }
}

TEST_F(DriverFunctions, RunningOutOfMemoryForTheMessagePassesOnWithTheLockFree) {
  StartWithFakeHost();
  for (const bool readBackOn : {true, false}) {
    SCOPED_TRACE(readBackOn ? "read-back on" : "read-back off");
    ASSERT_EQ(SetParaReadBack(readBackOn ? 0.0 : 1.0), 1);
    // A malformed block: the failure text is made while DriverLock is held.
    const double value = readBackOn ? 1.0 : 0.0;
    const DriverFunctionArguments block{2, 0, 0, 0, &value};
    char message[32];
    {
      // The watch starts after the setting is made and is read before ReadBackIsOn runs, so it
      // covers the failing call alone.
      AllocationWatch watch;
      AfxFailNthAllocation(1);
      EXPECT_THROW(DoFunction(0, 1, 0, 0, &block, message), CMemoryException*);
      AfxFailNthAllocation(0);
      EXPECT_EQ(watch.Held(), 0);
    }
    // A write queued here and served by a cycle on another thread: a DriverLock left held
    // shows as busy, and the write shows whether read-back was changed.
    EXPECT_EQ(ReadBackIsOn(), readBackOn);
  }
}

}  // namespace
