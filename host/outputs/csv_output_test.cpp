#include "host/outputs/csv_output.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(CsvRowTest, QuotesExactlyTheFieldsRfc4180Asks) {
  const struct {
    std::vector<std::string> Fields;
    const char* Row;
  } cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"", "", ""}, ",,\r\n"},
      {{"a, b"}, "\"a, b\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
      {{u8"温度", " blank "}, u8"温度, blank \r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvRow(c.Fields), c.Row) << c.Row;
}

TEST(CsvEventOutputTest, AFailureThatIsNotPlacedLeavesTheRequestsFieldsEmpty) {
  std::ostringstream out;
  CsvEventOutput csv(out);
  EventRequest unplaced;
  unplaced.Port = 3;
  csv.Failure(unplaced, 1793534400.25, "X");
  csv.Finish();
  EXPECT_EQ(out.str(),
            "time_utc,time,port,key,name,device,code,channel,value,failure\r\n"
            "2026-11-01T12:00:00.250Z,1793534400.25,3,,,,,,,X\r\n");
}

}  // namespace
