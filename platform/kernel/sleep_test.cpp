#include "platform/kernel/sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A lower bound only: Sleep promises at least the time asked for, never at most.
TEST(SleepTest, WaitsAtLeastTheTimeAsked) {
  for (unsigned long milliseconds : {0ul, 1ul, 20ul}) {
    const auto start = std::chrono::steady_clock::now();
    Sleep(milliseconds);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(milliseconds)) << milliseconds << " ms";
  }
}

}  // namespace
