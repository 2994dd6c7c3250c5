#include "host/outputs/database/cycle_batch_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "host/base/host_failure.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A store that records each transaction as the sizes of its cycles. While held, a write
// waits until released, so that a test decides when the database "has" its batch; a
// write may be made to fail.
struct StoreLog {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<std::vector<std::size_t>> Transactions;
  bool Held = false;
  int Writing = 0;  // writes that wait for the release
  std::optional<std::string> FailNext;
  std::optional<double> EndedAt;
  bool Away = false;  // writes (and the run's end) find the database away
  int AwayWrites = 0;

  void SetAway(bool away) {
    std::lock_guard<std::mutex> hold(Mutex);
    Away = away;
  }
  // Waits until `count` writes have found the database away.
  void WaitForAwayWrites(int count) {
    std::unique_lock<std::mutex> hold(Mutex);
    Changed.wait(hold, [this, count] { return AwayWrites >= count; });
  }

  void Release() {
    std::lock_guard<std::mutex> hold(Mutex);
    Held = false;
    Changed.notify_all();
  }
  // Waits until a write waits for the release (the thread has taken its batch).
  void WaitForWriting() {
    std::unique_lock<std::mutex> hold(Mutex);
    Changed.wait(hold, [this] { return Writing > 0; });
  }
  // Waits until `count` transactions are committed.
  void WaitForTransactions(std::size_t count) {
    std::unique_lock<std::mutex> hold(Mutex);
    Changed.wait(hold, [this, count] { return Transactions.size() >= count; });
  }
};

class LoggedStore : public CycleStore {
 public:
  explicit LoggedStore(StoreLog& log) : log_(log) {}
  void WriteCycles(const std::vector<CycleRecords>& cycles) override {
    std::unique_lock<std::mutex> hold(log_.Mutex);
    ++log_.Writing;
    log_.Changed.notify_all();
    log_.Changed.wait(hold, [this] { return !log_.Held; });
    --log_.Writing;
    if (log_.Away) {
      ++log_.AwayWrites;
      log_.Changed.notify_all();
      throw CycleStoreAway("server closed the connection");
    }
    if (log_.FailNext) {
      std::string reason = *log_.FailNext;
      log_.FailNext.reset();
      throw HostFailure::HostFault("t.db: cannot write the database: " + reason);
    }
    std::vector<std::size_t> sizes;
    for (const CycleRecords& cycle : cycles) sizes.push_back(cycle.Size());
    log_.Transactions.push_back(sizes);
    log_.Changed.notify_all();
  }
  void EndRun(double endTime) override {
    std::lock_guard<std::mutex> hold(log_.Mutex);
    if (log_.Away) throw CycleStoreAway("server closed the connection");
    log_.EndedAt = endTime;
  }
  std::string Name() const override { return "t.db"; }

 private:
  StoreLog& log_;
};

// A cycle of `values` samples and `failures` failures.
CycleRecords Cycle(int values, int failures = 0) {
  CycleRecords cycle;
  for (int i = 0; i < values; ++i) cycle.Samples.push_back(SampleRecord{1, i, 0, {}});
  for (int i = 0; i < failures; ++i) cycle.Failures.push_back(FailureRecord{1, i, 0, "f"});
  return cycle;
}

BatchSettings Settings(std::size_t queue, std::size_t batch, int intervalMilliseconds = 60000) {
  BatchSettings settings;
  settings.QueueRecords = queue;
  settings.BatchRecords = batch;
  settings.Interval = std::chrono::milliseconds(intervalMilliseconds);
  settings.FirstRetry = std::chrono::milliseconds(1);
  settings.LongestRetry = std::chrono::milliseconds(4);
  return settings;
}

