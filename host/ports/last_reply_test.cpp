#include "host/ports/last_reply.h"

#include <gtest/gtest.h>

#include "host/ports/sim_port.h"

namespace {

// A silent device number must not inherit the reply of the device asked before it: the
// scan would show a value block for a device that is not there.
TEST(LastReplyKeeperTest, KeepsTheReplyOfTheLatestExchangeOnly) {
  auto bank = std::make_unique<InstrumentBank>();
  bank->SetStatic(true);
  LastReplyKeeper port(std::make_unique<SimPort>(std::move(bank)));

  port.Prepare();
  port.Write("@03RD15\r", 100);
  EXPECT_EQ(port.ReadUntil('\r', 100).Bytes, "@03RD00D204000000000067\r");
  EXPECT_EQ(port.LastReply(), "@03RD00D204000000000067\r");

  port.Prepare();
  port.Write("@09RD1F\r", 100);  // no device 9
  EXPECT_EQ(port.ReadUntil('\r', 100).Bytes, "");
  EXPECT_EQ(port.LastReply(), "");
}

}  // namespace
