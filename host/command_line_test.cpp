#include "host/command_line.h"

#include <gtest/gtest.h>

#include <cctype>

#include "host/testing/failure_of.h"
#include "host/testing/test_names.h"

namespace {

// One refused command line. The type shares its name with the status ExitStatus::BadUse, which is
// why the status is written with its scope in the tests below.
struct BadUse {
  std::vector<std::string> Arguments;
  // Compared whole, not as a fragment: a change of wording in the reader, even of a quote or a
  // comma, has to be made here too.
  std::string Message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadUse. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const BadUse& use, std::ostream* out) {
  for (const std::string& argument : use.Arguments) *out << argument << ' ';
}

// A test's name made of its arguments: "3___cycles__1".
std::string NameOfCase(const testing::TestParamInfo<BadUse>& info) {
  // GoogleTest wants the names within one instantiation to be unique, and two rows could give the
  // same text once their punctuation is replaced; the row's index keeps them apart. The row
  // {"--cycles", "-1"} has index 3, so "3" + "_" + "__cycles" + "_" + "_1" gives the name above. A
  // row inserted in the middle renumbers the ones after it, which matters to a test filter that
  // names a row.
  std::string name = std::to_string(info.index);
  for (const std::string& argument : info.param.Arguments) name += '_' + TestNameOf(argument);
  return name;
}

// Empty, because it serves only to carry the row to the test. Both instantiations below attach to
// it, so a refusal is tested by adding a row, without a new test body.
class BadUseTest : public testing::TestWithParam<BadUse> {};

// One device however it is spelt: a path with its links and dots resolved, a COM port's
// name in any case, with or without the device prefix.
#if defined(_WIN32)
const BadUse SameDeviceSpeltTwoWays{
    {"--port", "1=COM3", "--port", "2=\\\\.\\com3@19200"},
    "--port 2=\\\\.\\com3@19200: \\\\.\\com3 is \\\\.\\COM3, already given to port 1"};
#else
// The second path differs in text, but its "." resolves away, and the differing baud rate does not
// make it another device. The message then gives both the spelling and the resolved name. The row
// is defined out here because preprocessor directives inside the arguments of a macro, as
// INSTANTIATE_TEST_SUITE_P is, have undefined behaviour.
const BadUse SameDeviceSpeltTwoWays{
    {"--port", "1=/dev/null", "--port", "2=/dev/./null@19200"},
    "--port 2=/dev/./null@19200: /dev/./null is /dev/null, already given to port 1"};
#endif

TEST_P(BadUseTest, IsRefusedWithAShortReason) {
  // Starts as the status that would be wrong here, so a refusal that leaves it unset fails the
  // second check.
  ExitStatus status = ExitStatus::Success;
  // The lambda can do without a capture because GetParam is a static member of the fixture's base.
  // If nothing is thrown, FailureOf gives NoFailure, which differs from the row's message, so an
  // accepted line fails the test as well.
  EXPECT_EQ(FailureOf([] { ParseCommandLine(GetParam().Arguments); }, &status), GetParam().Message);
  EXPECT_EQ(status, ExitStatus::BadUse);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BadUseTest,
    testing::Values(
        BadUse{{"--bogus"}, "unknown option --bogus"},
        BadUse{{"--cycles"}, "--cycles needs a value"}, BadUse{{"--port"}, "--port needs a value"},
        BadUse{{"--cycles", "-1"}, "--cycles: expected a whole number of at least 0, not \"-1\""},
        BadUse{{"--cycles", "3x"}, "--cycles: expected a whole number of at least 0, not \"3x\""},
        // Every exchange would fail at once.
        BadUse{{"--timeout", "0"}, "--timeout: expected a whole number of at least 1, not \"0\""},
        BadUse{{"--timeout", " 5"}, "--timeout: expected a whole number of at least 1, not \" 5\""},
        BadUse{{"--interval=99999999999"},
               "--interval: expected a whole number of at least 0, not \"99999999999\""},
        BadUse{{"--readback", "yes"}, "--readback: expected on or off, not \"yes\""},
        BadUse{{"--version=1"}, "--version takes no value"},
        BadUse{{"--json=1"}, "--json takes no value"},
        BadUse{{"--port", "sim"},
               "--port sim: expected ID=sim, ID=DEVICE[@BAUD[,FRAMING]], ID=tcp://HOST:PORT or "
               "ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]] with an integer ID"},
        BadUse{{"--port", "x=sim"},
               "--port x=sim: expected ID=sim, ID=DEVICE[@BAUD[,FRAMING]], ID=tcp://HOST:PORT or "
               "ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]] with an integer ID"},
        BadUse{{"--port", "1="}, "--port 1=: no device given"},
        BadUse{{"--port", "1=@9600"}, "--port 1=@9600: no device given"},
        BadUse{{"--port", "1=/dev/ttyS0@12345"},
               "--port 1=/dev/ttyS0@12345: unsupported baud rate \"12345\" (supported: 50, 75, "
               "110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, "
               "57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, "
               "1500000, 2000000, 2500000, 3000000, 3500000, 4000000)"},
        BadUse{{"--port", "1=/dev/ttyS0@9600,8N3"},
               "--port 1=/dev/ttyS0@9600,8N3: unsupported framing \"8N3\" (expected data bits 7 "
               "or 8, parity N, E or O, stop bits 1 or 2, as in 8N1 or 7E1)"},
        BadUse{{"--port", "1=/dev/ttyS0@9600,"},
               "--port 1=/dev/ttyS0@9600,: unsupported framing \"\" (expected data bits 7 or 8, "
               "parity N, E or O, stop bits 1 or 2, as in 8N1 or 7E1)"},
        BadUse{{"--port", "1=/dev/ttyS0@,7E1"},
               "--port 1=/dev/ttyS0@,7E1: unsupported baud rate \"\" (supported: 50, 75, 110, "
               "134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, "
               "115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, "
               "2000000, 2500000, 3000000, 3500000, 4000000)"},
        BadUse{{"--port", "1=tcp://plant:0"},
               "--port 1=tcp://plant:0: the TCP port must be 1 to 65535, not \"0\""},
        BadUse{{"--port", "1=tcp://plant"},
               "--port 1=tcp://plant: expected HOST:PORT after the scheme (an IPv6 HOST in "
               "brackets)"},
        BadUse{{"--port", "1=tcp://::1:4001"},
               "--port 1=tcp://::1:4001: expected HOST:PORT after the scheme (an IPv6 HOST in "
               "brackets)"},
        BadUse{{"--port", "1=tcp://:4001"}, "--port 1=tcp://:4001: no host given"},
        BadUse{{"--port", "1=tcp://plant:4001@9600"},
               "--port 1=tcp://plant:4001@9600: a raw TCP port takes no line settings (the "
               "device server keeps its own; rfc2217:// sets them)"},
        BadUse{{"--port", "1=rfc2217://plant:4001@9601"},
               "--port 1=rfc2217://plant:4001@9601: unsupported baud rate \"9601\" (supported: "
               "50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, "
               "38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, "
               "1500000, 2000000, 2500000, 3000000, 3500000, 4000000)"},
        BadUse{{"--port", "1=telnet://plant:23"},
               "--port 1=telnet://plant:23: unknown scheme (expected tcp:// or rfc2217://)"},
        BadUse{{"--port", "1=tcp://plant:4001", "--port", "2=rfc2217://plant:4001"},
               "--port 2=rfc2217://plant:4001: plant:4001 is already given to port 1"},
        BadUse{{"--reply-match", "frame"},
               "--reply-match: expected command, exact, device or off, not \"frame\""},
        BadUse{{"--settle", "-1"}, "--settle: expected a whole number of at least 0, not \"-1\""},
        // A settle window is at most ten time-outs, at least 2 s: a floor above that
        // cannot be kept.
        BadUse{{"--timeout", "100", "--settle", "2001"},
               "--settle 2001: longer than a settle window may grow (2000 ms with --timeout 100: "
               "ten time-outs, at least 2000 ms); the line is drained that long after every "
               "read that times out"},
        BadUse{{"--settle", "10001"},
               "--settle 10001: longer than a settle window may grow (10000 ms with --timeout "
               "1000: ten time-outs, at least 2000 ms); the line is drained that long after "
               "every read that times out"},
        BadUse{{"--flow", "hardware"},
               "--flow: expected none, rtscts or xonxoff, not \"hardware\""},
        BadUse{{"--port", "1=sim", "--port", "1=/dev/ttyS0"},
               "--port 1=/dev/ttyS0: port 1 is given twice"},
        // One device cannot serve two ports: each would take the other's replies.
        BadUse{{"--port", "1=/dev/null", "--port", "2=/dev/null"},
               "--port 2=/dev/null: /dev/null is already given to port 1"},
        SameDeviceSpeltTwoWays,
        BadUse{{"--port", "5=/nonexistent/ttyUSB0", "--port", "6=sim", "--port",
                "7=/nonexistent/ttyUSB0@115200"},
               "--port 7=/nonexistent/ttyUSB0@115200: /nonexistent/ttyUSB0 is already given to "
               "port 5"},
        BadUse{{"table.csv"}, "unexpected argument table.csv"},
        BadUse{{"dump"}, "dump needs the archive FILE"},
        BadUse{{"dump", "a", "b"}, "unexpected argument b"},
        BadUse{{"dump", "a", "--cycles", "2"}, "dump takes no --cycles"},
        BadUse{{"--port", "1=sim", "dump", "a"}, "dump takes no --port"},
        BadUse{{"dump", "a", "--csv", "x.csv"}, "dump takes no --csv"},
        BadUse{{"--csv", "-", "--json"}, "--csv - and --json both want standard output"}),
    NameOfCase);

TEST(CommandLineTest, NetworkPortsNameTheirHostPortAndLineSettings) {
  HostOptions options =
      ParseCommandLine({"--port", "1=tcp://plant-7:4001", "--port", "2=tcp://[fe80::1]:4002",
                        "--port", "3=rfc2217://10.0.0.5:2217@19200,7E1", "--port",
                        "4=rfc2217://[::1]:2217", "--reopen", "off"});
  ASSERT_EQ(options.Ports.size(), 4u);
  EXPECT_EQ(options.Ports[0].Kind, PortKind::Tcp);
  EXPECT_EQ(options.Ports[0].Host, "plant-7");
  EXPECT_EQ(options.Ports[0].NetworkPort, 4001);
  EXPECT_EQ(PortTargetText(options.Ports[0]), "tcp://plant-7:4001");
  EXPECT_EQ(options.Ports[1].Host, "fe80::1");
  EXPECT_EQ(PortTargetText(options.Ports[1]), "tcp://[fe80::1]:4002");
  EXPECT_EQ(options.Ports[2].Kind, PortKind::Rfc2217);
  EXPECT_EQ(options.Ports[2].Host, "10.0.0.5");
  EXPECT_EQ(options.Ports[2].Baud, 19200);
  EXPECT_EQ(PortTargetText(options.Ports[2]), "rfc2217://10.0.0.5:2217@19200,7E1");
  EXPECT_EQ(PortTargetText(options.Ports[3]), "rfc2217://[::1]:2217@9600,8N1");
  EXPECT_FALSE(options.Reopen);
  EXPECT_TRUE(ParseCommandLine({}).Reopen);
}

TEST(CommandLineTest, DefaultsLeaveTheChoicesToTheRun) {
  HostOptions options;
  ASSERT_EQ(FailureOf([&] { options = ParseCommandLine({}); }), NoFailure);
  EXPECT_TRUE(options.Ports.empty());
  EXPECT_FALSE(options.Cycles);
  EXPECT_FALSE(options.IntervalMilliseconds);
  EXPECT_EQ(options.TimeoutMilliseconds, 1000);
  EXPECT_FALSE(options.ReadBack);
  EXPECT_FALSE(options.Json);
  EXPECT_FALSE(options.Wrapping.Trace);
  EXPECT_FALSE(options.Dump);
  EXPECT_EQ(options.Wrapping.Matching, ReplyMatch::Command);
  EXPECT_EQ(options.Wrapping.SettleMilliseconds, DefaultSettleMilliseconds);
  EXPECT_EQ(options.Flow, FlowControl::None);
}

TEST(CommandLineTest, ReadsEveryOptionInBothSpellings) {
  HostOptions options;
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine({"--module",
                                          "m.so",
                                          "--port",
                                          "7=sim",
                                          "--port=-3=/dev/pts/4",
                                          "--port",
                                          "2=/dev/tty@x@115200",
                                          "--port",
                                          "4=/dev/ttyUSB1@4800,7o2",
                                          "--channels=t.csv",
                                          "--cycles",
                                          "0",
                                          "--interval",
                                          "250",
                                          "--timeout=50",
                                          "--readback",
                                          "off",
                                          "--json",
                                          "--archive",
                                          "a.arc",
                                          "--trace",
                                          "--reply-match=device",
                                          "--settle",
                                          "0",
                                          "--flow",
                                          "xonxoff"});
            }),
            NoFailure);
  EXPECT_EQ(options.ModulePath, "m.so");
  ASSERT_EQ(options.Ports.size(), 4u);
  EXPECT_EQ(options.Ports[0].Id, 7);
  EXPECT_EQ(options.Ports[0].Kind, PortKind::Sim);
  EXPECT_EQ(options.Ports[1].Id, -3);
  EXPECT_EQ(options.Ports[1].Kind, PortKind::Serial);
  EXPECT_EQ(options.Ports[1].Device, "/dev/pts/4");
  EXPECT_EQ(options.Ports[1].Baud, 9600);
  EXPECT_EQ(options.Ports[2].Device, "/dev/tty@x");  // the last @ starts the baud rate
  EXPECT_EQ(options.Ports[2].Baud, 115200);
  EXPECT_EQ(FramingText(options.Ports[2].Framing), "8N1");
  EXPECT_EQ(options.Ports[3].Baud, 4800);
  EXPECT_EQ(FramingText(options.Ports[3].Framing), "7O2");
  for (const PortArgument& port : options.Ports) EXPECT_EQ(port.Flow, FlowControl::XonXoff);
  for (const PortArgument& port : options.Ports) EXPECT_EQ(port.ConnectTimeoutMilliseconds, 50);
  EXPECT_EQ(options.ChannelsFile, "t.csv");
  EXPECT_EQ(options.Cycles, 0);
  EXPECT_EQ(options.IntervalMilliseconds, 250);
  EXPECT_EQ(options.TimeoutMilliseconds, 50);
  EXPECT_EQ(options.ReadBack, false);
  EXPECT_TRUE(options.Json);
  EXPECT_EQ(options.ArchiveFile, "a.arc");
  EXPECT_TRUE(options.Wrapping.Trace);
  EXPECT_EQ(options.Wrapping.Matching, ReplyMatch::Device);
  EXPECT_EQ(options.Wrapping.SettleMilliseconds, 0);
}

