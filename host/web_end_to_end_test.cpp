// pollhost --http and pollhost serve as a person runs them, asked over HTTP by a real
// client (cpp-httplib's): the JSON API and the event stream against the simulated
// instruments, /metrics through promtool, the token rule, the headers every answer
// carries, where it refuses to listen, and the stored runs of a --db file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <fstream>

#include "host/testing/end_to_end_support.h"
#include "host/testing/scratch_files.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Sent unescaped in a form body below, so it keeps to letters, digits and hyphens, which need no
// percent-encoding. It is also searched for in what the program writes, so it must be a string
// that would not turn up there otherwise.
const char Token[] = "plant-7f3a-token";

// The demo (nine channels on port 1, the last failing every cycle), polled until
// stopped, its web page on a free loopback port.
std::vector<std::string> LiveRun(std::vector<std::string> more = {}) {
  // Port 0 has the system pick a free port, so runs do not collide over a fixed one; WebProgram
  // reads the chosen number back from standard error.
  std::vector<std::string> arguments = {PollhostPath, "--cycles", "0",          "--interval",
                                        "50",         "--http",   "127.0.0.1:0"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// A running pollhost with its web server: the port it said it listens on.
class WebProgram {
 public:
  // Starts the program and reads its standard error until it names its address. If that does not
  // come, the test is marked failed but goes on with port_ at 0, so a test that needs the port has
  // to check it.
  explicit WebProgram(const std::vector<std::string>& arguments, const char* token = nullptr) {
    if (token != nullptr) setenv("ASCIIDRV_HTTP_TOKEN", token, 1);
    RunningSettings settings;
    // The address is announced on standard error; without this there would be no pipe for
    // ReadErrorLine to read.
    settings.CaptureErrors = true;
    program_ = std::make_unique<RunningProgram>(arguments, settings);
    // The program took its copy of the environment when it started. Left set here, the token would
    // pass to the next program this process starts, and a test of a run without a token would get
    // one.
    unsetenv("ASCIIDRV_HTTP_TOKEN");
    std::string line;
    // The 30 seconds are for each line, not for the whole start. Lines read before the address are
    // kept in errors_, for the tests and for the failure message.
    while (program_->ReadErrorLine(&line, 30)) {
      errors_ += line + "\n";
      // A run with a certificate says https, the others http. Neither text contains the other, so
      // the order of the two does not matter.
      for (const std::string said :
           {"web page at http://127.0.0.1:", "web page at https://127.0.0.1:"}) {
        const std::size_t at = line.find(said);
        if (at == std::string::npos) continue;
        port_ = std::stoi(line.substr(at + said.size()));
        return;
      }
    }
    ADD_FAILURE() << "pollhost did not say where it listens: " << errors_;
  }
  int Port() const { return port_; }
  // What was read up to the line with the address. Later lines stay in the pipe until a test reads
  // them through Program().
  const std::string& Errors() const { return errors_; }
  RunningProgram& Program() { return *program_; }
  // A new plain HTTP client for each call; a read that stalls for 10 seconds fails instead of
  // hanging the test. The TLS test builds its own client.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client;
  }
  // Asks until `done` holds for the channels' JSON, a bounded number of times (each
  // answer waits for the next event, never a sleep).
  Json ChannelsOnce(const std::function<bool(const Json&)>& done) {
    // Alternates between asking for the whole state and waiting on the event stream for a change.
    // When it gives up it marks the test failed and still returns the last state it parsed, so the
    // caller's own checks run on that.
    httplib::Client client = Client();
    Json channels;
    for (int asked = 0; asked < 200; ++asked) {
      auto answer = client.Get("/api/channels");
      // An answer that did not come is false and must be tested before its status is read. Either
      // case ends the loop at once, as asking again is no way to wait for a dead server.
      if (!answer || answer->status != 200) break;
      channels = Json::parse(answer->body);
      if (done(channels)) return channels;
      // The next change of the state, through the stream: its first event is now, so
      // read two.
      int events = 0;
      // The stream has no end of its own: returning false from the receiver makes the client drop
      // the connection. Get then reports a cancelled request, which is why its result is ignored.
      client.Get("/api/events", [&](const char* data, std::size_t length) {
        events +=
            static_cast<int>(std::string(data, length).find("event: state") != std::string::npos);
        return events < 2;
      });
    }
    ADD_FAILURE() << "the channels never got there: " << channels.dump();
    return channels;
  }

 private:
  // A pointer because the program must start inside the constructor's body, after the token is in
  // the environment; a direct member would already have been started by then. Destroying it stops
  // the program if the test returned early.
  std::unique_ptr<RunningProgram> program_;
  std::string errors_;
  int port_ = 0;
};

// Key 9 is the channel that fails in each cycle, so its value stays null and is passed over. The
// count at the end matters too: with an empty list the loop checks nothing, and 0 == 9 is what
// makes the answer false.
bool EveryReadChannelHasAValue(const Json& state) {
  for (const Json& channel : state["channels"]) {
    if (channel["key"] != 9 && channel["value"].is_null()) return false;
  }
  return state["channels"].size() == 9;
}

TEST(WebEndToEnd, ChannelsShowEveryValueAndTheFailingChannelItsFailure) {
  WebProgram web(LiveRun());
  ASSERT_NE(web.Port(), 0);
  EXPECT_THAT(web.Errors(), HasSubstr("(loopback only, no token)"));
  // The order of the two conditions matters: the first has made sure of nine channels before index
  // 8 is read, and indexing a constant JSON array past its end is undefined.
  const Json state = web.ChannelsOnce([](const Json& s) {
    return EveryReadChannelHasAValue(s) && !s["channels"][8]["last_failure"].is_null();
  });
  ASSERT_EQ(state["channels"].size(), 9u);
  // Indexes follow the table's order from zero, so index 5 is key 6 and index 8 is key 9.
  const Json& constant = state["channels"][5];
  EXPECT_EQ(constant["name"], u8"3号表 常数");
  EXPECT_EQ(constant["value"], 1234.0);
  EXPECT_EQ(state["channels"][6]["value"], 321.0);  // the parameter written and read back
  EXPECT_FALSE(constant["recent"].empty());
  const Json& failing = state["channels"][8];
  EXPECT_TRUE(failing["value"].is_null());
  // At least one, not exactly one: polling goes on while the test asks, and each cycle adds a
  // failure.
  EXPECT_GE(failing["failures"].get<int>(), 1);
  EXPECT_THAT(failing["last_failure"]["text"].get<std::string>(),
              HasSubstr(u8"2号表 不存在的通道"));
  EXPECT_EQ(failing["last_failure"]["meaning"], "the value reply holds nothing for this channel");
  EXPECT_EQ(state["ports"][0]["online"], true);
  web.Program().Stop();
}

// Port 1 is simulated inside pollhost and port 2 goes over TCP to a separate simulator. Stopping
// that process takes away one line and leaves the other, so the test also sees that the loss stays
// with its own port.
TEST(WebEndToEnd, APortWhoseLineGoesAwayIsShownOfflineWithItsReason) {
  RunningProgram simulator({InstrumentSimPath, "--tcp", "127.0.0.1:0"});
  std::string serving;
  ASSERT_TRUE(simulator.ReadLine(&serving));
  const std::string target = serving.substr(serving.find("tcp://"));
  const std::string table = WriteScratchFile("web-two-ports.csv",
                                             "port,key,device,code,channel,write,value,name\n"
                                             "1,1,1,500,2006,0,,here\n"
                                             "2,1,1,500,2006,0,,there\n");
  WebProgram web({PollhostPath, "--channels", table, "--cycles", "0", "--interval", "50",
                  "--timeout", "200", "--port", "1=sim", "--port", "2=" + target, "--http",
                  "127.0.0.1:0"});
  // Port 2 must have given a value before the simulator stops. Otherwise the offline state below
  // could come from a line that never worked, not from one that was lost.
  web.ChannelsOnce([](const Json& s) { return !s["channels"][1]["value"].is_null(); });
  simulator.Stop();
  const Json state =
      web.ChannelsOnce([](const Json& s) { return s["ports"][1]["online"] == false; });
  EXPECT_EQ(state["ports"][0]["online"], true);
  EXPECT_THAT(state["ports"][1]["reason"].get<std::string>(), HasSubstr("line lost"));
  auto metrics = web.Client().Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_THAT(metrics->body, HasSubstr("asciidrv_port_online{port=\"2\"} 0\n"));
  EXPECT_THAT(metrics->body, HasSubstr("asciidrv_port_online{port=\"1\"} 1\n"));
  web.Program().Stop();
}

TEST(WebEndToEnd, ValuesAreShownInTheTablesUnitsWithTheRawValueBeside) {
  const std::string table = WriteScratchFile("web-units.csv",
                                             "port,key,device,code,channel,write,value,name,"
                                             "scale,offset,unit\n"
                                             "1,1,3,500,2006,0,,tank,0.5,-17,kPa\n"
                                             "1,2,3,500,2006,0,,plain,,,\n");
  WebProgram web({PollhostPath, "--channels", table, "--cycles", "0", "--interval", "50", "--http",
                  "127.0.0.1:0"});
  const Json state =
      web.ChannelsOnce([](const Json& s) { return !s["channels"][1]["value"].is_null(); });
  const Json& tank = state["channels"][0];
  EXPECT_EQ(tank["unit"], "kPa");
  EXPECT_EQ(tank["raw"], 1234.0);  // device 3's constant
  // 1234 * 0.5 - 17 is 617 - 17 = 600. Each step is exact in a double, so plain equality holds.
  EXPECT_EQ(tank["value"], 1234 * 0.5 - 17);
  // A recent point is a pair, its moment first and its value second; the history is in the table's
  // unit as well, not raw.
  EXPECT_EQ(tank["recent"][0][1], 1234 * 0.5 - 17);
  const Json& plain = state["channels"][1];
  EXPECT_EQ(plain["unit"], "");
  // Without a scale, offset or unit there is no conversion, so raw is null and value is the
  // reading itself.
  EXPECT_TRUE(plain["raw"].is_null());
  EXPECT_EQ(plain["value"], 1234.0);
  web.Program().Stop();
}

TEST(WebEndToEnd, EventStreamSendsOnlyTheValuesThatCameSince) {
  WebProgram web(LiveRun());
  httplib::Client client = web.Client();
  std::string stream;
  std::vector<Json> events;
  // The client hands over pieces of the stream as they arrive, and an event may be split between
  // two of them. They are gathered in `stream`, and an event is taken out once the blank line that
  // ends it is there.
  client.Get("/api/events", [&](const char* data, std::size_t length) {
    stream.append(data, length);
    std::size_t end;
    while ((end = stream.find("\n\n")) != std::string::npos) {
      const std::string event = stream.substr(0, end);
      stream.erase(0, end + 2);
      // An event without a data line is passed over. The JSON is taken from after the six
      // characters of "data: " to the event's end, so the data must be its last field.
      const std::size_t at = event.find("data: ");
      if (at != std::string::npos) events.push_back(Json::parse(event.substr(at + 6)));
    }
    return events.size() < 3;
  });
  ASSERT_EQ(events.size(), 3u);
  // The ramp's values of each event are newer than those of the one before, none twice.
  double newest = 0;
  // `newest` carries over from one event to the next. If one event ended with a point at 5 and the
  // next began with the same point, 5 > 5 would fail.
  for (const Json& event : events) {
    for (const Json& point : event["channels"][0]["recent"]) {
      EXPECT_GT(point[0].get<double>(), newest);
      newest = point[0].get<double>();
    }
  }
  EXPECT_GT(events[2]["version"].get<long long>(), events[0]["version"].get<long long>());
  web.Program().Stop();
}

TEST(WebEndToEnd, EveryAnswerCarriesAStrictPolicyAndTheScriptsAreFiles) {
  WebProgram web(LiveRun());
  httplib::Client client = web.Client();
  // The paths cover the page, scripts, style, JSON, metrics and a file that does not exist, since
  // an error answer must carry the headers too.
  for (const char* path : {"/", "/live.js", "/uPlot.iife.min.js", "/style.css", "/api/channels",
                           "/metrics", "/no-such-file.js"}) {
    SCOPED_TRACE(path);
    auto answer = client.Get(path);
    ASSERT_TRUE(answer);
    const std::string policy = answer->get_header_value("Content-Security-Policy");
    EXPECT_THAT(policy, HasSubstr("default-src 'none'"));
    EXPECT_THAT(policy, HasSubstr("script-src 'self'"));
    EXPECT_THAT(policy, HasSubstr("frame-ancestors 'none'"));
    // Rules out 'unsafe-inline' and 'unsafe-eval' wherever in the policy they might stand.
    EXPECT_THAT(policy, Not(HasSubstr("unsafe")));
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer->get_header_value("Referrer-Policy"), "no-referrer");
  }
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("<script src=\"/live.js\""));
  EXPECT_THAT(page->body, Not(HasSubstr("<script>")));  // no inline script
  auto script = client.Get("/live.js");
  EXPECT_THAT(script->get_header_value("Content-Type"), HasSubstr("text/javascript"));
  EXPECT_EQ(client.Get("/no-such-file.js")->status, 404);
  // Read only: nothing takes a write.
  EXPECT_NE(client.Post("/api/channels", "{}", "application/json")->status, 200);
  // A page of another site whose name resolves to loopback is not answered.
  auto rebound = client.Get("/api/channels", {{"Host", "attacker.example:8088"}});
  // This run has no token and the request does arrive over loopback, like the answered ones above;
  // the Host header is what sets it apart.
  EXPECT_EQ(rebound->status, 401);
  web.Program().Stop();
}

