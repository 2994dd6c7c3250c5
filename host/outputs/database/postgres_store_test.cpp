// The PostgreSQL store against a server of the test's own: a batch cut off by a lost
// connection is written exactly once when it is given again, whether its commit went
// through or not.
#include "host/outputs/database/postgres_store.h"

#include <gtest/gtest.h>

#include "host/testing/postgres_server.h"

namespace {

CycleRecords Cycle(int values, int key) {
  CycleRecords cycle;
  for (int i = 0; i < values; ++i)
    cycle.Samples.push_back(SampleRecord{1, key, 1800000000.0 + i, {1, 500, 1005, 0.5 * i}});
  return cycle;
}

// Ends the store's session from the server's side; returns once it is gone.
void CutOffTheStore(const TestPostgresServer& server) {
  server.Execute("store",
                 "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                 "WHERE application_name = 'pollhost'");
}

TEST(PostgresStoreTest, ABatchCutOffByALostConnectionIsWrittenOnceWhenGivenAgain) {
  TestPostgresServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.CreateDatabase("store"));
  RunDescription run;
  run.StartTime = 1800000000;
  run.ModulePath = "asciidrv.so";
  run.ModuleVersion = "1.0";
  std::unique_ptr<PostgresStore> store = PostgresStore::OpenForRun(
      PostgresTarget{server.Url("store"), std::string(TestPostgresServer::Password)}, run, "gw");
  const std::string ofRun = " WHERE run = " + std::to_string(store->RunId());
  auto samplesOfKey = [&](int key) {
    return server.QueryValue(
        "store", "SELECT count(*) FROM samples" + ofRun + " AND key = " + std::to_string(key));
  };
  store->WriteCycles({Cycle(3, 1)});  // batch 1

  // Cut off before its commit: given again, it is sent again.
  CutOffTheStore(server);
  EXPECT_THROW(store->WriteCycles({Cycle(2, 2)}), CycleStoreAway);
  store->WriteCycles({Cycle(2, 2)});
  EXPECT_EQ(samplesOfKey(2), "2");

  // Committed, and only the answer lost (the commit is made here as the store's would
  // have been): given again, it is looked up and not sent a second time.
  CutOffTheStore(server);
  EXPECT_THROW(store->WriteCycles({Cycle(4, 3)}), CycleStoreAway);
  server.Execute("store", "INSERT INTO pollhost_batches (run, batch) VALUES (" +
                              std::to_string(store->RunId()) +
                              ", 3); INSERT INTO samples SELECT run, 1, 3, now(), 0, 1, 500, 1005 "
                              "FROM runs, generate_series(1, 4)");
  store->WriteCycles({Cycle(4, 3)});
  EXPECT_EQ(samplesOfKey(3), "4");

  store->WriteCycles({Cycle(1, 4)});  // the next batch goes on as ever
  EXPECT_EQ(samplesOfKey(4), "1");
  EXPECT_EQ(samplesOfKey(1), "3");
  EXPECT_EQ(server.QueryValue("store",
                              "SELECT string_agg(batch::text, ',' ORDER BY batch) "
                              "FROM pollhost_batches" +
                                  ofRun),
            "1,2,3,4");
  store->EndRun(1800000010);
  EXPECT_EQ(server.QueryValue("store", "SELECT extract(epoch FROM end_time) FROM runs" + ofRun),
            "1800000010.000000");
}

}  // namespace
