// The config file as the command line reads it (config/config_file.h): each key through
// its option, the command line over the keys, the table from the config.
#include <gtest/gtest.h>

#include <fstream>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "host/command_line.h"
#include "host/config/config_file.h"
#include "host/run.h"
#include "host/testing/failure_of.h"

namespace {

// A config file of this test process's own (ctest runs the cases side by side).
std::string WrittenConfig(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path) << text;
  return path;
}

struct BadConfig {
  const char* Text;
  const char* Message;
};

void PrintTo(const BadConfig& config, std::ostream* out) { *out << config.Text; }

class BadConfigTest : public testing::TestWithParam<BadConfig> {};

// What a person gets wrong in a config, each refused with the file, the line and the key.
TEST_P(BadConfigTest, IsRefusedWithItsPlaceAndKey) {
  const std::string path = WrittenConfig("bad_config.toml", GetParam().Text);
  ExitStatus status = ExitStatus::Success;
  EXPECT_EQ(FailureOf(
                [&] {
                  ParseCommandLine({"--config", path});
                },
                &status),
            path + ":" + GetParam().Message);
  EXPECT_EQ(status, ExitStatus::BadUse);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BadConfigTest,
    testing::Values(
        BadConfig{"cycles = 2\ncylces = 3\n", "2: cylces: unknown key"},
        BadConfig{"timeout = \"fast\"\n", "1: timeout: expected an integer, not a string"},
        BadConfig{"strict = 1\n", "1: strict: expected true or false, not an integer"},
        BadConfig{"\n\ntimeout = 0\n",
                  "3: timeout: --timeout: expected a whole number of at least 1, not \"0\""},
        BadConfig{
            "reply_match = \"any\"\n",
            "1: reply_match: --reply-match: expected command, exact, device or off, not \"any\""},
        BadConfig{"[ports.2]\ntarget = \"sim\"\nbaud = 9600\n", "3: ports.2.baud: unknown key"},
        BadConfig{"[ports.x]\ntarget = \"sim\"\n",
                  "2: ports.x.target: --port x=sim: expected ID=sim, ID=DEVICE[@BAUD[,FRAMING]], "
                  "ID=tcp://HOST:PORT or ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]] with an "
                  "integer ID"},
        BadConfig{"[ports.2]\n", "1: ports.2: needs target"},
        BadConfig{"[ports.2]\ntarget = \"sim\"\ncycles = 2\n", "3: ports.2.cycles: unknown key"},
        BadConfig{
            "[ports.2]\ntarget = \"sim\"\ntimeout = 0\n",
            "3: ports.2.timeout: --timeout: expected a whole number of at least 1, not \"0\""},
        BadConfig{"[outputs.csv]\nfile = 3\n",
                  "2: outputs.csv.file: expected a string, not an integer"},
        BadConfig{"[outputs.screen]\n",
                  "1: outputs.screen: unknown output (terminal, csv, archive, database, trace, "
                  "mqtt, web)"},
        BadConfig{"[outputs.web]\ncert = \"web.pem\"\n", "1: outputs.web: needs listen"},
        BadConfig{"[outputs.web]\nlisten = \"[::1\"\n",
                  "2: outputs.web.listen: --http [::1: expected [ADDRESS]:PORT"},
        BadConfig{"[outputs.terminal]\nform = \"pretty\"\n",
                  "2: outputs.terminal.form: expected readable, json, csv or live, not \"pretty\""},
        BadConfig{"[outputs.mqtt]\nretain = true\n", "1: outputs.mqtt: needs url"},
        BadConfig{"[channels]\nfile = \"a.csv\"\n[[channels.row]]\nport = 1\n",
                  "1: channels: takes file or row, not both"},
        BadConfig{"[[channels.row]]\nport = 1\nkey = 1\n", "1: channels.row: the row needs device"},
        BadConfig{"[[channels.row]]\nport = 1\nkey = 1\ndevice = 1\ncode = 500\nchannel = 2006\n"
                  "colour = \"red\"\n",
                  "7: channels.row.colour: unknown column"},
        BadConfig{"cycles = [\n", "1: Error while parsing array: encountered end-of-file"}));