TEST(CommandLineTest, DumpTakesItsFileAndTheModule) {
  // The element type is written out because a range-for has to deduce it from the braced list, and
  // nested braces alone give it nothing to deduce from.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--module", "m.so", "dump", "a.arc"},
        std::vector<std::string>{"dump", "a.arc", "--module=m.so"}}) {
    HostOptions options;
    ASSERT_EQ(FailureOf([&] { options = ParseCommandLine(arguments); }), NoFailure);
    EXPECT_TRUE(options.Dump);
    EXPECT_EQ(options.DumpFile, "a.arc");
    EXPECT_EQ(options.ModulePath, "m.so");
  }
}

// A path from the root is a path on every platform, never a Windows-style "/option".
TEST(CommandLineTest, APathFromTheRootIsNoOption) {
  HostOptions options;
  ASSERT_EQ(FailureOf([&] { options = ParseCommandLine({"dump", "/data/run.arc"}); }), NoFailure);
  EXPECT_EQ(options.DumpFile, "/data/run.arc");
  ExitStatus status = ExitStatus::Success;
  // CLI11 accepts "/name" as an option by default on Windows. Here it has to be refused as a stray
  // argument, and neither show the help nor be called an unknown option.
  EXPECT_EQ(FailureOf([] { ParseCommandLine({"/help"}); }, &status), "unexpected argument /help");
  EXPECT_EQ(status, ExitStatus::BadUse);
}

