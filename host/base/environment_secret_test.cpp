#include "host/base/environment_secret.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <string>

namespace {

constexpr char Variable[] = "ASCIIDRV_TEST_SECRET";

TEST(EnvironmentSecretTest, AnUnsetOrEmptyVariableChangesNothing) {
  const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  unsetenv(Variable);
  EXPECT_EQ(TakeSecretFromEnvironment(Variable), std::nullopt);
  setenv(Variable, "", 1);
  EXPECT_EQ(TakeSecretFromEnvironment(Variable), std::nullopt);
  EXPECT_NE(std::getenv(Variable), nullptr);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), dumpable);
  unsetenv(Variable);
}

// Taken once: the variable is gone, its text in the environment overwritten, and the
// process writes no core dump from then on.
TEST(EnvironmentSecretTest, ASecretLeavesTheEnvironmentAndTheProcessIsNotDumpable) {
  setenv(Variable, "s3cret pw", 1);
  const char* text = std::getenv(Variable);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(TakeSecretFromEnvironment(Variable), "s3cret pw");
  EXPECT_EQ(std::getenv(Variable), nullptr);
  // setenv's string stays where it was (the C library never frees it): it holds zeros.
  EXPECT_EQ(std::string(text, 9), std::string(9, '\0'));
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  EXPECT_EQ(TakeSecretFromEnvironment(Variable), std::nullopt);
}

}  // namespace
