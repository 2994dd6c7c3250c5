#include "host/outputs/database/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "host/testing/database_reading.h"

namespace {

// What is at the path after the claim is told from the claimed file: a link put in its
// place (to the very file claimed, too) and another file moved there, as a program that
// races pollhost for the path would do between the claim and SQLite's open.
TEST(DatabaseFileTest, AFileOrLinkPutInItsPlaceIsNotTheClaimedFile) {
  const std::string path = FreshDatabasePath("claimed.db");
  const std::string elsewhere = FreshDatabasePath("elsewhere.db");
  ClaimedDatabaseFile claimed = ClaimDatabaseFile(path);
  EXPECT_TRUE(claimed.Created);
  EXPECT_TRUE(StillTheClaimedFile(claimed));

  ASSERT_EQ(rename(path.c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
  EXPECT_FALSE(StillTheClaimedFile(claimed));

  ASSERT_EQ(unlink(path.c_str()), 0);
  std::ofstream(path) << "another file";
  EXPECT_FALSE(StillTheClaimedFile(claimed));

  // A file that is not the one made is never removed in its name.
  ReleaseCreatedFile(claimed);
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0);
}

TEST(DatabaseFileTest, AFileMadeForARunThatCannotUseItIsRemovedAgain) {
  const std::string path = FreshDatabasePath("released.db");
  ClaimedDatabaseFile claimed = ClaimDatabaseFile(path);
  ReleaseCreatedFile(claimed);
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), -1);

  std::ofstream(path) << "";
  ClaimedDatabaseFile there = ClaimDatabaseFile(path);
  EXPECT_FALSE(there.Created);
  ReleaseCreatedFile(there);  // not made here: stays
  EXPECT_EQ(stat(path.c_str(), &status), 0);
}

}  // namespace
