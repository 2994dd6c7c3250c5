/*
 * Checks how the list grows, copies, removes, publishes its size, hands over a port's requests and
 * behaves when memory runs out. Most tests fill a list with keyed requests and compare the keys
 * left in index order, so a mismatch shows which record moved. Taking by port is checked twice,
 * against written-out cases and against a slow backwards walk on random lists. The memory tests
 * arm one failing allocation, then look at the contents, and count what is still held only after
 * the lists are gone.
 */
#include "requests/request_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"

namespace {

// The default port 7 is the one most taking tests ask for. The texts are not empty, so a record
// that loses them in a move or copy can be noticed.
ChannelRequest Request(int key, int port = 7) {
  ChannelRequest request;
  request.ChannelKey = key;
  request.PortId = port;
  request.ChannelName = CString("channel");
  request.ValueText = CString("12");
  return request;
}

std::vector<int> KeysOf(const RequestList& list) {
  std::vector<int> keys;
  // GetAt copies the whole record, which is why this works on a const list; ElementAt is not
  // const.
  for (int index = 0; index < list.GetSize(); ++index) keys.push_back(list.GetAt(index).ChannelKey);
  return keys;
}

// A list holding one request per entry of `ports`, keyed by its index.
void Fill(RequestList& list, const std::vector<int>& ports) {
  for (int index = 0; index < static_cast<int>(ports.size()); ++index) {
    list.Add(Request(index, ports[index]));
  }
}

// The first add needs 1 and gets exactly 1. From then on size / 8 is 0 or 1, below the minimum
// step of 4, so the capacity goes 1, 5, 9, 13, 17, and the 17th add fills the last one.
TEST(RequestListGrowth, RepeatedAddsAllocateOneThenStepByFour) {
  RequestList list;
  std::vector<int> capacities;
  for (int count = 0; count < 17; ++count) {
    list.Add(Request(count));
    if (capacities.empty() || capacities.back() != list.GetCapacity()) {
      capacities.push_back(list.GetCapacity());
    }
  }
  EXPECT_EQ(capacities, (std::vector<int>{1, 5, 9, 13, 17}));
}

TEST(RequestListGrowth, StepIsAnEighthOfTheSizeBetweenFourAnd1024) {
  struct Case {
    int fullSize;
    int capacityAfterAdd;
  };
  const Case cases[] = {
      {1, 5},          // 1 / 8 = 0: at least 4
      {40, 45},        // 40 / 8 = 5
      {100, 112},      // 100 / 8 = 12
      {8192, 9216},    // exactly 1024
      {20000, 21024},  // 2500 capped at 1024
  };
  for (const Case& c : cases) {
    RequestList list;
    list.SetSize(c.fullSize);  // from empty storage: exactly the size needed
    ASSERT_EQ(list.GetCapacity(), c.fullSize);
    // The list is exactly full, so this single add has to grow it by one step.
    list.Add(Request(1));
    EXPECT_EQ(list.GetCapacity(), c.capacityAfterAdd) << "full at " << c.fullSize;
    EXPECT_EQ(list.GetSize(), c.fullSize + 1);
  }
}

TEST(RequestListGrowth, SetSizeBeyondTheStepTakesExactlyTheSizeNeeded) {
  RequestList list;
  list.SetSize(5);
  // The step would give 5 + 4 = 9; the 50 needed is larger and wins.
  list.SetSize(50);
  EXPECT_EQ(list.GetCapacity(), 50);
}

TEST(RequestListGrowth, ShrinkingKeepsStorageAndOnlySizeZeroFreesIt) {
  RequestList list;
  // Six adds grow the storage 1, 5, 9, so there are 9 places for the smaller sizes that follow.
  Fill(list, {7, 7, 7, 7, 7, 7});
  const int capacity = list.GetCapacity();
  list.RemoveAt(0, 3);
  EXPECT_EQ(list.GetCapacity(), capacity);
  list.SetSize(1);
  EXPECT_EQ(list.GetCapacity(), capacity);
  list.SetSize(4);  // fits: no new storage
  EXPECT_EQ(list.GetCapacity(), capacity);
  list.SetSize(0);
  EXPECT_EQ(list.GetCapacity(), 0);
  EXPECT_EQ(list.GetSize(), 0);
}

TEST(RequestListRecords, DefaultRecordsHaveZeroIntegersAndEmptyTexts) {
  RequestList list;
  list.Add(Request(9));
  list.SetSize(4);  // three records made by growth
  for (int index = 1; index < 4; ++index) {
    const ChannelRequest record = list.GetAt(index);
    EXPECT_EQ(record.ChannelKey, 0);
    EXPECT_EQ(record.DeviceNumber, 0);
    EXPECT_EQ(record.RequestCode, 0);
    EXPECT_EQ(record.ChannelNumber, 0);
    // The bitwise OR is 0 only when all four fields are 0.
    EXPECT_EQ(record.Aux1 | record.Aux2 | record.Aux3 | record.Aux4, 0);
    EXPECT_EQ(record.WriteFlag, 0);
    EXPECT_EQ(record.PortId, 0);
    EXPECT_TRUE(record.AuxText1.IsEmpty());
    EXPECT_TRUE(record.ValueText.IsEmpty());
    EXPECT_TRUE(record.AuxText2.IsEmpty());
    EXPECT_TRUE(record.ChannelName.IsEmpty());
  }
  EXPECT_EQ(list.GetAt(0).ChannelKey, 9);
}

TEST(RequestListRecords, TheListHoldsCopies) {
  RequestList list;
  ChannelRequest original = Request(1);
  EXPECT_EQ(list.Add(original), 0);
  // Changes the text in place after the add, which would show in the list if the stored record
  // still depended on the original.
  original.ChannelName += "-changed";
  original.ChannelKey = 2;
  EXPECT_EQ(list.GetAt(0).ChannelName, "channel");
  EXPECT_EQ(list.GetAt(0).ChannelKey, 1);

  ChannelRequest copy = list.GetAt(0);
  copy.ValueText = CString("99");
  EXPECT_EQ(list.GetAt(0).ValueText, "12");

  list.SetAt(0, Request(5));
  EXPECT_EQ(list.GetAt(0).ChannelKey, 5);
  EXPECT_EQ(list.Add(Request(6)), 1);
}

TEST(RequestListRemoval, RemovalKeepsTheOrderOfTheOthers) {
  struct Case {
    int index;
    int count;
    std::vector<int> left;
  };
  // For example, removing 3 at index 1 drops keys 1 to 3 and moves key 4 down to index 1; removing
  // 5 at 0 empties the list.
  const Case cases[] = {
      {0, 1, {1, 2, 3, 4}}, {2, 1, {0, 1, 3, 4}}, {4, 1, {0, 1, 2, 3}}, {1, 3, {0, 4}}, {0, 5, {}},
  };
  for (const Case& c : cases) {
    RequestList list;
    Fill(list, {7, 7, 7, 7, 7});
    list.RemoveAt(c.index, c.count);
    EXPECT_EQ(KeysOf(list), c.left) << "remove " << c.count << " at " << c.index;
    EXPECT_EQ(list.SizeUnlocked(), static_cast<int>(c.left.size()));
  }
}

TEST(RequestListSize, TheUnlockedSizeFollowsEveryChange) {
  RequestList list;
  EXPECT_EQ(list.SizeUnlocked(), 0);
  Fill(list, {7, 3, 7});
  EXPECT_EQ(list.SizeUnlocked(), 3);
  // The two added records are default ones with port 0, so the later take of port 7 does not pick
  // them up.
  list.SetSize(5);
  EXPECT_EQ(list.SizeUnlocked(), 5);
  list.RemoveAt(0);
  EXPECT_EQ(list.SizeUnlocked(), 4);
  RequestList batch;
  list.TakeRequestsOfPort(7, batch);
  EXPECT_EQ(list.SizeUnlocked(), list.GetSize());
  EXPECT_EQ(batch.SizeUnlocked(), batch.GetSize());
  list.RemoveAll();
  EXPECT_EQ(list.SizeUnlocked(), 0);
}

// What taking a port's requests must amount to: the list walked from its last index down
// to 0, each match appended to the batch and removed from the list.
void TakeByBackwardsWalk(RequestList& list, int port, RequestList& batch) {
  // Going down keeps the index valid: RemoveAt shifts only the records above it, and those have
  // been visited already.
  for (int index = list.GetSize() - 1; index >= 0; --index) {
    if (list.GetAt(index).PortId == port) {
      batch.Add(list.GetAt(index));
      list.RemoveAt(index);
    }
  }
}

TEST(RequestListTaking, BatchIsNewestFirstAndTheRestKeepsItsOrder) {
  struct Case {
    const char* shape;
    std::vector<int> ports;  // request i has key i and this port
    std::vector<int> batch;
    std::vector<int> left;
  };
  // In "blocks" the matches are at 2, 3 and 5. With three matches they go to batch places 2, 1 and
  // 0, giving 5, 3, 2, while keys 0, 1 and 4 close up in the list.
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"no match", {3, 4, 3}, {}, {0, 1, 2}},
      {"all match", {7, 7, 7}, {2, 1, 0}, {}},
      {"only the first", {7, 3, 3}, {0}, {1, 2}},
      {"only the last", {3, 3, 7}, {2}, {0, 1}},
      {"alternating", {7, 3, 7, 3, 7}, {4, 2, 0}, {1, 3}},
      {"blocks", {3, 3, 7, 7, 4, 7}, {5, 3, 2}, {0, 1, 4}},
      {"single", {7}, {0}, {}},
  };
  for (const Case& c : cases) {
    RequestList list;
    Fill(list, c.ports);
    RequestList batch;
    list.TakeRequestsOfPort(7, batch);
    EXPECT_EQ(KeysOf(batch), c.batch) << c.shape;
    EXPECT_EQ(KeysOf(list), c.left) << c.shape;
  }
}

