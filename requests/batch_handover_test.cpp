// The phases hand each batch entry to its command without copying it: the write of a
// parameter request gets a copy, its read-back (the entry's last use) the entry itself,
// and a value request the entry itself. Whatever a command reports must still name the
// request it served.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "protocol/command_test_support.h"
#include "requests/parameter_phase.h"
#include "requests/value_phase.h"

namespace {

class BatchHandover : public CommandTest {};

TEST_F(BatchHandover, AReadBackAfterAWriteStillNamesItsChannel) {
  RequestList batch;
  batch.Add(Request(ParameterRequestCode, 1, 2020, "300", 1));
  host_.QueueReply(FakeHost::Frame("01W2"));
  host_.QueueReply("@01RE2C0100\r");  // the checksum would be 66
  const std::atomic<unsigned char> readBackOn{0};

  ServeParameterBatch(services_, batch, readBackOn);
  EXPECT_EQ(host_.Frames(), (std::vector<std::string>{"@01W200142C0111\r", "@01RE00140211\r"}));
  EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex(ReadParameterTitleHex, ChecksumHex)});
}

TEST_F(BatchHandover, EveryValueRequestOfADeviceNamesItsChannel) {
  host_.SetValueBlock(1, "1E2C01FF");
  RequestList batch;
  batch.Add(Request(ValueRequestCode, 1, 1009));  // beyond the data: asks the instrument
  batch.Add(Request(ValueRequestCode, 1, 3005));  // width 3: served from the stored reply
  batch.Add(Request(ValueRequestCode, 1, 2006));

  ServeValueBatch(services_, batch);
  EXPECT_EQ(Exchanges(), 1);
  EXPECT_EQ(ReportsHex(), (std::vector<std::string>{ReportHex("", ValueNotInReplyHex),
                                                    ReportHex("", ValueNotInReplyHex)}));
  EXPECT_EQ(host_.Delivered().size(), 1u);
}

}  // namespace