// These two affect how the archive is shown, so dump accepts them before or after its name;
// options that belong to polling, such as --cycles or --port, are refused on either side.
TEST(CommandLineTest, DumpShowsJsonOrUtcWhicheverSideTheyAreGiven) {
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--json", "--utc", "dump", "a.arc"},
        std::vector<std::string>{"dump", "a.arc", "--json", "--utc"}}) {
    HostOptions options;
    ASSERT_EQ(FailureOf([&] { options = ParseCommandLine(arguments); }), NoFailure);
    EXPECT_TRUE(options.Dump);
    EXPECT_TRUE(options.Json);
    EXPECT_TRUE(options.Utc);
  }
}

TEST(CommandLineTest, TheTraceTakesAnOptionalFormAndAFile) {
  const struct {
    std::vector<std::string> Arguments;
    std::optional<TraceForm> Form;
    const char* File;
  } cases[] = {
      {{}, std::nullopt, ""},
      {{"--trace"}, TraceForm::Text, ""},
      {{"--trace", "--json"}, TraceForm::Text, ""},
      {{"--trace", "hex"}, TraceForm::Hex, ""},
      {{"--trace=text"}, TraceForm::Text, ""},
      {{"--trace-file", "t.txt"}, TraceForm::Text, "t.txt"},
      {{"--trace-file", "t.txt", "--trace", "hex"}, TraceForm::Hex, "t.txt"},
  };
  for (const auto& c : cases) {
    HostOptions options;
    ASSERT_EQ(FailureOf([&] { options = ParseCommandLine(c.Arguments); }), NoFailure);
    EXPECT_EQ(options.Wrapping.Trace, c.Form) << testing::PrintToString(c.Arguments);
    EXPECT_EQ(options.TraceFile, c.File);
  }
  EXPECT_EQ(FailureOf([] {
              ParseCommandLine({"--trace", "octal"});
            }),
            "--trace: expected text or hex, not \"octal\"");
}

