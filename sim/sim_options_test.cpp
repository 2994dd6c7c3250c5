#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

// Stands in for main's argument array without the program name, so the first element is already an
// option. An empty vector gives a count of 0.
bool Parse(std::vector<const char*> arguments, SimOptions* options, std::string* error) {
  return ParseSimOptions(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(SimOptionsTest, DefaultsServeAPseudoTerminal) {
  SimOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, &options, &error));
  EXPECT_TRUE(options.ServePty);
  EXPECT_EQ(options.Seed, 1u);
  EXPECT_FALSE(options.IsStatic);
  // Shares run from 0 to 1, so a sum of 0 means that each of the five is 0.
  EXPECT_EQ(options.Faults.Checksum + options.Faults.Silence + options.Faults.Garbage +
                options.Faults.Lowercase + options.Faults.Truncate,
            0);
  EXPECT_EQ(options.Faults.LateMilliseconds, 0);
}

TEST(SimOptionsTest, ReadsEveryOption) {
  SimOptions options;
  std::string error;
  // Mixes the two spellings, "--seed N" and "--config=FILE". In "--fault=late=1500" just the first
  // equals sign ends the option name. The five fault shares add up to 0.75; lateshare would bring
  // that to 1.25, so this passing shows that lateshare stays out of the limit of 1.
  ASSERT_TRUE(Parse(
      {"--device", "/dev/ttyUSB0@19200", "--config=lab.conf", "--static", "--seed", "4294967295",
       "--fault", "checksum=0.1,silence=0.2,garbage=0.05,lowercase=0.15,truncate=0.25",
       "--fault=late=1500,lateshare=0.5"},
      &options, &error))
      << error;
  EXPECT_FALSE(options.ServePty);
  EXPECT_EQ(options.DevicePath, "/dev/ttyUSB0");
  EXPECT_EQ(options.Baud, 19200);
  EXPECT_EQ(options.ConfigPath, "lab.conf");
  EXPECT_TRUE(options.IsStatic);
  EXPECT_EQ(options.Seed, 4294967295u);
  // Exact comparison works here because the parsed text and the literal round to the same double.
  EXPECT_EQ(options.Faults.Checksum, 0.1);
  EXPECT_EQ(options.Faults.Silence, 0.2);
  EXPECT_EQ(options.Faults.Garbage, 0.05);
  EXPECT_EQ(options.Faults.Lowercase, 0.15);
  EXPECT_EQ(options.Faults.Truncate, 0.25);
  EXPECT_EQ(options.Faults.LateMilliseconds, 1500);
  EXPECT_EQ(options.Faults.Late, 0.5);

  // Each parse below gets a fresh object, so values left by the long command line can't satisfy a
  // check. Without an @BAUD suffix the default rate must survive.
  SimOptions plain;
  ASSERT_TRUE(Parse({"--device", "/dev/ttyS1"}, &plain, &error));
  EXPECT_EQ(plain.DevicePath, "/dev/ttyS1");
  EXPECT_EQ(plain.Baud, 9600);
  SimOptions help;
  ASSERT_TRUE(Parse({"--help"}, &help, &error));
  EXPECT_TRUE(help.ShowHelp);
  SimOptions version;
  ASSERT_TRUE(Parse({"--version"}, &version, &error));
  EXPECT_TRUE(version.ShowVersion);
  // The last --seed wins; every --fault adds to the ones before it.
  SimOptions twice;
  ASSERT_TRUE(
      Parse({"--seed", "3", "--seed=4", "--fault", "checksum=0.5", "--fault", "silence=0.25"},
            &twice, &error))
      << error;
  EXPECT_EQ(twice.Seed, 4u);
  // Still 0.5 after the second --fault, which names silence alone.
  EXPECT_EQ(twice.Faults.Checksum, 0.5);
  EXPECT_EQ(twice.Faults.Silence, 0.25);
}

struct BadUse {
  std::vector<const char*> Arguments;
  const char* Message;
};

TEST(SimOptionsTest, BadUseGetsAReason) {
  const BadUse cases[] = {
      {{"--verbose"}, "unknown option --verbose"},
      {{"pty"}, "unexpected argument pty"},
      {{"--config"}, "--config needs a value"},
      {{"--static=1"}, "--static takes no value"},
      {{"--version=yes"}, "--version takes no value"},
      {{"--pty", "--device", "/dev/ttyS0"}, "--pty, --device and --tcp exclude each other"},
      {{"--tcp", "0", "--device", "/dev/ttyS0"}, "--pty, --device and --tcp exclude each other"},
      {{"--device", "/dev/ttyS0", "--link", "/tmp/x"}, "--link goes with --pty only"},
      {{"--tcp", "0", "--link", "/tmp/x"}, "--link goes with --pty only"},
      {{"--device", "@9600"}, "--device needs a path"},
      {{"--device", "/dev/ttyS0@9601"},
       "baud \"9601\" is not one of 1200 2400 4800 9600 19200 38400 57600 115200 230400"},
      {{"--device", "/dev/ttyS0@"},
       "baud \"\" is not one of 1200 2400 4800 9600 19200 38400 57600 115200 230400"},
      {{"--seed", "-1"}, "--seed: expected a whole number from 0 to 4294967295, not \"-1\""},
      {{"--seed", "4294967296"},
       "--seed: expected a whole number from 0 to 4294967295, not \"4294967296\""},
      {{"--fault", "checksum"}, "fault \"checksum\" has no value (expected KIND=VALUE)"},
      {{"--fault", "checksum=1.5"}, "\"checksum=1.5\": expected a share from 0 to 1"},
      {{"--fault", "silence=x"}, "\"silence=x\": expected a share from 0 to 1"},
      {{"--fault", "noise=0.1"},
       "unknown fault \"noise\" (expected checksum, silence, garbage, lowercase, truncate, "
       "late or lateshare)"},
      {{"--fault", "late=-5"}, "\"late=-5\": expected a delay in milliseconds, 0 to 600000"},
      {{"--fault", "checksum=0.6,garbage=0.6"}, "the fault shares add up to more than 1"},
      {{"--fault", "checksum=0.1,,garbage=0.1"},
       "fault list \"checksum=0.1,,garbage=0.1\" has an empty item"},
      {{"--fault", ""}, "fault list \"\" has an empty item"},
  };
  for (const BadUse& c : cases) {
    SimOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.Arguments, &options, &error)) << c.Message;
    EXPECT_EQ(error, c.Message);
  }
}

TEST(SimOptionsTest, HelpDocumentsTheConfigFormatAndTheBuiltIns) {
  const std::string help = HelpText();
  // Searching backwards from position 0 can match at the very start only, which makes this a
  // prefix test.
  EXPECT_EQ(help.rfind("usage: instrument-sim", 0), 0u) << help;
  for (const char* word :
       {"usage: instrument-sim", "device DEVICE last ADDRESS", "param DEVICE CHANNEL VALUE",
        "wave BASE AMPLITUDE PERIOD", "lowercase=P", "late=MS", "device 3 last 12"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace sim
