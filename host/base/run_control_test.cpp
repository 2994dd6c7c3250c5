// The stop request reaches every wait: the run's stop descriptor and each line's, those
// of lines beyond the shared pipes' count too, and one asked for after the request.
#include "host/base/run_control.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <vector>

namespace {

bool Readable(int descriptor) {
  pollfd ready{descriptor, POLLIN, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

TEST(RunControlTest, AStopMakesTheRunsAndEveryLinesStopDescriptorReadable) {
  RunControl control;
  std::vector<int> lines;
  for (int line = 0; line < 40; ++line) lines.push_back(control.LineStopDescriptor());
  EXPECT_NE(lines.front(), control.StopDescriptor());  // the lines wait apart from the run
  EXPECT_FALSE(Readable(control.StopDescriptor()));
  for (int descriptor : lines) EXPECT_FALSE(Readable(descriptor)) << descriptor;

  control.RequestStop();
  EXPECT_TRUE(Readable(control.StopDescriptor()));
  for (int descriptor : lines) EXPECT_TRUE(Readable(descriptor)) << descriptor;
  EXPECT_TRUE(Readable(control.LineStopDescriptor()));
}

TEST(RunControlTest, ALineAskedForAfterTheStopFindsItAtOnce) {
  RunControl control;
  control.RequestStop();
  EXPECT_TRUE(Readable(control.LineStopDescriptor()));
}

}  // namespace
