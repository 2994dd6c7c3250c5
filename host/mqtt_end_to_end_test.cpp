// pollhost publishing to a real MQTT broker (Debian's mosquitto), which each test starts
// itself on a free loopback port and stops by its id. What pollhost says it delivered
// (its JSON lines) is what the broker must carry: every value on its topic with its
// payload, every failure on its request's error topic.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "host/outputs/mqtt/mqtt_publisher.h"
#include "host/outputs/mqtt/mqtt_target.h"
#include "host/testing/collected_lines.h"
#include "host/testing/database_reading.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/loopback_port.h"
#include "host/testing/mosquitto_broker.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Four values and one failure per cycle, on the embedded simulated instruments (UTF-8,
// as a table file is; the tests' own literals are GBK unless marked).
const char Table[] =
    u8"port,key,device,code,channel,write,value,name\n"
    u8"1,1,1,500,2006,0,,D1 word\n"
    u8"1,2,1,500,4010,0,,\"1号表 \"\"温度\"\"\"\n"
    u8"1,3,2,500,1005,0,,D2 byte\n"
    u8"1,4,1,300,2020,1,321,setpoint\n"
    u8"1,5,2,500,1050,0,,no such channel\n";
constexpr int ValuesPerCycle = 4;
constexpr int FailuresPerCycle = 1;

std::string Url(int port, const std::string& prefix, const std::string& user = "") {
  return "mqtt://" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(port) + "/" +
         prefix;
}

std::string Broker(int port) { return "127.0.0.1:" + std::to_string(port); }

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A message as the comparison sees it: the topic and the payload, with a failure's time
// left out (the JSON lines do not give it).
std::string MessageKey(const std::string& topic, Json payload) {
  if (topic.size() >= 6 && topic.compare(topic.size() - 6, 6, "/error") == 0) {
    EXPECT_TRUE(payload["time"].is_number()) << payload;
    payload.erase("time");
  }
  return topic + " " + payload.dump();
}

bool IsStatusTopic(const std::string& topic) {
  return topic.size() >= 7 && topic.compare(topic.size() - 7, 7, "/status") == 0;
}

// What the broker should carry for these events, by MessageKey, with how many times: a
// port's status when its first cycle has run (when the events hold it), and every value
// and failure.
std::map<std::string, int> ExpectedMessages(const std::vector<Json>& events,
                                            const std::string& prefix) {
  std::map<std::string, int> expected;
  std::set<int> online;
  for (const Json& event : events) {
    if (event["event"] == "cycle" && event["result"] == 1 && event["cycle"] == 1 &&
        online.insert(event["port"].get<int>()).second) {
      ++expected[prefix + "/" + std::to_string(event["port"].get<int>()) + "/status online"];
    }
    if (event["event"] != "data" && event["event"] != "error") continue;
    const std::string topic = prefix + "/" + std::to_string(event["port"].get<int>()) + "/" +
                              std::to_string(event["key"].get<int>());
    if (event["event"] == "data") {
      for (const Json& value : event["values"]) {
        Json payload = {{"time", event["time"]},       {"name", event["name"]},
                        {"device", value["device"]},   {"code", value["code"]},
                        {"channel", value["channel"]}, {"value", value["value"]},
                        {"raw", value["raw"]}};
        if (event.contains("unit")) payload["unit"] = event["unit"];
        ++expected[MessageKey(topic, payload)];
      }
    } else {
      Json payload = {{"time", 0},
                      {"name", event["name"]},
                      {"device", event["device"]},
                      {"code", event["code"]},
                      {"channel", event["channel"]},
                      {"text", event["text"]},
                      {"meaning", event["meaning"]}};
      ++expected[MessageKey(topic + "/error", payload)];
    }
  }
  return expected;
}

// The run's summary of what the MQTT output did; null when there is none.
Json MqttSummaryOf(const std::vector<Json>& events) {
  for (const Json& event : events) {
    if (event["event"] == "summary") return event.value("mqtt", Json());
  }
  ADD_FAILURE() << "no summary";
  return Json();
}

Json Tally(int port, int published, int dropped, int unsent) {
  return {
      {"broker", Broker(port)}, {"published", published}, {"dropped", dropped}, {"unsent", unsent}};
}

int Total(const std::map<std::string, int>& messages) {
  int total = 0;
  for (const auto& [key, count] : messages) total += count;
  return total;
}

