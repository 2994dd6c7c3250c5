// DeliveredValues keeps the first value in place and the rest beside it: every count
// must read back as pushed, through copies, moves and reuse.
#include "host/base/delivered_values.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

DeliveredValue Numbered(int i) { return {1, 500, 1005 + i, i * 0.5}; }

std::vector<int> ChannelsOf(const DeliveredValues& values) {
  std::vector<int> channels;
  for (const DeliveredValue& value : values) channels.push_back(value.ChannelNumber);
  return channels;
}

std::vector<int> Expected(int count) {
  std::vector<int> channels;
  for (int i = 0; i < count; ++i) channels.push_back(Numbered(i).ChannelNumber);
  return channels;
}

class DeliveredValuesTest : public testing::TestWithParam<int> {};

TEST_P(DeliveredValuesTest, ReadBackAsPushedThroughCopiesMovesAndReuse) {
  const int count = GetParam();
  DeliveredValues values;
  values.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values.push_back(Numbered(i));
  ASSERT_EQ(values.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(values.empty(), count == 0);
  EXPECT_EQ(ChannelsOf(values), Expected(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(values[i].Value, i * 0.5);

  DeliveredValues copy = values;
  if (count > 0) copy[0].ChannelNumber = 1;  // the copy is its own
  EXPECT_EQ(ChannelsOf(values), Expected(count));

  DeliveredValues moved = std::move(values);
  EXPECT_EQ(ChannelsOf(moved), Expected(count));
  DeliveredValues assigned;
  assigned.push_back(Numbered(9));
  assigned = moved;
  EXPECT_EQ(ChannelsOf(assigned), Expected(count));

  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved.push_back(Numbered(3));
  moved.push_back(Numbered(4));
  EXPECT_EQ(ChannelsOf(moved), (std::vector<int>{1008, 1009}));
}

INSTANTIATE_TEST_SUITE_P(Counts, DeliveredValuesTest, testing::Values(0, 1, 2, 3, 17));

TEST(DeliveredValuesTest, ABracedListIsTheValuesInItsOrder) {
  const DeliveredValues values = {Numbered(2), Numbered(0), Numbered(1)};
  EXPECT_EQ(ChannelsOf(values), (std::vector<int>{1007, 1005, 1006}));
  EXPECT_EQ(ChannelsOf(DeliveredValues{}), std::vector<int>{});
}

}  // namespace