// The two spellings count as one option: --cycles 3 and then --cycles=4 gives 4. This lets a user
// append an override to a stored command. --port works differently, each one adding a port.
TEST(CommandLineTest, AnOptionGivenTwiceKeepsItsLastValue) {
  HostOptions options;
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine(
                  {"--cycles", "3", "--cycles=4", "--readback", "on", "--readback", "off"});
            }),
            NoFailure);
  EXPECT_EQ(options.Cycles, 4);
  EXPECT_EQ(options.ReadBack, false);
}

// Asking for the version is a normal result with a flag set; acting on it is left to the caller.
TEST(CommandLineTest, VersionNeedsNothingElse) {
  HostOptions options;
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine({"--module", "m.so", "--version"});
            }),
            NoFailure);
  EXPECT_TRUE(options.Version);
  EXPECT_EQ(options.ModulePath, "m.so");
}

// What a person needs to write a table without reading the sources.
TEST(CommandLineTest, HelpExplainsTheTableTheDigitsTheReadBackAndTheExitStatuses) {
  const std::string help = HelpText();
  // With a start position of 0, rfind can match only at the very beginning, so this is a test for
  // a prefix that does not search the rest of the text.
  EXPECT_EQ(help.rfind("usage: pollhost", 0), 0u) << help;
  // The column names carry blanks on both sides so that they match the indented list of columns; a
  // bare "key" or "name" would be found in ordinary sentences too.
  for (const char* word : {"port,key,device,code,channel,write,value,name",
                           "  port ",
                           "  key ",
                           "  device ",
                           "  code ",
                           "  channel ",
                           "  write ",
                           "  value ",
                           "  name ",
                           "first is the value's width",
                           "last three its",
                           "24 significant",
                           "It is on unless --readback off",
                           "Exit status: 0",
                           "1 a fault of the host",
                           "2 bad use",
                           "130 a second Ctrl-C",
                           "--version",
                           "--timeout MS",
                           "dump"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

// What a person needs to know before pointing pollhost at a line, and to stop it.
TEST(CommandLineTest, HelpExplainsLinesRepliesAndStopping) {
  const std::string help = HelpText();
  for (const char* word : {"ID=DEVICE[@BAUD[,FRAMING]]", "8N1, 7E1, 8O2",
                           "--flow none|rtscts|xonxoff", "--reply-match command|exact|device|off",
                           "--settle MS", "(default 200", "a second pollhost on it",
                           "gets its settings back", "Ctrl-C stops the run after the current cycle",
                           "says so at once", "A second Ctrl-C typed on the terminal",
                           "always gracefully", "in use by another program"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

TEST(CommandLineTest, HelpIsRecognisedInEitherForm) {
  for (const char* help : {"--help", "-h"}) {
    HostOptions options;
    // Help is a successful parse, not a failure, although CLI11's own help flag makes its parser
    // throw. Another option before it does not hide it.
    ASSERT_EQ(FailureOf([&] { options = ParseCommandLine({"--json", help}); }), NoFailure);
    EXPECT_TRUE(options.Help) << help;
  }
}

TEST(CommandLineTest, ReadsTheMqttOptions) {
  HostOptions options;
  ASSERT_EQ(FailureOf([&] { options = ParseCommandLine({}); }), NoFailure);
  EXPECT_FALSE(options.Mqtt);
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine({"--mqtt-retain", "--mqtt", "mqtt://u@b:1884/p/q",
                                          "--mqtt-queue=7", "--mqtt-wait", "0"});
            }),
            NoFailure);
  ASSERT_TRUE(options.Mqtt);
  EXPECT_FALSE(options.Mqtt->Tls);
  EXPECT_EQ(options.Mqtt->Host, "b");
  EXPECT_EQ(options.Mqtt->Port, 1884);
  EXPECT_EQ(options.Mqtt->User, "u");
  EXPECT_EQ(options.Mqtt->Prefix, "p/q");
  EXPECT_TRUE(options.MqttRetain);
  EXPECT_FALSE(options.MqttBatch);
  EXPECT_EQ(options.MqttQueueLimit, 7);
  EXPECT_EQ(options.MqttWaitMilliseconds, 0);
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine({"--mqtt", "mqtts://b", "--mqtt-cafile", "ca.pem"});
            }),
            NoFailure);
  ASSERT_TRUE(options.Mqtt);
  EXPECT_TRUE(options.Mqtt->Tls);
  EXPECT_EQ(options.Mqtt->Port, 8883);
  EXPECT_EQ(options.MqttCaFile, "ca.pem");
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine({"--mqtt", "mqtt://b", "--mqtt-batch"});
            }),
            NoFailure);
  EXPECT_TRUE(options.MqttBatch);
  EXPECT_EQ(options.MqttQueueLimit, DefaultMqttQueueLimit);
  EXPECT_EQ(options.MqttWaitMilliseconds, DefaultMqttWaitMilliseconds);
}