struct Comparison {
  std::vector<std::string> Missing;     // expected, never received
  std::vector<std::string> Unexpected;  // received, never expected
  int Repeats = 0;                      // received more often than expected
};

Comparison Compare(const std::map<std::string, int>& expected,
                   const std::vector<ReceivedMessage>& received) {
  std::map<std::string, int> got;
  for (const ReceivedMessage& message : received) {
    if (IsStatusTopic(message.Topic)) {
      ++got[message.Topic + " " + message.Payload];
      continue;
    }
    Json payload = Json::parse(message.Payload, nullptr, false);
    EXPECT_FALSE(payload.is_discarded()) << message.Topic << " " << message.Payload;
    ++got[MessageKey(message.Topic, payload)];
  }
  Comparison comparison;
  for (const auto& [key, count] : expected) {
    auto arrived = got.find(key);
    if (arrived == got.end() || arrived->second < count) comparison.Missing.push_back(key);
  }
  for (const auto& [key, count] : got) {
    auto wanted = expected.find(key);
    if (wanted == expected.end()) {
      comparison.Unexpected.push_back(key);
    } else if (count > wanted->second) {
      comparison.Repeats += count - wanted->second;
    }
  }
  return comparison;
}

std::vector<ReceivedMessage> Joined(std::vector<ReceivedMessage> first,
                                    const std::vector<ReceivedMessage>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// pollhost running until the test stops it, its JSON lines read as they come and each
// event kept with the number of the cycle it belongs to; its standard error in a file.
// The earliest time of the events that have one (values, failures); +infinity when none.
double EarliestTime(const std::vector<Json>& events) {
  double earliest = std::numeric_limits<double>::infinity();
  for (const Json& event : events) {
    if (event.contains("time")) earliest = std::min(earliest, event.at("time").get<double>());
  }
  return earliest;
}

class PollhostRun {
 public:
  // `environment`: variables set for pollhost alone ("NAME=value").
  PollhostRun(const std::string& errorFile, const std::vector<std::string>& options,
              const std::vector<std::string>& environment = {})
      : errorFile_(errorFile), program_(Arguments(errorFile, options, environment)) {}

  pid_t Pid() const { return program_.Pid(); }

  // Reads events until cycle `cycle` has ended; false when it does not come.
  bool UntilCycle(int cycle) {
    std::string line;
    while (finished_ < cycle) {
      if (!program_.ReadLine(&line, 30)) return false;
      Take(line);
    }
    return true;
  }
  int FinishedCycles() const { return finished_; }
  // The events of cycles first..last.
  std::vector<Json> Events(int first = 1, int last = 1 << 30) const {
    std::vector<Json> events;
    for (const auto& [cycle, event] : events_) {
      if (cycle >= first && cycle <= last) events.push_back(event);
    }
    return events;
  }
  // Ctrl-C's way (SIGTERM): the run ends after its current cycle. The exit status.
  int Stop() {
    program_.Signal(SIGTERM);
    std::string rest;
    int status = program_.Wait(&rest, 60);
    std::istringstream in(rest);
    for (std::string line; std::getline(in, line);) Take(line);
    return status;
  }
  std::string Errors() const { return ReadFile(errorFile_); }

 private:
  static std::vector<std::string> Arguments(const std::string& errorFile,
                                            const std::vector<std::string>& options,
                                            const std::vector<std::string>& environment) {
    std::vector<std::string> arguments = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", errorFile,
                                          "/usr/bin/env"};
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    arguments.push_back(PollhostPath);
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  }
  void Take(const std::string& line) {
    Json event = Json::parse(line, nullptr, false);
    EXPECT_FALSE(event.is_discarded()) << line;
    if (event.is_discarded()) return;
    events_.emplace_back(finished_ + 1, event);
    if (event["event"] == "cycle" && event["result"] == 1) finished_ = event["cycle"].get<int>();
  }

  std::string errorFile_;
  RunningProgram program_;
  std::vector<std::pair<int, Json>> events_;
  int finished_ = 0;
};