TEST(WebEndToEnd, MetricsPassPromtool) {
  const std::string database = ScratchPath("web-metrics.db");
  // A file left by an earlier run would bring its stored runs along; this one starts empty.
  std::remove(database.c_str());
  WebProgram web(LiveRun({"--db", database}));
  // The value lines checked below exist once the channels have values, so /metrics is asked after
  // that.
  web.ChannelsOnce(EveryReadChannelHasAValue);
  auto answer = web.Client().Get("/metrics");
  ASSERT_TRUE(answer);
  EXPECT_THAT(answer->get_header_value("Content-Type"), HasSubstr("text/plain; version=0.0.4"));
  const std::string& metrics = answer->body;
  // Ends after the space because the number changes as polling goes on. The constant channel's
  // line is matched through its value and newline.
  EXPECT_THAT(metrics, HasSubstr("asciidrv_port_exchanges_total{port=\"1\"} "));
  EXPECT_THAT(
      metrics,
      HasSubstr(u8"asciidrv_channel_value{port=\"1\",key=\"6\",name=\"3号表 常数\"} 1234\n"));
  EXPECT_THAT(metrics, HasSubstr("asciidrv_port_failures_total{port=\"1\",text=\""));
  EXPECT_THAT(metrics, HasSubstr("asciidrv_output_waits_total "));
  EXPECT_THAT(metrics, HasSubstr("asciidrv_sink_dropped_total{sink=\"database\"} 0\n"));
  EXPECT_THAT(metrics, HasSubstr("asciidrv_sink_queued{sink=\"database\"} "));
  const std::string file = WriteScratchFile("web-metrics.txt", metrics);
  // RunProgram gives a program /dev/null as standard input, so a shell feeds the file to promtool.
  // 2>&1 puts its remarks into Out, where the check for empty output finds them.
  const ProgramRun check = RunProgram(
      {"/bin/sh", "-c", std::string(PROMTOOL_PATH) + " check metrics < '" + file + "' 2>&1"});
  EXPECT_EQ(check.ExitStatus, 0) << check.Out;
  EXPECT_EQ(check.Out, "") << "promtool's remarks";
  web.Program().Stop();
}

