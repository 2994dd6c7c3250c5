// pollhost --db postgresql://... against a PostgreSQL server of the test's own: what the
// runs show arrives in the database exactly once, from one gateway and from four at
// once, across the server's restarts; what cannot be used is refused before anything is
// polled; the password is in no output.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <tuple>

#include "host/outputs/database/postgres_copy.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/postgres_server.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// PortRows writes its eleven fields in this order, leaving value empty, and unit, scale and offset
// too except for key 2.
const char Header[] = "port,key,device,code,channel,write,value,name,unit,scale,offset\n";
// Per port: values of all three widths (one in engineering units), a parameter, and a
// channel that fails.
std::string PortRows(int port) {
  const std::string p = std::to_string(port);
  // Keys 1, 2, 3 and 5 give a value each cycle and key 4 fails, so a port makes four samples and
  // one failure per cycle; the counts below rest on that. Key 2 stores raw x 0.5 - 3, so a raw 300
  // becomes 147.
  return p + ",1,1,500,1005,0,,D1 byte,,,\n" + p + ",2,1,500,2006,0,,D1 word,rpm,0.5,-3\n" + p +
         ",3,1,500,4010,0,,D1 float,,,\n" + p + ",4,2,500,1050,0,,D2 beyond the block,,,\n" + p +
         ",5,1,300,4030,0,,D1 parameter,,,\n";
}

// port, key, time (microseconds since 2000), value, device, code, channel, raw
using Sample = std::tuple<int, int, long long, double, int, int, int, double>;
using Failure = std::tuple<int, int, std::string, std::string>;  // port, key, text, meaning

// Multisets, because a row stored twice must make two records differ, while the order of rows must
// not.
struct Recorded {
  std::multiset<Sample> Samples;
  std::multiset<Failure> Failures;
};

// Turns the program's JSON lines into the tuples that FromDatabase builds, so the two can be
// compared with ==. Port, key and time belong to the event and the rest to each of its values, so
// an event with several values gives several samples sharing one time. Events of other kinds are
// passed over.
Recorded FromJson(const std::string& jsonLines) {
  Recorded events;
  for (const Json& event : ParseJsonLines(jsonLines)) {
    const std::string kind = event["event"];
    if (kind == "data") {
      for (const Json& value : event["values"]) {
        events.Samples.insert(Sample(event["port"].get<int>(), event["key"].get<int>(),
                                     PostgresMicroseconds(event["time"].get<double>()),
                                     value["value"].get<double>(), value["device"].get<int>(),
                                     value["code"].get<int>(), value["channel"].get<int>(),
                                     value["raw"].get<double>()));
      }
    } else if (kind == "error") {
      events.Failures.insert(Failure(event["port"].get<int>(), event["key"].get<int>(),
                                     event["text"].get<std::string>(),
                                     event["meaning"].get<std::string>()));
    }
  }
  return events;
}

// Microseconds since 2000 of a timestamptz, exactly (extract gives a numeric).
const char Micros[] = "((extract(epoch FROM time) - 946684800) * 1000000)::bigint";