TEST(CommandLineTest, ReadsTheDatabaseOptionsAndRefusesWhatMakesNoSense) {
  HostOptions options;
  ASSERT_EQ(FailureOf([&] { options = ParseCommandLine({"--db", "d.db"}); }), NoFailure);
  EXPECT_EQ(options.DatabaseFile, "d.db");
  EXPECT_EQ(options.DatabaseQueueLimit, DefaultDatabaseQueueRecords);
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine({"--db-queue", "50", "--db", "d.db"});
            }),
            NoFailure);
  EXPECT_EQ(options.DatabaseQueueLimit, 50);
  ASSERT_EQ(FailureOf([&] {
              options = ParseCommandLine(
                  {"--db", "postgresql://plant@db1/lines", "--db-gateway", "hall-2"});
            }),
            NoFailure);
  EXPECT_EQ(options.DatabaseGateway, "hall-2");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--db", ""}, "--db needs a file name"},
      {{"--db-queue", "5"}, "--db-queue needs --db FILE"},
      {{"--db", "d.db", "--db-queue", "0"},
       "--db-queue: expected a whole number from 1 to 100000000, not \"0\""},
      {{"--db", "d.db", "--db-gateway", "hall-2"},
       "--db-gateway needs --db with a PostgreSQL database"},
  };
  for (const auto& [arguments, message] : cases) {
    ExitStatus status = ExitStatus::Success;
    EXPECT_EQ(FailureOf([&] { ParseCommandLine(arguments); }, &status), message);
    EXPECT_EQ(status, ExitStatus::BadUse) << message;
  }
}