TEST(CycleBatchWriterTest, CommitsWholeCyclesTogetherOnceABatchIsFull) {
  StoreLog log;
  std::vector<std::string> reports;
  CycleBatchWriter writer(std::make_unique<LoggedStore>(log), Settings(1000, 100),
                          [&reports](const std::string& line) { reports.push_back(line); });
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(writer.Add(Cycle(59, 1)));
  // Two batches of two whole cycles were due; the fifth waits for its interval (a minute
  // here), or for Settle.
  log.WaitForTransactions(2);
  const BatchTally tally = writer.Settle();
  EXPECT_THAT(log.Transactions,
              ElementsAre(ElementsAre(60, 60), ElementsAre(60, 60), ElementsAre(60)));
  EXPECT_EQ(tally.Cycles, 5);
  EXPECT_EQ(tally.Values, 5 * 59);
  EXPECT_EQ(tally.Failures, 5);
  EXPECT_EQ(tally.Commits, 3);
  EXPECT_EQ(tally.DroppedCycles, 0);
  writer.Finish(42.5);
  EXPECT_EQ(log.EndedAt, 42.5);
  EXPECT_TRUE(reports.empty());
}

TEST(CycleBatchWriterTest, ACycleAloneIsCommittedWhenItsIntervalIsOver) {
  StoreLog log;
  CycleBatchWriter writer(std::make_unique<LoggedStore>(log), Settings(1000, 100, 20), nullptr);
  writer.Add(Cycle(3));
  log.WaitForTransactions(1);  // without Settle: the interval made it due
  EXPECT_THAT(log.Transactions, ElementsAre(ElementsAre(3)));
  writer.Finish(1);
}

// While the database holds a batch, cycles wait; past the queue's bound whole cycles are
// dropped, counted and said once, and said again when the database has caught up.
TEST(CycleBatchWriterTest, AFullQueueDropsWholeCyclesCountedAndSaid) {
  StoreLog log;
  log.Held = true;
  std::vector<std::string> reports;
  CycleBatchWriter writer(std::make_unique<LoggedStore>(log), Settings(25, 1),
                          [&reports](const std::string& line) { reports.push_back(line); });
  writer.Add(Cycle(10));
  log.WaitForWriting();  // the first cycle is the batch in the database's hands
  EXPECT_TRUE(writer.Add(Cycle(10)));
  EXPECT_TRUE(writer.Add(Cycle(9, 1)));
  EXPECT_FALSE(writer.Add(Cycle(5, 1)));  // 26 would wait: dropped whole
  EXPECT_TRUE(writer.Add(Cycle(5)));      // 25 fit
  EXPECT_FALSE(writer.Add(Cycle(1)));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "pollhost: t.db: the database falls behind: its queue of 25 values and failures is "
            "full; whole cycles are dropped until it catches up");
  log.Release();
  const BatchTally tally = writer.Settle();
  EXPECT_EQ(tally.Cycles, 4);
  EXPECT_EQ(tally.Values, 34);
  EXPECT_EQ(tally.DroppedCycles, 2);
  EXPECT_EQ(tally.DroppedValues, 6);
  EXPECT_EQ(tally.DroppedFailures, 1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], "pollhost: t.db: the database caught up; 2 cycles were dropped");
  writer.Finish(1);
}

TEST(CycleBatchWriterTest, AFailedWriteIsThrownFromTheNextAddAndFromFinish) {
  StoreLog log;
  log.FailNext = "database or disk is full";
  CycleBatchWriter writer(std::make_unique<LoggedStore>(log), Settings(1000, 1), nullptr);
  writer.Add(Cycle(1));
  writer.Settle();  // returns on the failure
  const std::string expected =
      "t.db: cannot write the database: database or disk is full; the run stops, the cycles "
      "written before are kept";
  try {
    writer.Add(Cycle(1));
    ADD_FAILURE() << "no HostFailure";
  } catch (const HostFailure& failure) {
    EXPECT_EQ(failure.Status(), ExitStatus::HostFault);
    EXPECT_EQ(failure.what(), expected);
  }
  try {
    writer.Finish(1);
    ADD_FAILURE() << "no HostFailure";
  } catch (const HostFailure& failure) {
    EXPECT_EQ(failure.what(), expected);
  }
  EXPECT_FALSE(log.EndedAt.has_value());  // the run stays unfinished in the database
  EXPECT_TRUE(log.Transactions.empty());
}