TEST(ConfigFile, FillsTheOptionsTheCommandLineFillsAndTheCommandLineOverrides) {
  const std::string path = WrittenConfig("good_config.toml",
                                         "cycles = 4\n"
                                         "interval = 250\n"
                                         "readback = false\n"
                                         "strict = true\n"
                                         "[ports.1]\ntarget = \"sim\"\n"
                                         "[ports.2]\ntarget = \"sim\"\n"
                                         "[outputs.terminal]\nform = \"json\"\n"
                                         "[outputs.trace]\nform = \"hex\"\n");
  const HostOptions options =
      ParseCommandLine({"--config", path, "--cycles", "7", "--port", "2=/dev/null@19200"});
  EXPECT_EQ(options.Cycles, 7);
  EXPECT_EQ(options.IntervalMilliseconds, 250);
  EXPECT_EQ(options.ReadBack, false);
  EXPECT_TRUE(options.Strict);
  EXPECT_TRUE(options.Json);
  EXPECT_EQ(options.Wrapping.Trace, TraceForm::Hex);
  ASSERT_EQ(options.Ports.size(), 2u);
  EXPECT_EQ(options.Ports[0].Kind, PortKind::Sim);
  EXPECT_EQ(options.Ports[1].Id, 2);
  EXPECT_EQ(options.Ports[1].Baud, 19200);
}

// The sinks' own numbers and switches are keys of their output's table.
TEST(ConfigFile, TheDatabaseAndMqttTablesTakeTheirQueueAndBatchKeys) {
  const std::string path = WrittenConfig("sink_config.toml",
                                         "[outputs.database]\nfile = \"run.sqlite\"\n"
                                         "queue = 5000\n"
                                         "[outputs.mqtt]\nurl = \"mqtt://localhost\"\n"
                                         "batch = true\n");
  const HostOptions options = ParseCommandLine({"--config", path});
  EXPECT_EQ(options.DatabaseQueueLimit, 5000);
  EXPECT_TRUE(options.MqttBatch);
}

// A port's own keys are that port's; the others keep the run's options, and a --port of
// the same ID changes the target alone.
TEST(ConfigFile, APortsOwnKeysAreItsAlone) {
  const std::string path = WrittenConfig("port_keys_config.toml",
                                         "timeout = 800\n"
                                         "flow = \"rtscts\"\n"
                                         "[ports.1]\ntarget = \"sim\"\n"
                                         "[ports.2]\ntarget = \"/dev/null\"\ntimeout = 250\n"
                                         "settle = 0\nreply_match = \"device\"\nflow = \"none\"\n");
  const HostOptions options = ParseCommandLine({"--config", path, "--port", "2=/dev/zero@19200"});
  EXPECT_EQ(options.TimeoutMilliseconds, 800);
  ASSERT_EQ(options.Ports.size(), 2u);
  EXPECT_EQ(options.Ports[0].TimeoutMilliseconds, std::nullopt);
  EXPECT_EQ(options.Ports[0].Flow, FlowControl::RtsCts);
  const PortArgument& second = options.Ports[1];
  EXPECT_EQ(second.Device, "/dev/zero");
  EXPECT_EQ(second.TimeoutMilliseconds, 250);
  EXPECT_EQ(second.SettleMilliseconds, 0);
  EXPECT_EQ(second.ReplyMatching, ReplyMatch::Device);
  EXPECT_EQ(second.Flow, FlowControl::None);
}

// A port's own settle floor is checked against that port's own time-out, and the refusal
// names the port; the default floor is never refused, whatever the time-out.
TEST(ConfigFile, APortsOwnSettleBeyondItsLimitIsRefused) {
  const std::string path = WrittenConfig("port_settle_config.toml",
                                         "[ports.2]\ntarget = \"sim\"\ntimeout = 100\n"
                                         "settle = 2001\n");
  ExitStatus status = ExitStatus::Success;
  EXPECT_EQ(FailureOf(
                [&] {
                  ParseCommandLine({"--config", path});
                },
                &status),
            "port 2: --settle 2001: longer than a settle window may grow (2000 ms with --timeout "
            "100: ten time-outs, at least 2000 ms); the line is drained that long after every "
            "read that times out");
  EXPECT_EQ(status, ExitStatus::BadUse);
  EXPECT_EQ(ParseCommandLine({"--timeout", "1"}).TimeoutMilliseconds, 1);
}