TEST(RequestListTaking, MatchesTheBackwardsWalkOnRandomLists) {
  // The fixed seed makes every run use the same lists, so a reported round can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 39, so empty lists can occur, and ports from 0 to 2, so a list usually
    // mixes matches and others.
    const int length = static_cast<int>(random() % 40);
    std::vector<int> ports;
    for (int index = 0; index < length; ++index) ports.push_back(static_cast<int>(random() % 3));
    RequestList taken;
    RequestList walked;
    Fill(taken, ports);
    Fill(walked, ports);
    RequestList takenBatch;
    RequestList walkedBatch;
    takenBatch.Add(Request(-1));  // a batch that already holds something keeps it first
    walkedBatch.Add(Request(-1));
    taken.TakeRequestsOfPort(1, takenBatch);
    TakeByBackwardsWalk(walked, 1, walkedBatch);
    ASSERT_EQ(KeysOf(takenBatch), KeysOf(walkedBatch)) << "round " << round;
    ASSERT_EQ(KeysOf(taken), KeysOf(walked)) << "round " << round;
    ASSERT_EQ(taken.GetCapacity(), walked.GetCapacity()) << "removal never shrinks";
  }
}

TEST(RequestListTaking, TakenRecordsKeepEveryField) {
  RequestList list;
  ChannelRequest request = Request(42, 7);
  request.DeviceNumber = 1;
  request.RequestCode = 300;
  request.ChannelNumber = 2020;
  request.Aux1 = 11;
  request.Aux4 = 44;
  request.AuxText1 = CString("a1");
  request.AuxText2 = CString("a2");
  request.WriteFlag = 1;
  // A request of another port goes first, so the one taken comes from index 1 and not from the
  // front.
  list.Add(Request(1, 3));
  list.Add(request);
  RequestList batch;
  list.TakeRequestsOfPort(7, batch);
  ASSERT_EQ(batch.GetSize(), 1);
  const ChannelRequest taken = batch.GetAt(0);
  EXPECT_EQ(taken.ChannelKey, 42);
  EXPECT_EQ(taken.DeviceNumber, 1);
  EXPECT_EQ(taken.RequestCode, 300);
  EXPECT_EQ(taken.ChannelNumber, 2020);
  EXPECT_EQ(taken.Aux1, 11);
  EXPECT_EQ(taken.Aux4, 44);
  EXPECT_EQ(taken.AuxText1, "a1");
  EXPECT_EQ(taken.ValueText, "12");
  EXPECT_EQ(taken.AuxText2, "a2");
  EXPECT_EQ(taken.WriteFlag, 1);
  EXPECT_EQ(taken.ChannelName, "channel");
  EXPECT_EQ(taken.PortId, 7);
  // The record left behind is already in its place (kept equals index), so it is not moved onto
  // itself and must still have its name.
  EXPECT_EQ(list.GetAt(0).ChannelName, "channel");
}

