#include "host/outputs/terminal_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "host/base/host_failure.h"
#include "host/testing/full_device.h"

namespace {

TEST(TerminalBatchTest, GathersPerStreamInOrderAndWritesOnWrite) {
  std::ostringstream out, err;
  {
    TerminalBatch batch;
    WriteToTerminal(out, "a\n");
    WriteToTerminal(err, "x\n");
    WriteToTerminal(out, "b\n");
    EXPECT_EQ(out.str(), "");  // nothing before the batch is written
    batch.Write();
    EXPECT_EQ(out.str(), "a\nb\n");
    EXPECT_EQ(err.str(), "x\n");
    WriteToTerminal(out, "dropped\n");
  }  // what a closed batch still held is not written
  EXPECT_EQ(out.str(), "a\nb\n");
  WriteToTerminal(out, "c\n");  // no batch open: written at once
  EXPECT_EQ(out.str(), "a\nb\nc\n");
}

TEST(TerminalBatchTest, AStreamThatTakesNothingFailsTheWriteWithItsReason) {
  FullDevice device;
  std::ostream out(&device);
  TerminalBatch batch;
  WriteToTerminal(out, "a line\n");  // gathered: nothing can fail yet
  try {
    batch.Write();
    ADD_FAILURE() << "nothing raised";
  } catch (const HostFailure& failure) {
    EXPECT_STREQ(failure.what(), "cannot write the output: No space left on device");
  }
}

}  // namespace