// Inline rows are the table, checked by its own checks, with the config's lines.
TEST(ConfigFile, InlineRowsAreTheTableAndItsMessagesPointIntoTheConfig) {
  const std::string path = WrittenConfig("rows_config.toml",
                                         "[[channels.row]]\n"
                                         "port = 1\nkey = 7\ndevice = 1\ncode = 500\n"
                                         "channel = 2006\nname = \"T \\\"hall\\\", 1\"\n"
                                         "\n"
                                         "[[channels.row]]\n"
                                         "port = 1\nkey = 8\ndevice = 1\ncode = 300\n"
                                         "channel = 1001\nwrite = 1\nvalue = 256\n");
  HostOptions options = ParseCommandLine({"--config", path});
  const std::string failure = FailureOf([&] { LoadCheckedTable(options); });
  EXPECT_NE(failure.find(path + ":9: "), std::string::npos) << failure;

  const std::string good = WrittenConfig("rows_good_config.toml",
                                         "[[channels.row]]\n"
                                         "port = 1\nkey = 7\ndevice = 1\ncode = 500\n"
                                         "channel = 2006\nname = \"T \\\"hall\\\", 1\"\n");
  options = ParseCommandLine({"--config", good});
  const CheckedTable table = LoadCheckedTable(options);
  ASSERT_EQ(table.Rows.size(), 1u);
  EXPECT_EQ(table.Rows[0].Key, 7);
  EXPECT_EQ(table.Rows[0].Channel, 2006);
  EXPECT_EQ(table.Rows[0].Name, "T \"hall\", 1");
  EXPECT_EQ(table.Name, good);
  // --channels on the command line replaces the rows.
  options = ParseCommandLine({"--config", good, "--channels", "other.csv"});
  EXPECT_TRUE(options.InlineChannels.empty());
  EXPECT_EQ(options.ChannelsFile, "other.csv");
}

// Inline rows take the units of a table's optional columns; a bad one is refused with the
// row's line, as a table's is.
TEST(ConfigFile, InlineRowsTakeScaleOffsetAndUnit) {
  const std::string good = WrittenConfig("rows_units_config.toml",
                                         "[outputs.terminal]\ntexts = \"english\"\n"
                                         "[[channels.row]]\n"
                                         "port = 1\nkey = 7\ndevice = 1\ncode = 500\n"
                                         "channel = 2006\nscale = 0.1\noffset = -40\n"
                                         "unit = \"degC\"\n"
                                         "[[channels.row]]\n"
                                         "port = 1\nkey = 8\ndevice = 1\ncode = 300\n"
                                         "channel = 2020\nwrite = 1\nvalue = 21.5\nscale = 0.1\n");
  HostOptions options = ParseCommandLine({"--config", good});
  EXPECT_EQ(options.Texts, "english");
  const CheckedTable table = LoadCheckedTable(options);
  ASSERT_EQ(table.Rows.size(), 2u);
  EXPECT_EQ(table.Rows[0].Scale, 0.1);
  EXPECT_EQ(table.Rows[0].Offset, -40);
  EXPECT_EQ(table.Rows[0].Unit, "degC");
  EXPECT_EQ(table.Rows[1].RawValue, "215");
  EXPECT_EQ(table.Rows[1].Scale, 0.1);

  const std::string bad = WrittenConfig("rows_bad_scale_config.toml",
                                        "[[channels.row]]\n"
                                        "port = 1\nkey = 7\ndevice = 1\ncode = 500\n"
                                        "channel = 2006\nscale = 0\n");
  options = ParseCommandLine({"--config", bad});
  EXPECT_EQ(FailureOf([&] { LoadCheckedTable(options); }),
            bad + ":2: scale is 0: every raw value would show as the offset");
  // --texts takes only its three words, from the config as from the command line.
  const std::string badTexts =
      WrittenConfig("texts_bad_config.toml", "[outputs.terminal]\ntexts = \"latin\"\n");
  const std::string refused = FailureOf([&] { ParseCommandLine({"--config", badTexts}); });
  EXPECT_NE(refused, NoFailure);
  EXPECT_NE(refused.find("latin"), std::string::npos) << refused;
}

// The installed example is a config pollhost takes as it is.
TEST(ConfigFile, TheExampleConfigIsValid) {
  HostOptions options = ParseCommandLine({"check-config", EXAMPLE_CONFIG_PATH});
  EXPECT_TRUE(options.CheckConfig);
  const CheckedTable table = LoadCheckedTable(options);
  EXPECT_FALSE(table.Rows.empty());
}

}  // namespace