TEST(CommandLineTest, RefusesMqttOptionsThatMakeNoSense) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--mqtt-retain"}, "--mqtt-retain needs --mqtt URL"},
      {{"--mqtt-batch"}, "--mqtt-batch needs --mqtt URL"},
      {{"--mqtt-queue", "5"}, "--mqtt-queue needs --mqtt URL"},
      {{"--mqtt", "mqtt://b", "--mqtt-queue", "0"},
       "--mqtt-queue: expected a whole number from 1 to 10000000, not \"0\""},
      {{"--mqtt", "mqtt://b", "--mqtt-wait", "-1"},
       "--mqtt-wait: expected a whole number of at least 0, not \"-1\""},
      {{"--mqtt", "b:1883"}, "--mqtt: expected mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://..."},
      {{"--mqtt", "mqtt://b", "--mqtt-cafile", "ca.pem"}, "--mqtt-cafile needs an mqtts:// URL"},
      {{"--mqtt-cafile", "ca.pem"}, "--mqtt-cafile needs --mqtt URL"},
      {{"dump", "a", "--mqtt", "mqtt://b"}, "dump takes no --mqtt"}};
  for (const auto& [arguments, message] : cases) {
    ExitStatus status = ExitStatus::Success;
    EXPECT_EQ(FailureOf([&] { ParseCommandLine(arguments); }, &status), message);
    EXPECT_EQ(status, ExitStatus::BadUse) << message;
  }
}

TEST(CommandLineTest, HelpTellsWhereThePasswordComesFromAndWhatTheQueueHolds) {
  const std::string help = HelpText();
  for (const char* words :
       {"--mqtt URL", "ASCIIDRV_MQTT_PASSWORD", "--mqtt-queue N", "(default 10000)",
        "the oldest are dropped", "PREFIX/PORT/KEY", "--mqtt-retain", "--mqtt-wait MS", "mqtts://",
        "--mqtt-cafile FILE", "--mqtt-batch", "PREFIX/PORT/cycle", "--db-queue N",
        "(default 1000000)"}) {
    EXPECT_NE(help.find(words), std::string::npos) << words << "\n" << help;
  }
}

// The commands that talk to one line without a table.
INSTANTIATE_TEST_SUITE_P(
    OneShotCommands, BadUseTest,
    testing::Values(
        // Without --port a user with hardware would be answered by the simulator.
        BadUse{{"scan"}, "scan needs --port (ID=sim, or ID=DEVICE for a serial line)"},
        BadUse{{"read", "1", "2006"}, "read needs --port (ID=sim, or ID=DEVICE for a serial line)"},
        BadUse{{"write", "1", "2020", "5"},
               "write needs --port (ID=sim, or ID=DEVICE for a serial line)"},
        BadUse{{"scan", "--port", "1=sim", "--port", "2=sim"},
               "scan talks on one port: --port 2=sim after --port 1=sim"},
        BadUse{{"scan", "--port", "sim"},
               "--port sim: expected ID=sim, ID=DEVICE[@BAUD[,FRAMING]], ID=tcp://HOST:PORT or "
               "ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]] with an integer ID"},
        BadUse{{"scan", "--port", "1=sim", "--flow", "dtr"},
               "--flow: expected none, rtscts or xonxoff, not \"dtr\""},
        BadUse{{"scan", "--port", "1=sim", "--timeout", "0"},
               "--timeout: expected a whole number of at least 1, not \"0\""},
        BadUse{{"scan", "--port", "1=sim", "--devices", "0-256"},
               "--devices: device \"256\" is outside 0 to 255"},
        BadUse{{"scan", "--port", "1=sim", "--devices", "9-3"},
               "--devices: range \"9-3\" runs backwards"},
        BadUse{{"scan", "--port", "1=sim", "--devices", "1,,2"},
               "--devices: expected device numbers and ranges such as 0-255 or 1-3,7, not \"\""},
        BadUse{{"scan", "--port", "1=sim", "--devices", "-1"},
               "--devices: device \"-1\" is outside 0 to 255"},
        BadUse{{"scan", "--port", "1=sim", "--devices", "0x10"},
               "--devices: expected device numbers and ranges such as 0-255 or 1-3,7, not "
               "\"0x10\""},
        // 2^64 + 3 once wrapped to device 3.
        BadUse{{"scan", "--port", "1=sim", "--devices", "18446744073709551619"},
               "--devices: device \"18446744073709551619\" is outside 0 to 255"},
        BadUse{{"scan", "--port", "1=sim", "7"}, "unexpected argument 7"},
        // Options of a polling run: refused, or pointed to where the command takes them.
        BadUse{{"--port", "1=sim", "scan"},
               "scan takes --port after its name: pollhost scan --port ..."},
        BadUse{{"--strict", "read", "--port", "1=sim", "1", "2006"}, "read takes no --strict"},
        BadUse{{"--timeout", "5", "read", "--port", "1=sim", "1", "2006"},
               "read takes --timeout after its name: pollhost read --timeout ..."},
        BadUse{{"write", "--port", "1=sim", "--trace=octal", "1", "2020", "5"},
               "--trace: expected text or hex, not \"octal\""},
        // A word after --trace that is no form is the next argument.
        BadUse{{"read", "--port", "1=sim", "--trace", "octal", "1", "2006"},
               "DEVICE \"octal\" is not a 32-bit integer"},
        BadUse{{"scan", "--port", "1=sim", "--cycles", "2"}, "scan takes no --cycles"},
        BadUse{{"read", "--port", "1=sim", "--channels", "t.csv", "1", "2006"},
               "read takes no --channels"},
        BadUse{{"read", "--port", "1=sim", "1"}, "read needs DEVICE and at least one CHANNEL"},
        BadUse{{"read", "--port", "1=sim", "x1", "2006"}, "DEVICE \"x1\" is not a 32-bit integer"},
        BadUse{{"read", "--port", "1=sim", "1", "2006", "20.6"},
               "CHANNEL \"20.6\" is not a 32-bit integer"},
        BadUse{{"read", "--port", "1=sim", "1", "99999999999"},
               "CHANNEL \"99999999999\" is not a 32-bit integer"},
        // 2^64 + 1 once wrote to device 1.
        BadUse{{"write", "--port", "1=sim", "18446744073709551617", "1020", "5"},
               "DEVICE \"18446744073709551617\" is not a 32-bit integer"},
        BadUse{{"--port", "18446744073709551617=sim"},
               "--port 18446744073709551617=sim: expected ID=sim, ID=DEVICE[@BAUD[,FRAMING]], "
               "ID=tcp://HOST:PORT or ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]] with an integer ID"},
        BadUse{{"--cycles", "18446744073709551617"},
               "--cycles: expected a whole number of at least 0, not \"18446744073709551617\""},
        BadUse{{"write", "--port", "1=sim", "1", "2020"}, "write needs DEVICE, CHANNEL and VALUE"},
        BadUse{{"write", "--port", "1=sim", "1", "2020", "5", "6"}, "unexpected argument 6"},
        BadUse{{"write", "--port", "1=sim", "--readback", "no", "1", "2020", "5"},
               "--readback: expected on or off, not \"no\""},
        BadUse{{"write", "--port", "1=sim", "--parameter", "1", "2020", "5"},
               "unknown option --parameter"}),
    NameOfCase);