TEST(RequestListMemory, RunningOutWhileGrowingKeepsTheContents) {
  AllocationWatch watch;
  {
    RequestList list;
    // Five adds grow the storage from 1 to 5 and fill it, so the next add cannot do without an
    // allocation.
    Fill(list, {7, 7, 7, 7, 7});
    ASSERT_EQ(list.GetCapacity(), 5);
    AfxFailNthAllocation(1);
    EXPECT_THROW(list.Add(Request(5)), CMemoryException*);
    EXPECT_EQ(KeysOf(list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.GetCapacity(), 5);
    EXPECT_EQ(list.SizeUnlocked(), 5);
    EXPECT_EQ(list.GetAt(4).ChannelName, "channel");
    list.Add(Request(5));  // the hook fired once; growing works again
    EXPECT_EQ(list.GetSize(), 6);
  }
  EXPECT_EQ(watch.Held(), 0);
}

TEST(RequestListMemory, RunningOutWhileTakingTakesNothing) {
  AllocationWatch watch;
  {
    RequestList list;
    Fill(list, {7, 3, 7});
    RequestList batch;
    // The batch is empty and needs room for two matches. That room is requested before the first
    // record moves, so the failure must leave all three keys in the list.
    AfxFailNthAllocation(1);
    EXPECT_THROW(list.TakeRequestsOfPort(7, batch), CMemoryException*);
    EXPECT_EQ(KeysOf(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(batch.GetSize(), 0);
  }
  EXPECT_EQ(watch.Held(), 0);
}

}  // namespace
