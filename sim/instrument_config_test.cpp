/*
 * Tests ParseInstrumentConfig through its public interface, comparing whole messages so that
 * wording, quoting and line numbers are all fixed. Most refusal tests put a short valid prelude
 * ahead of the text under test, which makes the first added line number 3. The accepting tests
 * cover the smallest packed floats and a complete config, whose fields are read back and whose
 * value block is finally rendered to text.
 */
#include "sim/instrument_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

// Declared ahead of every bad line, so that the bad line is line 3.
constexpr char Prelude[] =
    "# two devices\n"
    "device 1 last 40\n";

// The text added after the prelude and the message expected for it. Message leaves out the
// "lab.conf:3: " prefix in the first test but holds the full text in ConflictsNameBothPlaces,
// where the failing line is the fourth.
struct BadLine {
  const char* Line;
  const char* Message;
};

// The cases follow the order of the parser's checks, and each breaks one rule while satisfying
// those tested before it. For instance, "value 1 1040 wave 1" has the five words ParseValue asks
// for first, so it reaches the count for its shape; "value 1 2006" does not.
TEST(InstrumentConfigTest, EachBadLineGetsItsMessage) {
  const BadLine cases[] = {
      {"devise 1 last 40", "unknown statement \"devise\" (expected device, value or param)"},
      {"device 2", "expected 'device DEVICE last ADDRESS'"},
      {"device 2 first 40", "expected 'device DEVICE last ADDRESS'"},
      {"device 256 last 40", "device number \"256\" is not 0 to 255"},
      {"device -1 last 40", "device number \"-1\" is not 0 to 255"},
      {"device 2 last 4", "last address \"4\" is not 5 to 999"},
      {"device 2 last 1000", "last address \"1000\" is not 5 to 999"},
      {"device 1 last 20", "device 1 is already declared on line 2"},
      {"value 1 2006", "expected 'value DEVICE CHANNEL fixed|ramp|wave NUMBERS'"},
      {"value 2 2006 fixed 1", "device 2 is not declared (a 'device' line comes first)"},
      {"value x 2006 fixed 1", "device number \"x\" is not 0 to 255"},
      {"value 1 3006 fixed 1",
       "channel \"3006\" is not a width digit (1, 2 or 4) followed by a three-digit address"},
      {"value 1 206 fixed 1",
       "channel \"206\" is not a width digit (1, 2 or 4) followed by a three-digit address"},
      {"value 1 20006 fixed 1",
       "channel \"20006\" is not a width digit (1, 2 or 4) followed by a three-digit address"},
      {"value 1 1004 fixed 1", "channel 1004 lies before address 5, where the value block starts"},
      {"value 1 4038 fixed 1", "channel 4038 runs past the last address 40 of device 1"},
      {"value 1 1040 fixed 1 2", "'fixed' takes one number: VALUE"},
      {"value 1 1040 ramp 1 2", "'ramp' takes three numbers: START RISE PERIOD"},
      {"value 1 1040 wave 1", "'wave' takes three numbers: BASE AMPLITUDE PERIOD"},
      {"value 1 1040 square 1", "unknown model \"square\" (expected fixed, ramp or wave)"},
      {"value 1 1040 fixed ten", "\"ten\" is not a number"},
      {"value 1 4010 fixed nan", "\"nan\" is not a number"},
      {"value 1 4010 fixed 1e400", "\"1e400\" is not a number"},
      {"value 1 1040 wave 10 5 0", "period \"0\" is not above 0 seconds"},
      {"value 1 1040 ramp 10 5 -2", "period \"-2\" is not above 0 seconds"},
      {"value 1 1040 fixed 256", "value 256 of channel 1040 do not fit a byte (0 to 255)"},
      {"value 1 1040 ramp 200 100 5",
       "values 200 to 300 of channel 1040 do not fit a byte (0 to 255)"},
      {"value 1 2006 wave -32000 1000 5",
       "values -33000 to -31000 of channel 2006 do not fit a signed word (-32767 to 32767)"},
      {"value 1 4010 fixed 1e19",
       "value 1e+19 of channel 4010 do not fit a packed float (0, or a magnitude from 2^-64 "
       "to below 2^63)"},
      // Below 2^-64 a packed float travels as 0: refused like the host refuses writing it.
      {"param 1 4020 5e-20",
       "value 5e-20 of channel 4020 do not fit a packed float (0, or a magnitude from 2^-64 "
       "to below 2^63)"},
      {"value 1 4010 ramp 0 1e-25 5",
       "values 0 to 1e-25 of channel 4010 do not fit a packed float (0, or a magnitude from "
       "2^-64 to below 2^63)"},
      {"value 1 4010 wave 1e-30 1 5",
       "values -1 to 1 of channel 4010 do not fit a packed float (0, or a magnitude from 2^-64 "
       "to below 2^63)"},
      {"param 1 2020", "expected 'param DEVICE CHANNEL VALUE'"},
      {"param 1 5020 1",
       "channel \"5020\" is not a width digit (1, 2 or 4) followed by a three-digit address"},
      {"param 1 1020 -1", "value -1 of channel 1020 do not fit a byte (0 to 255)"},
      {"param 1 2020 3e4x", "\"3e4x\" is not a number"},
  };
  // Each call builds its own parser, so a device declared or refused in one case cannot affect the
  // next.
  for (const BadLine& c : cases) {
    std::vector<Instrument> instruments;
    std::string error;
    EXPECT_FALSE(ParseInstrumentConfig(std::string(Prelude) + c.Line + "\n", "lab.conf",
                                       &instruments, &error))
        << c.Line;
    EXPECT_EQ(error, std::string("lab.conf:3: ") + c.Message) << c.Line;
  }
}