TEST(WebEndToEnd, WithATokenOnlyItsBearersAndTheLoginCookieGetIn) {
  WebProgram web(LiveRun(), Token);
  EXPECT_THAT(web.Errors(), HasSubstr("the token of ASCIIDRV_HTTP_TOKEN required"));
  httplib::Client client = web.Client();
  for (const char* path : {"/api/channels", "/metrics", "/api/events", "/live.js"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client.Get(path)->status, 401);
    EXPECT_EQ(client.Get(path, {{"Authorization", "Bearer wrong-token"}})->status, 401);
    // The right token with one character more: a comparison that stopped at the token's length
    // would let it in.
    EXPECT_EQ(client.Get(path, {{"Authorization", std::string("Bearer ") + Token + "x"}})->status,
              401);
  }
  EXPECT_EQ(
      client.Get("/api/channels", {{"Authorization", std::string("Bearer ") + Token}})->status,
      200);
  // The page itself sends a person to the login form.
  auto page = client.Get("/");
  // The page redirects where the API paths above answer 401: a browser can follow to a form, a
  // script needs the plain status.
  EXPECT_EQ(page->status, 303);
  EXPECT_EQ(page->get_header_value("Location"), "/login");
  EXPECT_EQ(client.Post("/login", "token=nope", "application/x-www-form-urlencoded")->status, 401);
  auto login =
      client.Post("/login", std::string("token=") + Token, "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  const std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
  EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
  EXPECT_THAT(cookie, Not(HasSubstr(Token)));
  // Keeps the name and value and drops the attributes, which a client does not send back: "a=b;
  // HttpOnly" becomes "a=b".
  const std::string session = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(client.Get("/api/channels", {{"Cookie", session}})->status, 200);
  EXPECT_EQ(client.Get("/api/channels", {{"Cookie", session + "0"}})->status, 401);
  std::string rest;
  // Signal and Wait in place of Stop, since Stop returns the exit status alone and the rest of the
  // output is needed for the check that the token is nowhere in it.
  web.Program().Signal(SIGTERM);
  web.Program().Wait(&rest);
  std::string errors;
  while (web.Program().ReadErrorLine(&errors, 5)) rest += errors;
  EXPECT_THAT(web.Errors() + rest, Not(HasSubstr(Token)));
}

TEST(WebEndToEnd, OverTlsTheClientChecksTheCertificateAndTheCookieIsSecure) {
  const std::string key = ScratchPath("web-tls.key");
  const std::string certificate = ScratchPath("web-tls.pem");
  // A certificate made on the spot and signed by itself. The client connects by address, so the
  // address must be in subjectAltName to pass the check; -nodes leaves the key without a
  // passphrase, which nobody could type here.
  const ProgramRun made = RunProgram({OPENSSL_PATH, "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                      "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  WebProgram web(LiveRun({"--http-cert", certificate, "--http-key", key}), Token);
  EXPECT_THAT(web.Errors(), HasSubstr("web page at https://127.0.0.1:"));
  httplib::SSLClient client("127.0.0.1", web.Port());
  // Being self-signed, the certificate is its own authority: the client is told to trust it and
  // still verifies what the server presents.
  client.set_ca_cert_path(certificate.c_str());
  client.enable_server_certificate_verification(true);
  auto answer = client.Get("/api/channels", {{"Authorization", std::string("Bearer ") + Token}});
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  auto login =
      client.Post("/login", std::string("token=") + Token, "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_THAT(login->get_header_value("Set-Cookie"), HasSubstr("; Secure"));
  // Plain HTTP on the TLS port gets nothing.
  httplib::Client plain("127.0.0.1", web.Port());
  plain.set_read_timeout(5, 0);
  auto refused = plain.Get("/api/channels", {{"Authorization", std::string("Bearer ") + Token}});
  // Both outcomes count as refused: no HTTP answer at all, or one with a status other than 200.
  EXPECT_TRUE(!refused || refused->status != 200);
  web.Program().Stop();
}

TEST(WebEndToEnd, RefusesToListenWhereItShouldNotAndSaysWhy) {
  struct Case {
    std::vector<std::string> Http;
    const char* Token;
    int Status;
    const char* Says;
  };
  // Status 2 is for options refused as given, 1 for options in order whose files cannot be read.
  // The first two cases share an address: without a token the program asks for one, and with it
  // for a certificate.
  const Case cases[] = {
      {{"--http", "0.0.0.0:0"}, nullptr, 2, "set ASCIIDRV_HTTP_TOKEN"},
      {{"--http", "0.0.0.0:0"}, Token, 2, "--http-cert"},
      {{"--http", "127.0.0.1:0", "--http-cert", "web.pem"}, nullptr, 2, "go together"},
      {{"--http", "127.0.0.1:99999"}, nullptr, 2, "expected a port number"},
      {{"--http", "[::1:80"}, nullptr, 2, "--http"},
      {{"--http-cert", "web.pem"}, nullptr, 2, "--http-cert needs --http"},
      {{"--http", "192.0.2.1:0"}, Token, 2, "in clear"},
      {{"--http", "127.0.0.1:0", "--http-cert", "/nonexistent/web.pem", "--http-key",
        "/nonexistent/web.key"},
       nullptr,
       1,
       "cannot read the certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Http[1]);
    std::vector<std::string> arguments = {PollhostPath, "--cycles", "1"};
    arguments.insert(arguments.end(), c.Http.begin(), c.Http.end());
    // RunProgram returns after the program has ended, so the token is there for one case and gone
    // before the next, where a null Token must mean none is set.
    if (c.Token != nullptr) setenv("ASCIIDRV_HTTP_TOKEN", c.Token, 1);
    const ProgramRun run = RunProgram(arguments);
    unsetenv("ASCIIDRV_HTTP_TOKEN");
    EXPECT_EQ(run.ExitStatus, c.Status) << run.Err;
    EXPECT_THAT(run.Err, HasSubstr(c.Says));
    EXPECT_EQ(run.Out, "") << "nothing was polled";
  }
}

TEST(WebEndToEnd, AnAddressInUseEndsTheRunBeforePolling) {
  // Holds its port for as long as `first` lives; the second run is given that same number, not
  // port 0.
  WebProgram first(LiveRun());
  const ProgramRun second = RunProgram(
      {PollhostPath, "--cycles", "1", "--http", "127.0.0.1:" + std::to_string(first.Port())});
  EXPECT_EQ(second.ExitStatus, 1);
  EXPECT_THAT(second.Err, HasSubstr("cannot listen there"));
  EXPECT_THAT(second.Out, Not(HasSubstr(u8"1号表")));
  first.Program().Stop();
}

TEST(WebEndToEnd, ServeShowsTheStoredRunsDownSampledAndAsCsv) {
  const std::string database = ScratchPath("web-serve.db");
  std::remove(database.c_str());
  // Runs to its end before serve opens the file, so the counts below are fixed: 20 cycles of nine
  // channels, eight of which answer.
  const ProgramRun stored =
      RunProgram({PollhostPath, "--cycles", "20", "--interval", "0", "--db", database});
  ASSERT_EQ(stored.ExitStatus, 0) << stored.Err;
  WebProgram web({PollhostPath, "serve", "--db", database, "--http", "127.0.0.1:0"});
  httplib::Client client = web.Client();

  auto runs = client.Get("/api/runs");
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->status, 200);
  const Json list = Json::parse(runs->body);
  ASSERT_EQ(list["runs"].size(), 1u);
  const Json& run = list["runs"][0];
  // 20 * 8 = 160 values; the ninth channel's 20 attempts are counted as failures and not among the
  // values.
  EXPECT_EQ(run["values"], 20 * 8);
  EXPECT_EQ(run["failures"], 20);
  const std::string id = std::to_string(run["run"].get<long long>());

  const Json detail = Json::parse(client.Get("/api/runs/" + id)->body);
  ASSERT_EQ(detail["channels"].size(), 9u);
  EXPECT_EQ(detail["channels"][0]["name"], u8"1号表 斜坡 (字节)");

  // All twenty values of the ramp, then four points at most, the least and greatest kept.
  const Json whole =
      Json::parse(client.Get("/api/runs/" + id + "/series?port=1&key=1&points=1000")->body);
  // 1000 points allowed for 20 stored ones, so nothing is left out and the true extremes can be
  // taken from here.
  ASSERT_EQ(whole["points"].size(), 20u);
  double least = 1e300, greatest = -1e300;
  for (const Json& point : whole["points"]) {
    least = std::min(least, point[1].get<double>());
    greatest = std::max(greatest, point[1].get<double>());
  }
  const Json few =
      Json::parse(client.Get("/api/runs/" + id + "/series?port=1&key=1&points=4")->body);
  ASSERT_LE(few["points"].size(), 4u);
  // Keeping both a least and a greatest value that differ takes two points at least.
  ASSERT_GE(few["points"].size(), 2u);
  double fewLeast = 1e300, fewGreatest = -1e300;
  for (const Json& point : few["points"]) {
    fewLeast = std::min(fewLeast, point[1].get<double>());
    fewGreatest = std::max(fewGreatest, point[1].get<double>());
  }
  EXPECT_EQ(fewLeast, least);
  EXPECT_EQ(fewGreatest, greatest);

  auto csv = client.Get("/api/runs/" + id + "/csv?channels=1:6,1:9");
  ASSERT_EQ(csv->status, 200);
  EXPECT_THAT(csv->get_header_value("Content-Disposition"), HasSubstr("run-" + id + ".csv"));
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  // Steps from one CRLF to the next, skipping its two characters; text after the last CRLF would
  // not be counted as a line.
  while ((end = csv->body.find("\r\n", start)) != std::string::npos) {
    lines.push_back(csv->body.substr(start, end - start));
    start = end + 2;
  }
  // The header, 20 rows of the constant (1:6) and 20 of the failing channel (1:9): 41. A failure
  // has a row of its own, with the value empty and the reason in the last column.
  ASSERT_EQ(lines.size(), 1u + 20 + 20);
  EXPECT_EQ(lines[0], "time_utc,time,port,key,name,value,failure");
  EXPECT_THAT(csv->body, HasSubstr(u8",1,6,3号表 常数,1234,\r\n"));
  EXPECT_THAT(csv->body, HasSubstr(u8",1,9,2号表 不存在的通道,,"));

  struct Bad {
    std::string Path;
    int Status;
  };
  // 404 is for a well-formed request for a run the file does not hold. The 400s are requests that
  // cannot be read as asked: no key, a key that is no number, too few points, a channel without
  // its key, a time that is none.
  for (const Bad& bad : std::vector<Bad>{{"/api/runs/99", 404},
                                         {"/api/runs/" + id + "/series?port=1", 400},
                                         {"/api/runs/" + id + "/series?port=1&key=x", 400},
                                         {"/api/runs/" + id + "/series?port=1&key=1&points=1", 400},
                                         {"/api/runs/" + id + "/csv?channels=1", 400},
                                         {"/api/runs/" + id + "/csv?from=soon", 400}}) {
    SCOPED_TRACE(bad.Path);
    EXPECT_EQ(client.Get(bad.Path)->status, bad.Status);
  }
  // The stored page in place of the live one, and no live parts.
  EXPECT_THAT(client.Get("/")->body, HasSubstr("/runs.js"));
  // Metrics describe polling in progress, and serve polls nothing.
  EXPECT_EQ(client.Get("/metrics")->status, 404);
  web.Program().Stop();
}

TEST(WebEndToEnd, ServeRefusesAFileItDidNotWrite) {
  const std::string other = WriteScratchFile("web-not-a-database.db", "plain text\n");
  const ProgramRun run =
      RunProgram({PollhostPath, "serve", "--db", other, "--http", "127.0.0.1:0"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_THAT(run.Err, HasSubstr("web-not-a-database.db"));
  const ProgramRun missing = RunProgram({PollhostPath, "serve"});
  EXPECT_EQ(missing.ExitStatus, 2);
  EXPECT_THAT(missing.Err, HasSubstr("serve needs --db FILE"));
  // `other` is still the text file that gave status 1 above. Status 2 here shows that the options
  // are judged before the file is opened.
  const ProgramRun polling = RunProgram({PollhostPath, "--cycles", "3", "serve", "--db", other});
  EXPECT_EQ(polling.ExitStatus, 2);
  EXPECT_THAT(polling.Err, HasSubstr("serve takes no --cycles"));
}

}  // namespace