TEST(CycleBatchWriterTest, FinishWritesWhatWaitsBeforeTheRunsEnd) {
  StoreLog log;
  CycleBatchWriter writer(std::make_unique<LoggedStore>(log), Settings(1000, 100), nullptr);
  writer.Add(Cycle(2));
  writer.Add(Cycle(3));
  writer.Finish(7);
  EXPECT_THAT(log.Transactions, ElementsAre(ElementsAre(2, 3)));
  EXPECT_EQ(log.EndedAt, 7);
}

// A database that goes away keeps the batch it was given and what is added meanwhile;
// when it is back, each cycle is written once, in the order added.
TEST(CycleBatchWriterTest, CyclesWaitForADatabaseThatIsAwayAndAreWrittenOnceInOrder) {
  StoreLog log;
  log.Away = true;
  std::vector<std::string> reports;
  std::mutex reportsMutex;
  CycleBatchWriter writer(std::make_unique<LoggedStore>(log), Settings(1000, 1),
                          [&](const std::string& line) {
                            std::lock_guard<std::mutex> hold(reportsMutex);
                            reports.push_back(line);
                          });
  writer.Add(Cycle(1));
  log.WaitForAwayWrites(3);  // given again, and again
  EXPECT_TRUE(writer.Add(Cycle(2)));
  EXPECT_TRUE(writer.Add(Cycle(3, 1)));
  log.SetAway(false);
  const BatchTally tally = writer.Settle();
  EXPECT_THAT(log.Transactions, ElementsAre(ElementsAre(1), ElementsAre(2), ElementsAre(4)));
  EXPECT_EQ(tally.Cycles, 3);
  EXPECT_EQ(tally.Values, 6);
  EXPECT_EQ(tally.Outages, 1);
  EXPECT_EQ(tally.QueuedCycles, 0);
  writer.Finish(9);
  EXPECT_EQ(log.EndedAt, 9);
  std::lock_guard<std::mutex> hold(reportsMutex);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0],
            "pollhost: t.db: the database is away (server closed the connection); cycles wait "
            "in the queue and are written when it is back");
  EXPECT_THAT(reports[1], HasSubstr("pollhost: t.db: the database is back after "));
}

// At the end of the run a database still away is waited for a while; the summary then
// says what is queued, and Finish what it could not write, without the run's end.
TEST(CycleBatchWriterTest, ADatabaseStillAwayAtTheEndLeavesWhatWaitsQueuedAndSaid) {
  StoreLog log;
  log.Away = true;
  std::vector<std::string> reports;
  BatchSettings settings = Settings(1000, 4);
  settings.AwayWait = std::chrono::milliseconds(5);
  CycleBatchWriter writer(std::make_unique<LoggedStore>(log), settings,
                          [&reports](const std::string& line) { reports.push_back(line); });
  writer.Add(Cycle(3));
  writer.Add(Cycle(2, 1));
  writer.Add(Cycle(5));  // a batch of its own: 4 records are taken at most
  log.WaitForAwayWrites(1);
  const BatchTally tally = writer.Settle();
  EXPECT_EQ(tally.Cycles, 0);
  EXPECT_EQ(tally.Outages, 1);
  EXPECT_EQ(tally.QueuedCycles, 3);
  EXPECT_EQ(tally.QueuedValues, 10);
  EXPECT_EQ(tally.QueuedFailures, 1);
  writer.Finish(9);
  EXPECT_TRUE(log.Transactions.empty());
  EXPECT_FALSE(log.EndedAt.has_value());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1],
            "pollhost: t.db: the database is still away: 3 cycles (10 values, 1 failures) are "
            "not written, and the run's end is not recorded");
}

}  // namespace
