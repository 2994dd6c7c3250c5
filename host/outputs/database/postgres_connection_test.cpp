#include "host/outputs/database/postgres_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/base/host_failure.h"
#include "host/testing/failure_of.h"

namespace {

using testing::HasSubstr;
using testing::Not;

TEST(PostgresConnectionTest, RefusesAPasswordInTheConnectionTextWithoutRepeatingIt) {
  const char* const texts[] = {
      "postgresql://plant:Hunter2secret@db1/lines",
      "postgres://plant:Hunter2secret@[::1]:5432/lines",
      "postgresql://db1/lines?password=Hunter2secret",
      "host=db1 dbname=lines password=Hunter2secret",
      "host=db1 password = 'Hunter2secret' dbname=lines",
  };
  for (const char* text : texts) {
    ExitStatus status = ExitStatus::Success;
    const std::string message = FailureOf([&] { CheckPostgresTarget(text); }, &status);
    EXPECT_EQ(status, ExitStatus::BadUse) << text;
    EXPECT_THAT(message, HasSubstr("holds a password")) << text;
    EXPECT_THAT(message, Not(HasSubstr("Hunter2secret"))) << text;
  }
}

// What libpq cannot read is bad use, and its message repeats nothing of the text, which
// may hold a password typed in the wrong place.
TEST(PostgresConnectionTest, RefusesWhatLibpqCannotReadWithoutQuotingIt) {
  const char* const texts[] = {"host=db1 Hunter2secret", "host='db1 dbname=Hunter2secret",
                               "postgresql://db1/lines?Hunter2secret=1",
                               "postgresql://db1/lines?x=%zzHunter2secret"};
  for (const char* text : texts) {
    ExitStatus status = ExitStatus::Success;
    const std::string message = FailureOf([&] { CheckPostgresTarget(text); }, &status);
    EXPECT_EQ(status, ExitStatus::BadUse) << text;
    EXPECT_THAT(message, HasSubstr("not a connection text libpq reads")) << text;
    EXPECT_THAT(message, HasSubstr("./NAME")) << text;
    EXPECT_THAT(message, Not(HasSubstr("Hunter2secret"))) << text;
  }
}

TEST(PostgresConnectionTest, TakesThePasswordFromPGPASSWORDOutOfTheEnvironment) {
  setenv("PGPASSWORD", "from-the-environment", 1);
  const PostgresTarget target = CheckPostgresTarget("postgresql://plant@db1/lines?sslmode=require");
  EXPECT_EQ(target.Text, "postgresql://plant@db1/lines?sslmode=require");
  EXPECT_EQ(target.Password, "from-the-environment");
  EXPECT_EQ(std::getenv("PGPASSWORD"), nullptr);
}

// An unknown keyword is named, so that a person sees the typing mistake.
TEST(PostgresConnectionTest, NamesAKeywordLibpqDoesNotKnow) {
  EXPECT_EQ(FailureOf([] { CheckPostgresTarget("hots=db1 dbname=lines"); }),
            "--db: not a connection text libpq reads (invalid connection option \"hots\"); a "
            "SQLite file of such a name is named ./NAME");
}

}  // namespace