// Reads back what one gateway stored, as the same tuples. The join to runs is what picks the
// gateway, since samples and failures are tied to it through their run; all runs under that name
// are included.
Recorded FromDatabase(const TestPostgresServer& server, const std::string& database,
                      const std::string& gateway) {
  Recorded rows;
  const std::string ofGateway =
      " JOIN runs USING (run) WHERE gateway = '" + gateway + "'";  // the tests' own names
  for (const auto& row : server.QueryRows(
           database, std::string("SELECT port, key, ") + Micros +
                         ", value, device, code, channel, raw FROM samples" + ofGateway)) {
    // The column numbers follow the SELECT list above. Value and raw are later compared as exact
    // doubles, so their text has to read back to the very number the JSON gave.
    rows.Samples.insert(Sample(std::stoi(row[0]), std::stoi(row[1]), std::stoll(row[2]),
                               std::stod(row[3]), std::stoi(row[4]), std::stoi(row[5]),
                               std::stoi(row[6]), std::stod(row[7])));
  }
  for (const auto& row :
       server.QueryRows(database, "SELECT port, key, text, meaning FROM failures" + ofGateway)) {
    rows.Failures.insert(Failure(std::stoi(row[0]), std::stoi(row[1]), row[2], row[3]));
  }
  return rows;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// pollhost with the password in its environment, as a service gets it.
std::vector<std::string> Pollhost(const std::string& password, std::vector<std::string> arguments) {
  // env sets the variable and then becomes pollhost, so the exit status and a signal sent to the
  // process are pollhost's own, and the password need not be in pollhost's arguments.
  std::vector<std::string> command = {"/usr/bin/env", "PGPASSWORD=" + password, PollhostPath};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Each port adds two arguments, so two ports fill places 0 to 3 and what a test appends starts at
// 4.
std::vector<std::string> SimPorts(int ports) {
  std::vector<std::string> arguments;
  for (int port = 1; port <= ports; ++port) {
    arguments.push_back("--port");
    arguments.push_back(std::to_string(port) + "=sim");
  }
  return arguments;
}

std::string Table(const std::string& name, int ports) {
  std::string rows = Header;
  for (int port = 1; port <= ports; ++port) rows += PortRows(port);
  return WriteScratchFile(name, rows);
}

// Runs two simulated ports for six cycles and holds the tables against the JSON output of the same
// run, then runs again into the same database. The JSON is the reference, and the two must match
// exactly.
TEST(PostgresEndToEndTest, EveryValueAndFailureArrivesOnceAndThePasswordIsInNoOutput) {
  TestPostgresServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.CreateDatabase("plant"));
  std::vector<std::string> arguments = SimPorts(2);
  for (const char* argument :
       {"--channels", "", "--json", "--cycles", "6", "--db", "", "--db-gateway", "hall-2"})
    arguments.push_back(argument);
  // The list above holds C strings, so the path and the URL, made at run time, go into its empty
  // places: after the four port arguments, 5 follows --channels and 10 follows --db.
  arguments[5] = Table("table.csv", 2);
  arguments[10] = server.Url("plant");
  ProgramRun run = RunProgram(Pollhost(TestPostgresServer::Password, arguments));
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;

  const Recorded shown = FromJson(run.Out);
  // 2 ports x 4 values x 6 cycles is 48. Without this check two empty sets would compare equal
  // below.
  ASSERT_EQ(shown.Samples.size(), 2u * 4 * 6);  // a parameter and four values, one failing
  ASSERT_EQ(shown.Failures.size(), 2u * 6);
  const Recorded kept = FromDatabase(server, "plant", "hall-2");
  EXPECT_EQ(kept.Samples, shown.Samples);
  EXPECT_EQ(kept.Failures, shown.Failures);
  const Json summary = SummaryOf(ParseJsonLines(run.Out));
  EXPECT_EQ(summary["database"]["values"], 48);
  EXPECT_EQ(summary["database"]["queued_values"], 0);
  EXPECT_EQ(summary["database"]["outages"], 0);
  // A run without an end time is not counted: the comparison with NULL is not true in SQL. So the
  // 1 also shows that the run was closed.
  EXPECT_EQ(server.QueryValue("plant", "SELECT count(*) FROM runs WHERE end_time >= start_time"),
            "1");
  // 2 ports x 5 rows: the channel that fails is listed too.
  EXPECT_EQ(server.QueryValue("plant", "SELECT count(*) FROM channels"), "10");
  EXPECT_EQ(server.QueryValue("plant",
                              "SELECT string_agg(DISTINCT unit, ',') FROM channels "
                              "WHERE key = 2"),
            "rpm");
  // The scaled channel's value is raw x 0.5 - 3, the raw value beside it.
  EXPECT_EQ(server.QueryValue("plant",
                              "SELECT count(*) FROM samples WHERE key = 2 AND "
                              "value = raw * 0.5 - 3 AND value <> raw"),
            "12");
  EXPECT_EQ(server.QueryValue("plant", "SELECT count(*) FROM failures WHERE meaning <> ''"), "12");
  EXPECT_THAT(run.Out + run.Err, Not(HasSubstr(TestPostgresServer::Password)));

  // A second run goes into the same tables: the database is judged pollhost's.
  arguments[8] = "2";  // --cycles
  ProgramRun second = RunProgram(Pollhost(TestPostgresServer::Password, arguments));
  ASSERT_EQ(second.ExitStatus, 0) << second.Err;
  EXPECT_EQ(server.QueryValue("plant", "SELECT count(*) FROM runs"), "2");
  // The second run adds 2 ports x 4 values x 2 cycles, 16 rows, and leaves the first run's 48 in
  // place.
  EXPECT_EQ(server.QueryValue("plant", "SELECT count(*) FROM samples"), std::to_string(48 + 16));
}

// Starts four processes before waiting for the first, so that their writes can overlap; each has
// its own gateway name and output file, by which its rows are told from the others' and checked.
TEST(PostgresEndToEndTest, FourGatewaysWithSeveralPortsEachWriteIntoOneDatabaseAtOnce) {
  TestPostgresServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.CreateDatabase("site"));
  const std::string table = Table("table.csv", 3);
  std::vector<std::unique_ptr<RunningProgram>> gateways;
  std::vector<std::string> outputs;
  for (int gateway = 1; gateway <= 4; ++gateway) {
    // The file must exist first, as open below does not create it.
    outputs.push_back(WriteScratchFile("gateway" + std::to_string(gateway) + ".json", ""));
    std::vector<std::string> arguments = SimPorts(3);
    for (const std::string& argument :
         {std::string("--channels"), table, std::string("--json"), std::string("--cycles"),
          std::string("40"), std::string("--db"), server.Url("site"), std::string("--db-gateway"),
          "gw" + std::to_string(gateway)})
      arguments.push_back(argument);
    RunningSettings settings;
    settings.OutputDescriptor = open(outputs.back().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    gateways.push_back(std::make_unique<RunningProgram>(
        Pollhost(TestPostgresServer::Password, arguments), settings));
    close(settings.OutputDescriptor);
  }
  for (auto& gateway : gateways) {
    std::string rest;
    EXPECT_EQ(gateway->Wait(&rest), 0);
  }
  for (int gateway = 1; gateway <= 4; ++gateway) {
    SCOPED_TRACE(gateway);
    const Recorded shown = FromJson(FileText(outputs[static_cast<std::size_t>(gateway - 1)]));
    ASSERT_EQ(shown.Samples.size(), 3u * 4 * 40);
    const Recorded kept = FromDatabase(server, "site", "gw" + std::to_string(gateway));
    EXPECT_EQ(kept.Samples, shown.Samples);
    EXPECT_EQ(kept.Failures, shown.Failures);
  }
  EXPECT_EQ(server.QueryValue("site", "SELECT count(DISTINCT gateway) FROM runs"), "4");
}

// Reads standard error until a line holds `text`; the lines read so far into `seen`.
bool ErrorLineWith(RunningProgram& program, const std::string& text, std::string* seen) {
  std::string line;
  while (program.ReadErrorLine(&line, 60)) {
    *seen += line + "\n";
    // Stops at the first match and leaves later lines unread, so the next call can look for what
    // follows: first the loss of the database, then its return.
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Waits until the database holds more than `rows` samples (each look a query of its own).
long long WaitForSamplesBeyond(const TestPostgresServer& server, long long rows) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    // The table is there once pollhost has made the schema.
    if (server.QueryValue("plant", "SELECT count(*) FROM pg_tables WHERE tablename = 'samples'") !=
        "1")
      continue;
    const long long now = std::stoll(server.QueryValue("plant", "SELECT count(*) FROM samples"));
    // Strictly more: after 0 this is the first stored sample, after an earlier count it is one
    // stored since that look.
    if (now > rows) return now;
  }
  ADD_FAILURE() << "no samples beyond " << rows;
  return rows;
}

// The server stopped (fast, then immediate) and started again while a gateway polls:
// nothing is lost while the queue holds, nothing is doubled.
TEST(PostgresEndToEndTest, AServerStoppedAndStartedAgainMidRunLosesAndDoublesNothing) {
  TestPostgresServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.CreateDatabase("plant"));
  const std::string output = WriteScratchFile("run.json", "");
  std::vector<std::string> arguments = SimPorts(3);
  for (const std::string& argument :
       {std::string("--channels"), Table("table.csv", 3), std::string("--json"),
        std::string("--cycles"), std::string("0"), std::string("--interval"), std::string("2"),
        std::string("--db"), server.Url("plant"), std::string("--db-gateway"),
        std::string("hall-1")})
    arguments.push_back(argument);
  RunningSettings settings;
  settings.OutputDescriptor = open(output.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  settings.CaptureErrors = true;
  RunningProgram gateway(Pollhost(TestPostgresServer::Password, arguments), settings);
  close(settings.OutputDescriptor);

  std::string errors;
  // Rows must be arriving before the first stop, so that it interrupts a run at work and not its
  // start.
  long long rows = WaitForSamplesBeyond(server, 0);
  int restarts = 0;
  for (TestPostgresServer::Shutdown how :
       {TestPostgresServer::Shutdown::Fast, TestPostgresServer::Shutdown::Immediate}) {
    server.Stop(how);
    // The server is started again only after the gateway has noticed the loss. A restart quicker
    // than that could pass unseen, and the summary's two outages would not add up.
    ASSERT_TRUE(ErrorLineWith(gateway, "the database is away", &errors)) << errors;
    ASSERT_TRUE(server.Start());
    ++restarts;
    ASSERT_TRUE(ErrorLineWith(gateway, "the database is back", &errors)) << errors;
    // The count carried on makes sure that storing has moved on before the next stop or the
    // signal.
    rows = WaitForSamplesBeyond(server, rows);
  }
  // With no cycle limit the run ends only by this signal; status 0 and the checks of the summary
  // and end_time show an orderly end.
  gateway.Signal(SIGTERM);
  std::string rest;
  ASSERT_EQ(gateway.Wait(&rest), 0);
  std::string line;
  while (gateway.ReadErrorLine(&line, 5)) errors += line + "\n";

  const std::string json = FileText(output);
  const Recorded shown = FromJson(json);
  const Recorded kept = FromDatabase(server, "plant", "hall-1");
  const std::set<Sample> distinct(kept.Samples.begin(), kept.Samples.end());
  long long lost = 0;
  for (const Sample& sample : shown.Samples) lost += distinct.count(sample) == 0 ? 1 : 0;
  // Rows beyond the distinct ones: 100 rows with 98 different samples would give 2. This works
  // because time is part of a sample, so the same value read in two cycles still counts as two
  // samples.
  const long long doubled = static_cast<long long>(kept.Samples.size() - distinct.size());
  std::cout << "restarts " << restarts << ", values polled " << shown.Samples.size()
            << ", rows stored " << kept.Samples.size() << ", lost " << lost << ", doubled "
            << doubled << "\n";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  // A row stored but never shown is neither lost nor doubled; equal sizes rule it out.
  EXPECT_EQ(kept.Samples.size(), shown.Samples.size());
  EXPECT_EQ(kept.Failures, shown.Failures);
  const Json summary = SummaryOf(ParseJsonLines(json));
  EXPECT_EQ(summary["database"]["outages"], 2);
  // No cycle was dropped while the server was away and, by the next check, none was left in the
  // queue at the end.
  EXPECT_EQ(summary["database"]["dropped_cycles"], 0);
  EXPECT_EQ(summary["database"]["queued_cycles"], 0);
  EXPECT_EQ(summary["database"]["values"].get<long long>(),
            static_cast<long long>(shown.Samples.size()));
  EXPECT_EQ(server.QueryValue("plant", "SELECT count(*) FROM runs WHERE end_time IS NOT NULL"),
            "1");
  EXPECT_THAT(json + errors, Not(HasSubstr(TestPostgresServer::Password)));
}

// What pollhost cannot use is refused before anything is polled, with its reason, and the
// database is left as it was; no output holds a password, right or wrong.
TEST(PostgresEndToEndTest, WhatCannotBeUsedIsRefusedWithItsReasonAndNothingChanged) {
  TestPostgresServer server;
  ASSERT_TRUE(server.Start());
  const std::string wrong = "Wrong-pw-91c2";
  struct Case {
    const char* Database;
    const char* Prepare;  // SQL run in it first; empty: none
    bool MadeByPollhost;  // a run of pollhost's first, then Prepare
    std::string Password;
    std::string UrlSuffix;
    int ExitStatus;
    std::string Message;
  };
  // The trigger case returns NULL before each insert, which makes PostgreSQL skip the row without
  // an error, so samples would vanish unnoticed. In the altered case, real holds fewer digits than
  // a double.
  const Case cases[] = {
      {"wrongpassword", "", false, wrong, "", 1,
       "cannot connect to the database: connection to server at \"127.0.0.1\", port " +
           std::to_string(server.Port()) +
           " failed: FATAL: password authentication failed for user \"pollhost\""},
      {"foreignschema", "CREATE TABLE runs (started date, notes text)", false,
       TestPostgresServer::Password, "", 1,
       "not a pollhost database (its table runs is another program's); --db needs a database "
       "without pollhost's tables, or one that pollhost made"},
      {"newer", "UPDATE pollhost_schema SET version = 2", true, TestPostgresServer::Password, "", 1,
       "made by a newer pollhost (database schema version 2; this pollhost writes version 1)"},
      {"altered", "ALTER TABLE samples ALTER COLUMN value TYPE real", true,
       TestPostgresServer::Password, "", 1,
       "a pollhost database whose table samples is not as pollhost makes it"},
      {"trigger",
       "CREATE FUNCTION eat() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END';"
       "CREATE TRIGGER eat BEFORE INSERT ON samples FOR EACH ROW EXECUTE FUNCTION eat()",
       true, TestPostgresServer::Password, "", 1,
       "its tables have a trigger that pollhost did not make"},
      {"ssl", "", false, TestPostgresServer::Password, "?sslmode=require", 1,
       "server does not support SSL, but SSL was required"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.Database);
    ASSERT_TRUE(server.CreateDatabase(one.Database));
    const std::string url = server.Url(one.Database) + one.UrlSuffix;
    // Lets pollhost make its own schema first, so that Prepare changes a real one and only that
    // change can be the ground for refusal.
    if (one.MadeByPollhost) {
      ASSERT_EQ(RunProgram(Pollhost(TestPostgresServer::Password, {"--db", url, "--cycles", "1"}))
                    .ExitStatus,
                0);
    }
    if (*one.Prepare != '\0') server.Execute(one.Database, one.Prepare);
    // Taken after Prepare, so that a later difference can only come from the refused run. The
    // fixed ORDER BY makes the two texts comparable.
    const std::string before = server.QueryValue(
        one.Database,
        "SELECT string_agg(table_name || ':' || column_name || ':' || data_type, ',' ORDER BY "
        "table_name, ordinal_position) FROM information_schema.columns WHERE table_schema = "
        "'public'");
    ProgramRun run = RunProgram(Pollhost(one.Password, {"--db", url, "--cycles", "1", "--json"}));
    EXPECT_EQ(run.ExitStatus, one.ExitStatus);
    EXPECT_THAT(run.Err, HasSubstr("pollhost: " + url + ": "));
    EXPECT_THAT(run.Err, HasSubstr(one.Message));
    EXPECT_THAT(run.Out, Not(HasSubstr("\"event\":\"data\"")));  // nothing was polled
    EXPECT_THAT(run.Out + run.Err, Not(HasSubstr(TestPostgresServer::Password)));
    EXPECT_THAT(run.Out + run.Err, Not(HasSubstr(wrong)));
    const std::string after = server.QueryValue(
        one.Database,
        "SELECT string_agg(table_name || ':' || column_name || ':' || data_type, ',' ORDER BY "
        "table_name, ordinal_position) FROM information_schema.columns WHERE table_schema = "
        "'public'");
    EXPECT_EQ(after, before);
  }
  // A password in the URL is refused before any connection, and not repeated.
  const std::string withPassword = "postgresql://pollhost:" + wrong +
                                   "@127.0.0.1:" + std::to_string(server.Port()) + "/foreignschema";
  // Started without the Pollhost helper: the URL brings the password, so none is put into the
  // environment. The status is 2, against 1 for the cases above, where the connection text itself
  // was acceptable.
  ProgramRun run = RunProgram({PollhostPath, "--db", withPassword, "--cycles", "1"});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_THAT(run.Err, HasSubstr("the connection text holds a password"));
  EXPECT_THAT(run.Out + run.Err, Not(HasSubstr(wrong)));
}

}  // namespace