// Parses a line that is expected to be accepted. GoogleTest's ASSERT macros return without a value
// and cannot be used in a function that returns one, hence EXPECT: a refused line is recorded as a
// failure, and the caller goes on with a default record.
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
  // Silent device numbers cost a time-out each: 256 of them at 100 ms take about 26 seconds, where
  // the 1000 ms of the other commands would take over four minutes.
  EXPECT_EQ(options.Scan.Line.TimeoutMilliseconds, 100);
  // Asserted because front and back of an empty vector are undefined.
  ASSERT_EQ(options.Scan.Devices.size(), 256u);
  EXPECT_EQ(options.Scan.Devices.front(), 0);
  EXPECT_EQ(options.Scan.Devices.back(), 255);
  EXPECT_FALSE(options.Scan.Line.Json);
}

TEST(OneShotCommandLineTest, EachCommandTakesItsOptionsAndTheModule) {
  HostOptions scan = Parsed({"scan", "--port=1=sim", "--devices", "200-202,7,1-3,2", "--timeout",
                             "40", "--json", "--trace=hex", "--module", "m.so"});
  EXPECT_EQ(scan.Scan.Devices, (std::vector<int>{1, 2, 3, 7, 200, 201, 202}));
  EXPECT_EQ(scan.Scan.Line.TimeoutMilliseconds, 40);
  EXPECT_TRUE(scan.Scan.Line.Json);
  EXPECT_FALSE(scan.Scan.Line.Utc);
  EXPECT_EQ(scan.Scan.Line.Wrapping.Trace, TraceForm::Hex);
  EXPECT_EQ(scan.Scan.Line.Port.Kind, PortKind::Sim);
  EXPECT_EQ(scan.ModulePath, "m.so");

  // How events are shown may come before the command's name, as for dump.
  HostOptions read = Parsed({"--module", "m.so", "--json", "--utc", "read", "--port", "1=sim",
                             "--trace", "--parameter", "300", "2020", "4030", "123", "-123"});
  ASSERT_EQ(read.OneShot, OneShotCommand::Read);
  EXPECT_EQ(read.ModulePath, "m.so");
  // Passed on as given, as a table's would be: the module reports what it cannot serve.
  EXPECT_EQ(read.Read.Device, 300);
  EXPECT_EQ(read.Read.Channels, (std::vector<int>{2020, 4030, 123, -123}));
  EXPECT_TRUE(read.Read.Parameters);
  EXPECT_EQ(read.Read.Line.TimeoutMilliseconds, 1000);
  EXPECT_TRUE(read.Read.Line.Json);
  EXPECT_TRUE(read.Read.Line.Utc);
  EXPECT_EQ(read.Read.Line.Wrapping.Trace, TraceForm::Text);

  HostOptions write = Parsed({"write", "--flow", "rtscts", "--port", "1=/dev/ttyUSB0@19200,7E1",
                              "--readback", "off", "--no-value-check", "1", "2020", "-300"});
  ASSERT_EQ(write.OneShot, OneShotCommand::Write);
  EXPECT_EQ(write.Write.Line.Port.Flow, FlowControl::RtsCts);  // given before --port
  EXPECT_EQ(write.Write.Line.Port.Baud, 19200);
  EXPECT_EQ(write.Write.Device, 1);
  EXPECT_EQ(write.Write.Channel, 2020);
  EXPECT_EQ(write.Write.Value, "-300");  // a negative value is no option
  EXPECT_FALSE(write.Write.ReadBack);
  EXPECT_FALSE(write.Write.CheckValue);

  HostOptions defaults = Parsed({"write", "--port", "1=sim", "1", "2020", "5"});
  EXPECT_TRUE(defaults.Write.ReadBack);
  EXPECT_TRUE(defaults.Write.CheckValue);
  EXPECT_FALSE(defaults.Write.Line.Json);
  EXPECT_FALSE(defaults.Write.Line.Wrapping.Trace);
}

