#include "host/request_attribution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "host/testing/test_names.h"

namespace {

using testing::ElementsAreArray;

// Every attributed event as "data 3", "error 3" or "unserved 3: reason" ("?" for a report
// the attribution could not place).
struct RecordingOutput : EventOutput {
  std::vector<std::string> Events;
  static std::string Key(const EventRequest& request) {
    return request.Known ? std::to_string(request.Key) : "?";
  }
  void Data(const EventRequest& request, const DeliveredData& data) override {
    Events.push_back("data " + Key(request));
    if (request.Known) {
      EXPECT_EQ(request.Key, data.ChannelKey);
    }
  }
  void Failure(const EventRequest& request, double, const FailureText&) override {
    Events.push_back("error " + Key(request));
  }
  void Unserved(const EventRequest& request, double, const std::string& reason) override {
    Events.push_back("unserved " + Key(request) + ": " + reason);
  }
};

// "通道名 = " in GBK, as every failure text of the module ends: the label, then the name.
const std::string Named = "\xCD\xA8\xB5\xC0\xC3\xFB = ";

// A table row: code 300 with write 0 or 1, or code 500; the name is "N" and the key.
ChannelRow Row(int key, int code, int write = 0) {
  // Every row gets the same port, device and channel, so only key, code, write flag and name can
  // tell rows apart. The plain ASCII name has the same bytes in GBK, which lets both name fields
  // share it.
  ChannelRow row;
  row.Port = 1;
  row.Key = key;
  row.Device = 1;
  row.Code = code;
  row.Channel = 2006;
  row.Write = write;
  row.Name = "N" + std::to_string(key);
  row.NameGbk = row.Name;
  return row;
}

// One report of the module: data of a key, or a failure text naming a key's row.
struct Report {
  // Selects the call that is replayed: Data with the key, or Failure with a text that ends in the
  // name made from the key.
  bool IsData;
  int Key;
};
Report DataOf(int key) { return {true, key}; }
Report FailureNaming(int key) { return {false, key}; }

// Reports are replayed in the order listed, then the cycle is abandoned if a reason is given.
// Expected is the whole event list of one cycle, so a missing, extra or misplaced event fails the
// scenario.
struct Scenario {
  const char* Why;
  std::vector<ChannelRow> Rows;
  bool ReadBackOff;
  std::vector<Report> Reports;
  std::optional<std::string> Abandoned;  // DoRead raised after the reports, for this reason
  std::vector<std::string> Expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the sentence in Why when a
// scenario fails, instead of the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.Why; }

class RequestAttributionTest : public testing::TestWithParam<Scenario> {};

// The attribution is built once per scenario and keeps pointers to the scenario's rows, which
// outlive it as part of the test parameter.
TEST_P(RequestAttributionTest, NamesEachReportsRequestByTheServingOrder) {
  const Scenario& s = GetParam();
  RecordingOutput output;
  RequestAttribution attribution(s.Rows, {1}, s.ReadBackOff, output);
  // The second pass must give the same events as the first, which holds only if BeginCycle puts
  // the cursor back to the start; otherwise the reports of cycle 2 would come out as "?".
  for (int cycle = 0; cycle < 2; ++cycle) {  // every cycle starts afresh
    SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
    output.Events.clear();
    attribution.BeginCycle(1);
    for (const Report& report : s.Reports) {
      if (report.IsData) {
        DeliveredData data;
        data.ChannelKey = report.Key;
        attribution.Data(1, std::move(data));
      } else {
        // The text ends just as PlaceOfFailure compares it, label then name: key 3 gives a text
        // ending in the label and "N3". A key without a row, such as 9, gives a name that matches
        // nothing.
        attribution.Failure(1, 0, "text" + Named + "N" + std::to_string(report.Key));
      }
    }
    // Runs after the reports, so only requests still without one may appear as unserved: after
    // data for key 3 of Mixed, those are 1, 4 and 2.
    if (s.Abandoned) attribution.AbandonCycle(1, *s.Abandoned);
    EXPECT_THAT(output.Events, ElementsAreArray(s.Expected));
  }
}

// Rows in table order P1 (parameter read), V2 (value), W3 (parameter write), V4 (value):
// the module serves W3, P1 (parameters, newest first), then V4, V2.
const std::vector<ChannelRow> Mixed = {Row(1, 300), Row(2, 500), Row(3, 300, 1), Row(4, 500)};

// Some traces through the search. With several writes the order is 2, 1, 3: the text naming 3
// passes both writes and matches at the third place. In the scenario where the text names 7, write
// 1 does not match and may be passed, value 2 does not match and ends the search, so the failure
// falls back to 1. In the last scenario data 1 uses up the only request, and the cursor then
// stands at the end, so both later reports come out as "?".
INSTANTIATE_TEST_SUITE_P(
    Cycles, RequestAttributionTest,
    testing::Values(Scenario{"parameters first then values newest first",
                             Mixed,
                             false,
                             {DataOf(3), FailureNaming(1), FailureNaming(4), DataOf(2)},
                             std::nullopt,
                             {"data 3", "error 1", "error 4", "data 2"}},
                    // With read-back on every request has one report, so the order alone decides,
                    // even when two rows have one name.
                    Scenario{
                        "a failure belongs to the next request whatever it names",
                        Mixed,
                        false,
                        {FailureNaming(9), FailureNaming(9), FailureNaming(9), FailureNaming(9)},
                        std::nullopt,
                        {"error 3", "error 1", "error 4", "error 2"}},
                    Scenario{"a write without read-back that succeeds is passed over by data",
                             Mixed,
                             true,
                             {DataOf(1), DataOf(4), DataOf(2)},
                             std::nullopt,
                             {"data 1", "data 4", "data 2"}},
                    Scenario{"a write without read-back that fails keeps its failure",
                             Mixed,
                             true,
                             {FailureNaming(3), DataOf(1), DataOf(4), DataOf(2)},
                             std::nullopt,
                             {"error 3", "data 1", "data 4", "data 2"}},
                    Scenario{"a failure naming a later request passes a succeeded write",
                             Mixed,
                             true,
                             {FailureNaming(1), FailureNaming(4), DataOf(2)},
                             std::nullopt,
                             {"error 1", "error 4", "data 2"}},
                    Scenario{"several writes pass at once",
                             {Row(1, 300, 1), Row(2, 300, 1), Row(3, 500)},
                             true,
                             {FailureNaming(3)},
                             std::nullopt,
                             {"error 3"}},
                    Scenario{"a failure that names no request stays with the next write",
                             {Row(1, 300, 1), Row(2, 500)},
                             true,
                             {FailureNaming(7), DataOf(2)},
                             std::nullopt,
                             {"error 1", "data 2"}},
                    Scenario{"an exception leaves the rest unserved, in serving order",
                             Mixed,
                             false,
                             {DataOf(3)},
                             std::string("port gone"),
                             {"data 3", "unserved 1: port gone", "unserved 4: port gone",
                              "unserved 2: port gone"}},
                    Scenario{"reports beyond the cycle's requests are not placed",
                             {Row(1, 500)},
                             false,
                             {DataOf(1), FailureNaming(1), DataOf(5)},
                             std::nullopt,
                             {"data 1", "error ?", "data ?"}}),
    [](const testing::TestParamInfo<Scenario>& info) { return TestNameOf(info.param.Why); });

TEST(RequestAttributionTest, ServingOrderIsParametersThenValuesEachNewestFirstPerPort) {
  std::vector<ChannelRow> rows = {Row(1, 500), Row(2, 300), Row(3, 500), Row(4, 300, 1)};
  // Row always sets port 1, so the row meant for port 2 is changed after it is added.
  rows.push_back(Row(5, 500));
  rows.back().Port = 2;
  std::vector<int> keys;
  for (const ChannelRow* row : RequestAttribution::ServingOrder(rows, 1)) keys.push_back(row->Key);
  // Read backwards, port 1 has parameters 4 and 2, then values 3 and 1. Key 5 is absent because it
  // belongs to port 2, and the write flag of 4 plays no part in the order.
  EXPECT_EQ(keys, (std::vector<int>{4, 2, 3, 1}));
  ASSERT_EQ(RequestAttribution::ServingOrder(rows, 2).size(), 1u);
  // A port without rows gives an empty order and no error.
  EXPECT_TRUE(RequestAttribution::ServingOrder(rows, 3).empty());
}

}  // namespace

namespace {

// What the outputs are handed of a data object.
struct KeptOutput : EventOutput {
  std::vector<EventRequest> Requests;
  std::vector<DeliveredData> Data_;
  void Data(const EventRequest& request, const DeliveredData& data) override {
    Requests.push_back(request);
    Data_.push_back(data.Reading());
  }
  void Failure(const EventRequest&, double, const FailureText&) override {}
  void Unserved(const EventRequest&, double, const std::string&) override {}
};

// Values are put into their channel's units once, where they are placed: every output
// gets the engineering value with the module's beside it, and a channel without units
// keeps the module's value as it is.
TEST(RequestAttributionTest, PlacedDataIsInItsChannelsEngineeringUnits) {
  std::vector<ChannelRow> rows = {Row(1, 500), Row(2, 500)};
  rows[0].Scale = 0.5;
  rows[0].Offset = -10;
  rows[0].Unit = "bar";
  KeptOutput output;
  RequestAttribution attribution(rows, {1}, false, output);
  attribution.BeginCycle(1);
  DeliveredData second;
  second.ChannelKey = 2;
  second.Values.push_back(DeliveredValue(1, 500, 2006, 7));
  attribution.Data(1, std::move(second));
  DeliveredData first;
  first.ChannelKey = 1;
  first.Values.push_back(DeliveredValue(1, 500, 2006, 300));
  attribution.Data(1, std::move(first));
  ASSERT_EQ(output.Data_.size(), 2u);
  EXPECT_EQ(output.Data_[0].Values[0].Value, 7);
  EXPECT_FALSE(output.Data_[0].Values[0].Raw);
  EXPECT_EQ(output.Requests[1].Unit, "bar");
  EXPECT_EQ(output.Data_[1].Values[0].Value, 140);
  EXPECT_EQ(output.Data_[1].Values[0].RawValue(), 300);
}

}  // namespace
