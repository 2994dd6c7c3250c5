#include "host/outputs/database/database_target.h"

#include <gtest/gtest.h>

namespace {

TEST(DatabaseTargetTest, TellsAConnectionTextFromAFileName) {
  const std::pair<const char*, DatabaseKind> cases[] = {
      {"data.db", DatabaseKind::SqliteFile},
      {"/var/lib/pollhost/data.db", DatabaseKind::SqliteFile},
      {"./host=plant.db", DatabaseKind::SqliteFile},  // a file named like a keyword
      {"postgresql.db", DatabaseKind::SqliteFile},
      {"postgresql:/x", DatabaseKind::SqliteFile},
      {"=plant", DatabaseKind::SqliteFile},
      {"1host=plant", DatabaseKind::SqliteFile},
      {"postgresql://db1/plant", DatabaseKind::Postgres},
      {"postgres://plant@db1:5433/lines?sslmode=verify-full", DatabaseKind::Postgres},
      {"host=db1 dbname=plant", DatabaseKind::Postgres},
      {"  dbname = plant", DatabaseKind::Postgres},
      {"service=plant", DatabaseKind::Postgres},
      {"hots=db1", DatabaseKind::Postgres},  // not a file: libpq refuses the keyword
  };
  for (const auto& [target, kind] : cases) EXPECT_EQ(KindOfDatabaseTarget(target), kind) << target;
}

}  // namespace