TEST(MqttEndToEndTest, EveryValueAndFailureArrivesOnItsTopicWithItsPayload) {
  TestBroker broker("broker", FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TestSubscriber subscriber("asciidrv-test-live", broker.Port(), "plant/hall/#");
  ASSERT_TRUE(subscriber.Subscribed());

  ProgramRun run =
      RunProgram({PollhostPath, "--channels", WriteScratchFile("table.csv", Table), "--cycles", "3",
                  "--json", "--mqtt", Url(broker.Port(), "plant/hall"), "--mqtt-retain"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::vector<Json> events = ParseJsonLines(run.Out);
  std::map<std::string, int> expected = ExpectedMessages(events, "plant/hall");
  ASSERT_EQ(Total(expected), 3 * (ValuesPerCycle + FailuresPerCycle) + 1) << run.Out;

  // The summary came once the broker had acknowledged every message.
  EXPECT_EQ(MqttSummaryOf(events), Tally(broker.Port(), Total(expected), 0, 0));
  ASSERT_TRUE(subscriber.WaitFor(
      [&](const TestSubscriber::Messages& got) { return Compare(expected, got).Missing.empty(); }));
  Comparison comparison = Compare(expected, subscriber.Received());
  EXPECT_THAT(comparison.Missing, IsEmpty());
  EXPECT_THAT(comparison.Unexpected, IsEmpty());
  EXPECT_EQ(comparison.Repeats, 0);  // the connection never broke

  // Retained: a subscriber that comes later gets each key's last value at once, and no
  // failure. The marker it publishes itself comes after what the broker sends on
  // subscribing, so once it is in, everything retained is.
  std::map<int, Json> lastValues;
  for (const Json& event : events) {
    if (event["event"] == "data") lastValues[event["key"].get<int>()] = event;
  }
  TestSubscriber late("asciidrv-test-late", broker.Port(), "plant/hall/#");
  ASSERT_TRUE(late.Subscribed());
  late.Publish("plant/hall/marker", "end");
  ASSERT_TRUE(late.WaitFor([](const TestSubscriber::Messages& got) {
    return !got.empty() && got.back().Topic == "plant/hall/marker";
  }));
  // The port's status too: online.
  std::map<std::string, int> expectedRetained = {{"plant/hall/1/status online", 1}};
  for (const auto& [key, event] : lastValues) {
    for (const auto& [message, count] : ExpectedMessages(std::vector<Json>{event}, "plant/hall"))
      expectedRetained[message] += count;
  }
  std::vector<ReceivedMessage> retained = late.Received();
  retained.pop_back();
  for (const ReceivedMessage& message : retained) EXPECT_TRUE(message.Retained) << message.Topic;
  Comparison retainedComparison = Compare(expectedRetained, retained);
  EXPECT_THAT(retainedComparison.Missing, IsEmpty());
  EXPECT_THAT(retainedComparison.Unexpected, IsEmpty());
  EXPECT_EQ(retained.size(), 5u);
}

// --mqtt-batch: one message per finished cycle of a port, every value of the cycle in its
// payload in the order delivered; failures still on their own error topics.
TEST(MqttEndToEndTest, InBatchModeEachPortsCycleIsOneMessageWithAllItsValues) {
  TestBroker broker("broker", FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TestSubscriber subscriber("asciidrv-test-batch", broker.Port(), "plant/#");
  ASSERT_TRUE(subscriber.Subscribed());
  std::string table = Table;
  for (const char* row : {"2,1,1,500,1005,0,,port 2 byte\n", "2,2,3,500,2006,0,,port 2 word\n"})
    table += row;
  ProgramRun run = RunProgram({PollhostPath, "--channels", WriteScratchFile("table.csv", table),
                               "--port", "1=sim", "--port", "2=sim", "--cycles", "3", "--json",
                               "--mqtt", Url(broker.Port(), "plant"), "--mqtt-batch"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const std::vector<Json> events = ParseJsonLines(run.Out);

  std::map<std::string, int> expected;
  for (const auto& [port, cycles] : SplitIntoCycles(events)) {
    for (const CycleEvents& cycle : cycles) {
      ASSERT_NE(cycle.Cycle, 0);  // every cycle of the run finished
      Json values = Json::array();
      for (const Json& data : cycle.Data) {
        for (const Json& value : data["values"]) {
          values.push_back({{"key", data["key"]},
                            {"time", data["time"]},
                            {"name", data["name"]},
                            {"device", value["device"]},
                            {"code", value["code"]},
                            {"channel", value["channel"]},
                            {"value", value["value"]},
                            {"raw", value["raw"]}});
        }
      }
      const Json payload = {{"port", port}, {"cycle", cycle.Cycle}, {"values", values}};
      ++expected[MessageKey("plant/" + std::to_string(port) + "/cycle", payload)];
    }
  }
  for (const auto& [message, count] : ExpectedMessages(events, "plant")) {
    if (message.find("/error ") != std::string::npos ||
        message.find("/status ") != std::string::npos)
      expected[message] += count;
  }
  ASSERT_EQ(Total(expected), 2 * 3 + 3 * FailuresPerCycle + 2);  // and each port's status
  EXPECT_EQ(MqttSummaryOf(events), Tally(broker.Port(), Total(expected), 0, 0));
  ASSERT_TRUE(subscriber.WaitFor(
      [&](const TestSubscriber::Messages& got) { return Compare(expected, got).Missing.empty(); }));
  Comparison comparison = Compare(expected, subscriber.Received());
  EXPECT_THAT(comparison.Missing, IsEmpty());
  EXPECT_THAT(comparison.Unexpected, IsEmpty());
  EXPECT_EQ(comparison.Repeats, 0);
}

// The broker stopped for a few cycles and started again on the same port: polling goes
// on meanwhile, and what it delivered then reaches subscribers after the reconnect.
TEST(MqttEndToEndTest, ABrokerThatStopsAndComesBackLosesNothingAndPollingGoesOn) {
  TestBroker broker("broker", FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TestSubscriber before("asciidrv-test-before", broker.Port(), "outage/#");
  ASSERT_TRUE(before.Subscribed());
  PollhostRun pollhost(WriteScratchFile("pollhost.err", ""),
                       {"--channels", WriteScratchFile("table.csv", Table), "--cycles", "0",
                        "--interval", "250", "--json", "--mqtt", Url(broker.Port(), "outage")});
  ASSERT_TRUE(pollhost.UntilCycle(2));

  // Stopped in the pause between two cycles, once the subscriber has had everything: the
  // broker has then passed on all it took, so a message it drops on its way out would
  // be its own loss, not pollhost's.
  const int stoppedAfter = pollhost.FinishedCycles();
  std::map<std::string, int> delivered = ExpectedMessages(pollhost.Events(), "outage");
  ASSERT_TRUE(before.WaitFor([&](const TestSubscriber::Messages& got) {
    return Compare(delivered, got).Missing.empty();
  }));
  broker.Stop();
  // The messages the broker sent before it went may still be on their way to the
  // subscriber (pollhost had the broker's acknowledgement, so it does not send them again).
  ASSERT_TRUE(before.WaitUntilDisconnected());
  before.Close();

  // These cycles all ran while no broker was there: each began after the broker had
  // stopped (its values are timed later, on the same clock). Polling went on while the
  // test waited for the subscriber, so the cycle under way at the stop, or a later one,
  // may have published some of its messages before it: the subscriber had those.
  const double stopped =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  int firstDown = stoppedAfter + 1;
  for (;; ++firstDown) {
    ASSERT_TRUE(pollhost.UntilCycle(firstDown));
    if (EarliestTime(pollhost.Events(firstDown, firstDown)) > stopped) break;
  }
  constexpr int DownCycles = 4;
  ASSERT_TRUE(pollhost.UntilCycle(firstDown + DownCycles - 1));
  const int downUntil = pollhost.FinishedCycles();
  std::vector<Json> whileDown = pollhost.Events(firstDown, downUntil);
  EXPECT_EQ(Total(ExpectedMessages(whileDown, "outage")),
            (downUntil - firstDown + 1) * (ValuesPerCycle + FailuresPerCycle));

  // Without persistence the broker has forgotten every subscription: until the test's
  // subscriber has subscribed again, it admits only client ids of the test.
  ASSERT_TRUE(broker.Start("clientid_prefixes asciidrv-test-\n"));
  TestSubscriber after("asciidrv-test-after", broker.Port(), "outage/#");
  ASSERT_TRUE(after.Subscribed());
  ASSERT_TRUE(broker.Reload(""));
  // pollhost connects again at its next attempt (its pause between attempts has grown to
  // seconds by now) and sends what it queued; the test waits for that before it stops
  // pollhost, whose end must not have to wait out the pause.
  const std::map<std::string, int> sentWhileDown = ExpectedMessages(whileDown, "outage");
  ASSERT_TRUE(after.WaitFor([&](const TestSubscriber::Messages& got) {
    return Compare(sentWhileDown, got).Missing.empty();
  }));
  ASSERT_TRUE(pollhost.UntilCycle(downUntil + 2));
  ASSERT_EQ(pollhost.Stop(), 0) << pollhost.Errors();

  std::map<std::string, int> expected = ExpectedMessages(pollhost.Events(), "outage");
  const std::vector<ReceivedMessage> beforeStop = before.Received();
  ASSERT_TRUE(after.WaitFor([&](const TestSubscriber::Messages& got) {
    return Compare(expected, Joined(beforeStop, got)).Missing.empty();
  }));
  Comparison comparison = Compare(expected, Joined(beforeStop, after.Received()));
  EXPECT_THAT(comparison.Missing, IsEmpty());
  EXPECT_THAT(comparison.Unexpected, IsEmpty());
  // QoS 1 may send a message again that was in flight when the broker went.
  EXPECT_LE(comparison.Repeats, static_cast<int>(MqttPublisher::MaxInFlight));
  RecordProperty("repeats", comparison.Repeats);

  // What was delivered while the broker was down came after the reconnect.
  Comparison queued = Compare(sentWhileDown, after.Received());
  EXPECT_THAT(queued.Missing, IsEmpty());

  EXPECT_EQ(MqttSummaryOf(pollhost.Events()), Tally(broker.Port(), Total(expected), 0, 0));
  const std::string errors = pollhost.Errors();
  EXPECT_THAT(errors,
              HasSubstr("pollhost: mqtt: lost the connection to " + Broker(broker.Port()) + " ("));
  EXPECT_THAT(errors,
              HasSubstr("pollhost: mqtt: connected to " + Broker(broker.Port()) + " again, "));
}

// The user from the URL, the password from the environment; a wrong password is
// reported and costs only what could not be sent; the password is never shown.
TEST(MqttEndToEndTest, TheUrlsUserLogsInWithThePasswordFromTheEnvironment) {
  const std::string passwords = WriteScratchFile("passwords", "");
  for (const auto& [user, password] :
       {std::pair<const char*, const char*>{"poller", "pw from env 1"}, {"reader", "reader-pw"}}) {
    ProgramRun made = RunProgram({MOSQUITTO_PASSWD_PATH, "-b", passwords, user, password});
    ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  }
  TestBroker broker("broker", FreeLoopbackPort());
  ASSERT_TRUE(broker.Start("allow_anonymous false\npassword_file " + passwords + "\n"));
  TestSubscriber subscriber("asciidrv-test-reader", broker.Port(), "auth/#",
                            SubscriberLogin{"reader", "reader-pw", ""});
  ASSERT_TRUE(subscriber.Subscribed());
  const std::string table = WriteScratchFile("table.csv", Table);
  const std::string url = Url(broker.Port(), "auth", "poller");

  ProgramRun run = RunProgram({"/usr/bin/env", "ASCIIDRV_MQTT_PASSWORD=pw from env 1", PollhostPath,
                               "--channels", table, "--json", "--trace", "--mqtt", url});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::map<std::string, int> expected = ExpectedMessages(ParseJsonLines(run.Out), "auth");
  ASSERT_TRUE(subscriber.WaitFor(
      [&](const TestSubscriber::Messages& got) { return Compare(expected, got).Missing.empty(); }));
  EXPECT_THAT(run.Out + run.Err, Not(HasSubstr("pw from env")));

  // The refusal comes from the publisher's thread while polling goes on: the run goes on
  // until it is reported, then ends at once (--mqtt-wait 0) with nothing sent.
  RunningSettings errorsToo;
  errorsToo.CaptureErrors = true;
  RunningProgram refused(
      {"/usr/bin/env", "ASCIIDRV_MQTT_PASSWORD=wrong-pw", PollhostPath, "--channels", table,
       "--json", "--cycles", "0", "--interval", "100", "--mqtt", url, "--mqtt-wait", "0"},
      errorsToo);
  const std::string refusal = "pollhost: mqtt: cannot connect to " + Broker(broker.Port()) +
                              " (Connection Refused: not authorised.); trying again";
  std::string errors, line;
  while (errors.find(refusal) == std::string::npos && refused.ReadErrorLine(&line)) {
    errors += line + "\n";
  }
  EXPECT_THAT(errors, HasSubstr(refusal));
  refused.Signal(SIGTERM);
  std::string out;
  EXPECT_EQ(refused.Wait(&out), 0) << errors;
  while (refused.ReadErrorLine(&line)) errors += line + "\n";
  EXPECT_EQ(MqttSummaryOf(ParseJsonLines(out)),
            Tally(broker.Port(), 0, 0, Total(ExpectedMessages(ParseJsonLines(out), "auth"))));
  EXPECT_THAT(out + errors, Not(HasSubstr("wrong-pw")));

  ProgramRun inUrl =
      RunProgram({PollhostPath, "--channels", table, "--mqtt",
                  "mqtt://poller:pw-in-url@127.0.0.1:" + std::to_string(broker.Port())});
  EXPECT_EQ(inUrl.ExitStatus, 2);
  EXPECT_THAT(inUrl.Err, HasSubstr("ASCIIDRV_MQTT_PASSWORD"));
  EXPECT_THAT(inUrl.Err, Not(HasSubstr("pw-in-url")));
  EXPECT_THAT(inUrl.Out, IsEmpty());
}

// mqtts://: the broker's certificate is checked, here against the test's own authority
// (--mqtt-cafile); the system's authorities do not know it, and a certificate that does
// not name the host is refused as well.
TEST(MqttEndToEndTest, OverTlsOnlyABrokerWithATrustedCertificateForItsHostIsTaken) {
  TestCertificates certificates;
  ASSERT_TRUE(MakeTestCertificates(&certificates));
  TestBroker broker("broker", FreeLoopbackPort());
  ASSERT_TRUE(broker.Start("certfile " + certificates.BrokerCertificate + "\nkeyfile " +
                           certificates.BrokerKey + "\n"));
  TestSubscriber subscriber("asciidrv-test-tls", broker.Port(), "tls/#",
                            SubscriberLogin{"", "", certificates.Authority});
  ASSERT_TRUE(subscriber.Subscribed());
  const std::string table = WriteScratchFile("table.csv", Table);
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.Port()) + "/tls";

  ProgramRun run = RunProgram({PollhostPath, "--channels", table, "--json", "--mqtt", url,
                               "--mqtt-cafile", certificates.Authority});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::map<std::string, int> expected = ExpectedMessages(ParseJsonLines(run.Out), "tls");
  ASSERT_TRUE(subscriber.WaitFor(
      [&](const TestSubscriber::Messages& got) { return Compare(expected, got).Missing.empty(); }));
  EXPECT_EQ(MqttSummaryOf(ParseJsonLines(run.Out)), Tally(broker.Port(), Total(expected), 0, 0));

  // Refused: no authority of its own (the system's do not know the test's), and a host
  // name that the certificate does not give.
  for (const auto& [host, authority] : {std::pair<std::string, std::string>{"127.0.0.1", ""},
                                        {"localhost", certificates.Authority}}) {
    MqttSettings settings;
    settings.Target =
        ParseMqttUrl("mqtts://" + host + ":" + std::to_string(broker.Port()) + "/tls");
    settings.CaFile = authority;
    CollectedLines reports;
    MqttPublisher publisher(settings, std::nullopt, reports.Collector());
    publisher.Publish(MqttMessage{"tls/1/1", "{}", false});
    std::string refusal = reports.WaitForLine("pollhost: mqtt: cannot connect to " + host + ":");
    EXPECT_THAT(refusal, HasSubstr("TLS")) << host;
    MqttTally tally = publisher.Finish(std::chrono::milliseconds(0));
    EXPECT_EQ(tally.Published, 0u) << host;
    EXPECT_EQ(tally.Unsent, 1u) << host;
  }
  // Nothing of the refused connections reached the broker.
  Comparison comparison = Compare(expected, subscriber.Received());
  EXPECT_THAT(comparison.Unexpected, IsEmpty());
  EXPECT_EQ(comparison.Repeats, 0);
}

// No broker at all: every cycle runs and shows its values as ever; the queue keeps the
// newest messages and counts those it had to drop.
TEST(MqttEndToEndTest, WithoutABrokerPollingGoesOnAndTheQueuesOverflowIsCounted) {
  LoopbackPort down;  // bound, not listening: every connection is refused
  const int port = down.Port();
  ProgramRun run =
      RunProgram({PollhostPath, "--channels", WriteScratchFile("table.csv", Table), "--cycles", "4",
                  "--json", "--mqtt", Url(port, "none"), "--mqtt-queue", "5", "--mqtt-wait", "0"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::vector<Json> events = ParseJsonLines(run.Out);
  int cycles = 0;
  for (const Json& event : events) cycles += event["event"] == "cycle" && event["result"] == 1;
  EXPECT_EQ(cycles, 4);
  const int messages = Total(ExpectedMessages(events, "none"));
  ASSERT_EQ(messages, 4 * (ValuesPerCycle + FailuresPerCycle) + 1);
  EXPECT_THAT(run.Err, HasSubstr("pollhost: mqtt: cannot connect to " + Broker(port) + " ("));
  EXPECT_THAT(run.Err, HasSubstr("pollhost: mqtt: the queue of 5 messages is full; the oldest "
                                 "are dropped until the broker takes them"));
  EXPECT_EQ(MqttSummaryOf(events), Tally(port, 0, messages - 5, 5));

  // The readable summary says the same.
  ProgramRun readable =
      RunProgram({PollhostPath, "--channels", WriteScratchFile("table.csv", Table), "--cycles", "4",
                  "--mqtt", Url(port, "none"), "--mqtt-queue", "5", "--mqtt-wait", "0"});
  ASSERT_EQ(readable.ExitStatus, 0) << readable.Err;
  EXPECT_THAT(readable.Out,
              HasSubstr("\n  mqtt: 0 messages published to " + Broker(port) + ", " +
                        std::to_string(messages - 5) + " dropped from a full queue, 5 not sent\n"));
}

// A run that has ended its cycles waits for a broker that is not there, saying so; a stop
// request then (Ctrl-C, or SIGTERM as here) ends the wait at once, and the summary counts
// what was not sent. The wait's own length (ten minutes) would outlast the test.
TEST(MqttEndToEndTest, AStopDuringTheEndOfRunWaitCutsItShort) {
  LoopbackPort down;  // bound, not listening: every connection is refused
  const int port = down.Port();
  RunningSettings settings;
  settings.CaptureErrors = true;
  RunningProgram host({PollhostPath, "--channels", WriteScratchFile("table.csv", Table), "--cycles",
                       "1", "--json", "--mqtt", Url(port, "none"), "--mqtt-wait", "600000"},
                      settings);
  std::string line;
  bool waiting = false;
  while (!waiting && host.ReadErrorLine(&line)) {
    waiting = line.rfind("pollhost: mqtt: waiting up to 600 s for the broker to take ", 0) == 0;
  }
  ASSERT_TRUE(waiting) << "no line says the run waits for the broker";
  EXPECT_THAT(line, testing::EndsWith(" messages (Ctrl-C stops waiting)"));
  host.Signal(SIGTERM);
  std::string out;
  ASSERT_EQ(host.Wait(&out, 30), 0);
  const Json mqtt = MqttSummaryOf(ParseJsonLines(out));
  EXPECT_EQ(mqtt.value("published", -1), 0);
  EXPECT_GT(mqtt.value("unsent", 0), 0);
}

// The descriptors of a running pollhost that writes every kind of output, as /proc shows
// them: those that are not close-on-exec ("3 socket:[123]").
std::vector<std::string> InheritableDescriptors(pid_t pid) {
  std::vector<std::string> inheritable;
  const std::string process = "/proc/" + std::to_string(pid);
  DIR* directory = opendir((process + "/fd").c_str());
  EXPECT_NE(directory, nullptr) << process;
  if (directory == nullptr) return inheritable;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || std::stoi(name) <= 2) continue;
    std::ifstream info(process + "/fdinfo/" + name);
    std::string line;
    unsigned long flags = 0;
    while (std::getline(info, line)) {
      if (line.compare(0, 6, "flags:") == 0) flags = std::stoul(line.substr(6), nullptr, 8);
    }
    if ((flags & O_CLOEXEC) != 0) continue;
    char target[256] = {};
    const ssize_t length = readlink((process + "/fd/" + name).c_str(), target, sizeof target - 1);
    inheritable.push_back(name + " " + std::string(target, length > 0 ? length : 0));
  }
  closedir(directory);
  return inheritable;
}

// While pollhost runs, connected, with a password: no descriptor of it (files, lines,
// libmosquitto's sockets, the database's) would pass to a program it started, and its
// environment no longer holds the password. The database records the run's arguments
// without the URL's user.
TEST(MqttEndToEndTest, ARunningPollhostKeepsItsDescriptorsAndItsPasswordToItself) {
  const std::string passwords = WriteScratchFile("passwords", "");
  ProgramRun made = RunProgram({MOSQUITTO_PASSWD_PATH, "-b", passwords, "poller", "pw-in-env"});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  TestBroker broker("broker", FreeLoopbackPort());
  ASSERT_TRUE(broker.Start("allow_anonymous true\npassword_file " + passwords + "\n"));
  TestSubscriber subscriber("asciidrv-test-fds", broker.Port(), "fds/#");
  ASSERT_TRUE(subscriber.Subscribed());
  const std::string database = FreshDatabasePath("fds.db");
  std::vector<std::string> outputs;
  for (const char* name : {"fds.csv", "fds.arc", "fds.trace"}) {
    outputs.push_back(WriteScratchFile(name, ""));
  }
  PollhostRun pollhost(
      WriteScratchFile("pollhost.err", ""),
      {"--channels", WriteScratchFile("table.csv", Table), "--cycles", "0", "--interval", "100",
       "--json", "--mqtt", Url(broker.Port(), "fds", "poller"), "--csv", outputs[0], "--archive",
       outputs[1], "--trace-file", outputs[2], "--force", "--db", database},
      {"ASCIIDRV_MQTT_PASSWORD=pw-in-env"});
  ASSERT_TRUE(pollhost.UntilCycle(1));
  // A message arrived: the publisher had connected (and marked what it opened) before.
  ASSERT_TRUE(subscriber.WaitFor([](const TestSubscriber::Messages& got) { return !got.empty(); }));

  EXPECT_THAT(InheritableDescriptors(pollhost.Pid()), IsEmpty());
  const std::string environment = ReadFile("/proc/" + std::to_string(pollhost.Pid()) + "/environ");
  EXPECT_THAT(environment, Not(IsEmpty()));  // this test runs as root, or as pollhost's user
  EXPECT_THAT(environment, Not(HasSubstr("pw-in-env")));
  ASSERT_EQ(pollhost.Stop(), 0) << pollhost.Errors();

  const std::vector<SqlRow> runs = QueryDatabase(database, "SELECT arguments FROM runs");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0][0].TextValue,
              HasSubstr("\"mqtt://127.0.0.1:" + std::to_string(broker.Port())));
  EXPECT_THAT(runs[0][0].TextValue, Not(HasSubstr("poller")));
}

// A password over plain mqtt:// goes to this machine's loopback alone, unless the
// command line says otherwise; the refusal comes before anything is polled.
TEST(MqttEndToEndTest, APasswordGoesUnencryptedOnlyToLoopbackUnlessAllowed) {
  const std::string table = WriteScratchFile("table.csv", Table);
  LoopbackPort down;
  for (const std::string host : {"broker.invalid", "[::ffff:10.255.255.1]"}) {
    ProgramRun refused =
        RunProgram({"/usr/bin/env", "ASCIIDRV_MQTT_PASSWORD=pw-in-env", PollhostPath, "--channels",
                    table, "--json", "--mqtt", "mqtt://poller@" + host + "/x"});
    EXPECT_EQ(refused.ExitStatus, 2) << host;
    EXPECT_THAT(refused.Err,
                HasSubstr(" unencrypted; use mqtts://, or --mqtt-allow-plain-password"));
    EXPECT_THAT(refused.Out + refused.Err, Not(HasSubstr("pw-in-env")));
    EXPECT_THAT(refused.Out, IsEmpty());
  }
  // Allowed, the run goes on (the broker here is this machine's, under a mapped address,
  // and not listening: the password is never sent).
  ProgramRun allowed = RunProgram(
      {"/usr/bin/env", "ASCIIDRV_MQTT_PASSWORD=pw-in-env", PollhostPath, "--channels", table,
       "--json", "--mqtt", "mqtt://poller@broker.invalid:" + std::to_string(down.Port()) + "/x",
       "--mqtt-allow-plain-password", "--mqtt-wait", "0"});
  EXPECT_EQ(allowed.ExitStatus, 0) << allowed.Err;
  ProgramRun mapped = RunProgram(
      {"/usr/bin/env", "ASCIIDRV_MQTT_PASSWORD=pw-in-env", PollhostPath, "--channels", table,
       "--json", "--mqtt", "mqtt://poller@[::ffff:127.0.0.1]:" + std::to_string(down.Port()) + "/x",
       "--mqtt-wait", "0"});
  EXPECT_EQ(mapped.ExitStatus, 0) << mapped.Err;
}

}  // namespace