// The accepting side of the 2^-64 limit. The two value channels are also direct neighbours: 4010
// covers addresses 10 to 13 and 4014 starts at 14, so they touch without overlapping.
TEST(InstrumentConfigTest, TakesTheSmallestPackedFloatsThatTravel) {
  std::vector<Instrument> instruments;
  std::string error;
  // 2^-64 is the smallest that travels; 0 and a wave through 0 are fine.
  EXPECT_TRUE(ParseInstrumentConfig(std::string(Prelude) +
                                        "param 1 4020 5.421010862427522e-20\n"
                                        "value 1 4010 wave 0 1 5\nvalue 1 4014 fixed 0\n",
                                    "lab.conf", &instruments, &error))
      << error;
}

TEST(InstrumentConfigTest, RefusesWhatNoPersonWritesQuotedShortAndEscaped) {
  // Holds std::string rather than the char pointers of BadLine, because one line contains a NUL,
  // which would end a C string early, and others are built at run time.
  struct Case {
    std::string Line;
    std::string Message;
  };
  // 70 bytes, ten more than a quoted word may show, so the message has to cut it and state the
  // full length. The closing "x" is what stops it from being a number.
  const std::string longWord = std::string(69, '7') + "x";
  const Case cases[] = {
      // A NUL ends a C string, never the number: "1.5", NUL, "junk" is no number.
      {std::string("param 1 4020 1.5\0junk", 21), "\"1.5\\x00junk\" is not a number"},
      {"value 1 4010 fixed " + longWord,
       "\"" + longWord.substr(0, 60) + "...\" (70 bytes) is not a number"},
      {"devise\x1B]0;t\x07 1",
       "unknown statement \"devise\\x1B]0;t\\x07\" (expected device, "
       "value or param)"},
      {"# " + std::string(64 * 1024, 'x'), "the line is too long: more than 65536 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<Instrument> instruments;
    std::string error;
    EXPECT_FALSE(ParseInstrumentConfig(std::string(Prelude) + c.Line + "\n", "lab.conf",
                                       &instruments, &error));
    EXPECT_EQ(error, "lab.conf:3: " + c.Message);
  }
}

TEST(InstrumentConfigTest, ConflictsNameBothPlaces) {
  const BadLine cases[] = {
      {"value 1 2006 fixed 1\nvalue 1 1007 fixed 1",
       "lab.conf:4: channel 1007 overlaps channel 2006 of device 1"},
      {"value 1 4010 fixed 1\nvalue 1 2009 fixed 1",
       "lab.conf:4: channel 2009 overlaps channel 4010 of device 1"},
      {"param 1 2020 1\nparam 1 4020 1",
       "lab.conf:4: device 1 already has a parameter at address 20 (line 3)"},
  };
  for (const BadLine& c : cases) {
    std::vector<Instrument> instruments;
    std::string error;
    EXPECT_FALSE(ParseInstrumentConfig(std::string(Prelude) + c.Line + "\n", "lab.conf",
                                       &instruments, &error));
    EXPECT_EQ(error, c.Message);
  }
}

// Both lines parse without error, so the refusal comes from the final step and names the source
// without a line number.
TEST(InstrumentConfigTest, AFileWithoutDevicesIsRefused) {
  std::vector<Instrument> instruments;
  std::string error;
  EXPECT_FALSE(ParseInstrumentConfig("# nothing\n\n", "empty.conf", &instruments, &error));
  EXPECT_EQ(error, "empty.conf: declares no device");
}

TEST(InstrumentConfigTest, ReadsDevicesValuesAndParameters) {
  // Mixes "\r\n" and "\n" endings, a leading tab and a trailing comment. Device 4 comes before
  // device 0 to show that the result is sorted. Channels 4009 and 4996 end exactly on their
  // devices' last addresses, 12 and 999.
  const char text[] =
      "# lab bench\r\n"
      "device 4 last 12   # small block\r\n"
      "\tvalue 4 1005 ramp 10 -5 2.5\r\n"
      "value 4 2006 wave 300 50 10\n"
      "value 4 4009 fixed -0.75\n"
      "param 4 2020 -300\n"
      "device 0 last 999\n"
      "value 0 4996 fixed 1e18\n"
      "param 0 1000 255\n";
  std::vector<Instrument> instruments;
  std::string error;
  // ASSERT rather than EXPECT, because the indexing below would read past the vector if parsing
  // failed.
  ASSERT_TRUE(ParseInstrumentConfig(text, "lab.conf", &instruments, &error)) << error;
  ASSERT_EQ(instruments.size(), 2u);
  // Device 0 comes first although it was declared second, since instruments are returned by
  // ascending device number.
  const Instrument& zero = instruments[0];
  EXPECT_EQ(zero.DeviceNumber, 0);
  EXPECT_EQ(zero.LastAddress, 999);
  // Address 0 lies ahead of the value block, which is allowed for a parameter but not for a value
  // channel.
  EXPECT_EQ(zero.Parameters.at(0).Value, 255);

  const Instrument& four = instruments[1];
  EXPECT_EQ(four.DeviceNumber, 4);
  EXPECT_EQ(four.LastAddress, 12);
  ASSERT_EQ(four.Channels.size(), 3u);
  // Channels keep the order of their lines. They cover 5, 6 to 7 and 9 to 12, which leaves address
  // 8 without a channel; a gap in the block is accepted.
  EXPECT_EQ(four.Channels[0].ChannelNumber, 1005);
  EXPECT_EQ(four.Channels[0].Model.Shape, ValueShape::Ramp);
  EXPECT_EQ(four.Channels[0].Model.Base, 10);
  // A negative rise is valid: the ramp falls from 10 to 5, and both ends fit a byte.
  EXPECT_EQ(four.Channels[0].Model.Span, -5);
  EXPECT_EQ(four.Channels[0].Model.PeriodSeconds, 2.5);
  EXPECT_EQ(four.Channels[1].Model.Shape, ValueShape::Wave);
  EXPECT_EQ(four.Channels[2].Model.Base, -0.75);
  // Looked up by address, 20, not by channel number. It lies past the device's last address, 12,
  // which limits only value channels.
  EXPECT_EQ(four.Parameters.at(20).ChannelNumber, 2020);
  EXPECT_EQ(four.Parameters.at(20).Value, -300);
  // Block of device 4 with values held still: 10, 300, -0.75, addresses 5 to 12.
  EXPECT_EQ(RenderValueBlock(four, 99, true), "0A2C010080C00000");
}

}  // namespace
}  // namespace sim
