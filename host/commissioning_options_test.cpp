/*
 * These tests run the parser for the one-shot commands scan, read and write inside the test
 * process, without starting pollhost. Argument lists go straight to ParseCommandLine. Bad ones sit
 * in a table and pass through one parameterized test, which compares the failure's text and its
 * exit status. Good ones pass through Parsed, which expects no failure and hands the filled
 * options to the test for checking. The last test looks for fixed phrases in the help texts.
 */
#include "host/commissioning_options.h"

#include <gtest/gtest.h>

#include <cctype>

#include "host/command_line.h"
#include "host/testing/failure_of.h"

namespace {

// One refused command line. Arguments leaves out the program's name, and Message must equal the
// failure's text in full, not just occur in it.
struct BadUse {
  std::vector<std::string> Arguments;
  std::string Message;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of BadUse. Without it a failing case would be shown as raw bytes instead of its command line.
void PrintTo(const BadUse& use, std::ostream* out) {
  for (const std::string& argument : use.Arguments) *out << argument << ' ';
}

class OneShotBadUseTest : public testing::TestWithParam<BadUse> {};

// The status starts as Success, so the second check passes only if the failing call changed it to
// BadUse. The lambda needs no capture because GetParam is static.
TEST_P(OneShotBadUseTest, IsRefusedWithAShortReason) {
  ExitStatus status = ExitStatus::Success;
  EXPECT_EQ(FailureOf([] { ParseCommandLine(GetParam().Arguments); }, &status), GetParam().Message);
  EXPECT_EQ(status, ExitStatus::BadUse);
}

// The expected messages quote the piece that was not understood. For --devices 1,,2 that is the
// empty text between the commas, while -1 is read as a number and refused for its range, not taken
// for an option.
INSTANTIATE_TEST_SUITE_P(
    Arguments, OneShotBadUseTest,
    testing::Values(
        // Without --port a user with hardware would be answered by the simulator.
        BadUse{{"scan"}, "scan needs --port (ID=sim, or ID=DEVICE for a serial line)"},
        BadUse{{"read", "1", "2006"}, "read needs --port (ID=sim, or ID=DEVICE for a serial line)"},
        BadUse{{"write", "1", "2020", "5"},
               "write needs --port (ID=sim, or ID=DEVICE for a serial line)"},
        BadUse{{"scan", "--port", "1=sim", "--port", "2=sim"},
               "scan talks on one port: --port 2=sim after --port 1=sim"},
        BadUse{{"scan", "--port", "sim"},
               "--port sim: expected ID=sim or ID=DEVICE[@BAUD] with an integer ID"},
        BadUse{{"scan", "--port", "1=sim", "--timeout", "0"},
               "--timeout: expected a whole number of at least 1, not \"0\""},
        BadUse{{"scan", "--port", "1=sim", "--devices", "0-256"},
               "--devices 0-256: device 256 is outside 0 to 255"},
        BadUse{{"scan", "--port", "1=sim", "--devices", "9-3"},
               "--devices 9-3: range 9-3 runs backwards"},
        BadUse{{"scan", "--port", "1=sim", "--devices", "1,,2"},
               "--devices 1,,2: expected device numbers and ranges such as 0-255 or 1-3,7, not "
               "\"\""},
        BadUse{{"scan", "--port", "1=sim", "--devices", "-1"},
               "--devices -1: device -1 is outside 0 to 255"},
        BadUse{{"scan", "--port", "1=sim", "--devices", "0x10"},
               "--devices 0x10: expected device numbers and ranges such as 0-255 or 1-3,7, not "
               "\"0x10\""},
        BadUse{{"scan", "--port", "1=sim", "7"}, "unexpected argument 7"},
        // Options of a polling run: refused, or pointed to where the command takes them.
        BadUse{{"--port", "1=sim", "scan"},
               "scan takes --port after its name: pollhost scan --port ..."},
        BadUse{{"--json", "read", "--port", "1=sim", "1", "2006"},
               "read takes --json after its name: pollhost read --json ..."},
        BadUse{{"scan", "--port", "1=sim", "--cycles", "2"}, "scan takes no --cycles"},
        BadUse{{"read", "--port", "1=sim", "--channels", "t.csv", "1", "2006"},
               "read takes no --channels"},
        BadUse{{"read", "--port", "1=sim", "1"}, "read needs DEVICE and at least one CHANNEL"},
        BadUse{{"read", "--port", "1=sim", "x1", "2006"}, "DEVICE \"x1\" is not a 32-bit integer"},
        BadUse{{"read", "--port", "1=sim", "1", "2006", "20.6"},
               "CHANNEL \"20.6\" is not a 32-bit integer"},
        BadUse{{"read", "--port", "1=sim", "1", "99999999999"},
               "CHANNEL \"99999999999\" is not a 32-bit integer"},
        BadUse{{"write", "--port", "1=sim", "1", "2020"}, "write needs DEVICE, CHANNEL and VALUE"},
        BadUse{{"write", "--port", "1=sim", "1", "2020", "5", "6"}, "unexpected argument 6"},
        BadUse{{"write", "--port", "1=sim", "--readback", "no", "1", "2020", "5"},
               "--readback: expected on or off, not \"no\""},
        BadUse{{"write", "--port", "1=sim", "--parameter", "1", "2020", "5"},
               "unknown option --parameter"}),
    [](const testing::TestParamInfo<BadUse>& info) {
      // Test names must be unique and made of letters, digits and underscores. The index in front
      // keeps two command lines apart that turn into the same text. The fourth case, for example,
      // becomes 3_scan___port_1_sim___port_2_sim.
      std::string name = std::to_string(info.index);
      for (const std::string& argument : info.param.Arguments) {
        name += '_';
        // isalnum is undefined for a negative char, hence the cast.
        for (char c : argument) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

// An ASSERT is not possible in a function that returns a value, so a refused command line is
// recorded as a failure and the caller goes on with default options. The lambda captures by
// reference to get the parsed options out.
HostOptions Parsed(const std::vector<std::string>& arguments) {
  HostOptions options;
  EXPECT_EQ(FailureOf([&] { options = ParseCommandLine(arguments); }), NoFailure);
  return options;
}

TEST(OneShotCommandLineTest, ScanAsksEveryDeviceNumberWithAShortTimeOutByDefault) {
  HostOptions options = Parsed({"scan", "--port", "3=/dev/ttyUSB0@19200"});
  ASSERT_EQ(options.OneShot, OneShotCommand::Scan);
  EXPECT_EQ(options.Scan.Line.Port.Id, 3);
  EXPECT_EQ(options.Scan.Line.Port.Device, "/dev/ttyUSB0");
  EXPECT_EQ(options.Scan.Line.Port.Baud, 19200);
  EXPECT_EQ(options.Scan.Line.TimeoutMilliseconds, 100);
  // The size is asserted, not just expected, because front() and back() are undefined on an empty
  // vector.
  ASSERT_EQ(options.Scan.Devices.size(), 256u);
  EXPECT_EQ(options.Scan.Devices.front(), 0);
  EXPECT_EQ(options.Scan.Devices.back(), 255);
  EXPECT_FALSE(options.Scan.Line.Json);
}

TEST(OneShotCommandLineTest, EachCommandTakesItsOptionsAndTheModule) {
  // The option is split at its first equals sign, so --port=1=sim gives the value 1=sim. The
  // device list comes back sorted and without repeats: 200-202,7,1-3,2 names device 2 twice, but
  // it is kept once.
  HostOptions scan = Parsed({"scan", "--port=1=sim", "--devices", "200-202,7,1-3,2", "--timeout",
                             "40", "--json", "--trace", "--module", "m.so"});
  EXPECT_EQ(scan.Scan.Devices, (std::vector<int>{1, 2, 3, 7, 200, 201, 202}));
  EXPECT_EQ(scan.Scan.Line.TimeoutMilliseconds, 40);
  EXPECT_TRUE(scan.Scan.Line.Json);
  EXPECT_TRUE(scan.Scan.Line.Trace);
  EXPECT_TRUE(scan.Scan.Line.Port.Simulated);
  EXPECT_EQ(scan.ModulePath, "m.so");

  // Here --module stands before the command's name, while the scan above has it after. The
  // --parameter switch takes no value, so the 300 behind it is the device.
  HostOptions read = Parsed({"--module", "m.so", "read", "--port", "1=sim", "--parameter", "300",
                             "2020", "4030", "123", "-123"});
  ASSERT_EQ(read.OneShot, OneShotCommand::Read);
  EXPECT_EQ(read.ModulePath, "m.so");
  // Passed on as given, as a table's would be: the module reports what it cannot serve.
  EXPECT_EQ(read.Read.Device, 300);
  // Channels keep the order in which they were given, unlike scan's device list, and -123 is taken
  // as a channel although it starts with a dash.
  EXPECT_EQ(read.Read.Channels, (std::vector<int>{2020, 4030, 123, -123}));
  EXPECT_TRUE(read.Read.Parameters);
  // A read without --timeout waits up to 1000 milliseconds, ten times the default of a scan.
  EXPECT_EQ(read.Read.Line.TimeoutMilliseconds, 1000);

  HostOptions write = Parsed(
      {"write", "--port", "1=sim", "--readback", "off", "--no-value-check", "1", "2020", "-300"});
  ASSERT_EQ(write.OneShot, OneShotCommand::Write);
  EXPECT_EQ(write.Write.Device, 1);
  EXPECT_EQ(write.Write.Channel, 2020);
  EXPECT_EQ(write.Write.Value, "-300");  // a negative value is no option
  EXPECT_FALSE(write.Write.ReadBack);
  EXPECT_FALSE(write.Write.CheckValue);

  // Both checks of a write are on unless they are switched off, so the two EXPECT_FALSE above show
  // the effect of the options.
  HostOptions defaults = Parsed({"write", "--port", "1=sim", "1", "2020", "5"});
  EXPECT_TRUE(defaults.Write.ReadBack);
  EXPECT_TRUE(defaults.Write.CheckValue);
}

TEST(OneShotCommandLineTest, HelpOfEachCommandSaysWhatItDoesAndHowItEnds) {
  struct Expected {
    const char* Command;
    std::vector<const char*> Words;
  };
  // Each phrase must occur in the help letter for letter. One of them spans a line break, so
  // wrapping that sentence differently fails the test even if the wording stays.
  const Expected commands[] = {
      {"scan",
       {"usage: pollhost [--module PATH] scan --port ID=TARGET", "(default 100)", "--devices LIST",
        "(default 0-255)", "empty reply", "256 x the time-out", "progress line",
        "when that is a terminal", "Ctrl-C", "\"event\":\"device\"", "Exit status: 0"}},
      {"read",
       {"usage: pollhost [--module PATH] read", "DEVICE CHANNEL [CHANNEL...]", "--parameter",
        "code 300", "code 500", "(default 1000)", "first the value's width", "3 the module",
        "2 bad use"}},
      {"write",
       {"usage: pollhost [--module PATH] write", "DEVICE CHANNEL VALUE", "--readback on|off",
        "--no-value-check", "read back", "before\nanything is sent", "24 significant bits",
        "3 the module", "nothing is sent then"}},
  };
  for (const Expected& expected : commands) {
    // With --help a command parses without --port and its positional arguments, which it would
    // otherwise insist on.
    HostOptions options = Parsed({expected.Command, "--help"});
    EXPECT_TRUE(options.Help);
    EXPECT_EQ(options.HelpCommand, expected.Command);
    const std::string help = HelpText(expected.Command);
    for (const char* word : expected.Words) {
      EXPECT_NE(help.find(word), std::string::npos) << expected.Command << ": " << word << "\n"
                                                    << help;
    }
  }
  // Called without a command, HelpText gives the general help, which has to mention the three
  // commands and point to their own help.
  const std::string help = HelpText();
  for (const char* word :
       {"scan --port", "read --port", "write --port", "'pollhost scan --help'"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