TEST(OneShotCommandLineTest, HelpOfEachCommandSaysWhatItDoesAndHowItEnds) {
  struct Expected {
    const char* Command;
    std::vector<const char*> Words;
  };
  const Expected commands[] = {
      {"scan",
       {"usage: pollhost [--module PATH] scan --port ID=TARGET", "(default 100)", "--devices LIST",
        "(default 0-255)", "empty reply", "256 x (1 + N) x the time-out", "--retries N",
        "progress line", "when that is a terminal", "Ctrl-C", "\"event\":\"device\"",
        "Exit status: 0"}},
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
    HostOptions options = Parsed({expected.Command, "--help"});
    EXPECT_TRUE(options.Help);
    EXPECT_EQ(options.HelpCommand, expected.Command);
    const std::string help = HelpText(expected.Command);
    for (const char* word : expected.Words) {
      EXPECT_NE(help.find(word), std::string::npos) << expected.Command << ": " << word << "\n"
                                                    << help;
    }
  }
  const std::string help = HelpText();
  for (const char* word :
       {"scan --port", "read --port", "write --port", "'pollhost scan --help'"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

// The trace's form is taken the same way before and after a command's name, and a
// number after --trace stays the DEVICE.
TEST(OneShotCommandLineTest, EachCommandTakesTheTraceFormAsARunDoes) {
  struct Case {
    std::vector<std::string> Arguments;
    TraceForm Form;
  };
  const Case cases[] = {
      {{"scan", "--port", "1=sim", "--trace", "hex"}, TraceForm::Hex},
      {{"scan", "--port", "1=sim", "--trace", "text", "--devices", "1"}, TraceForm::Text},
      {{"read", "--port", "1=sim", "--trace", "hex", "1", "1005"}, TraceForm::Hex},
      {{"read", "--port", "1=sim", "--trace", "1", "1005"}, TraceForm::Text},
      {{"write", "--trace", "hex", "--port", "1=sim", "1", "2020", "5"}, TraceForm::Hex},
  };
  for (const Case& c : cases) {
    HostOptions options = Parsed(c.Arguments);
    const LineOptions& line = options.OneShot == OneShotCommand::Scan   ? options.Scan.Line
                              : options.OneShot == OneShotCommand::Read ? options.Read.Line
                                                                        : options.Write.Line;
    EXPECT_EQ(line.Wrapping.Trace, c.Form) << c.Arguments[0] << " " << c.Arguments[4];
  }
  EXPECT_EQ(Parsed({"read", "--port", "1=sim", "--trace", "1", "1005"}).Read.Device, 1);
  EXPECT_EQ(Parsed({"--port", "1=sim", "--trace", "hex"}).Wrapping.Trace, TraceForm::Hex);
}

// Bad use after a command's name points to that command's help, wherever it is found:
// by CLI11, by an option's own check, or once everything was read.
TEST(OneShotCommandLineTest, BadUseNamesTheCommandWhoseHelpToRead) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string HelpCommand;
  };
  const Case cases[] = {
      {{"scan", "--port", "1=sim", "--trace", "hex", "extra"}, "scan"},
      {{"scan", "--devices", "x"}, "scan"},
      {{"read", "--port", "1=sim", "--bogus", "1", "1005"}, "read"},
      {{"read", "1", "1005"}, "read"},
      {{"write", "--port", "1=sim", "1", "2020"}, "write"},
      {{"dump"}, "dump"},
      {{"--cycles", "x"}, ""},
      {{"--bogus"}, ""},
  };
  for (const Case& c : cases) {
    try {
      ParseCommandLine(c.Arguments);
      ADD_FAILURE() << c.Arguments[0] << ": accepted";
    } catch (const HostFailure& failure) {
      EXPECT_EQ(failure.Status(), ExitStatus::BadUse) << c.Arguments[0];
      EXPECT_EQ(failure.HelpCommand(), c.HelpCommand) << c.Arguments[0] << ": " << failure.what();
    }
  }
}

}  // namespace
