#include "host/config/config_file.h"

#include <gtest/gtest.h>

#include "common/bounded_text.h"
#include "host/testing/failure_of.h"

namespace {

TEST(ConfigFile, KeepsTheLimitsOfEveryInputFile) {
  const std::string line(LongestInputLine + 1, '#');
  EXPECT_EQ(FailureOf([&] { ParseConfigText("cycles = 1\n" + line + "\n", "a.toml"); }),
            "a.toml:2: " + LineTooLongProblem());
#if !defined(_WIN32)
  // An endless line, read no further than one byte past the limit.
  EXPECT_EQ(FailureOf([] { ReadConfigFile("/dev/zero"); }), "/dev/zero:1: " + LineTooLongProblem());
#endif
}

TEST(ConfigFile, ATableFileIsTakenFromTheConfigsDirectory) {
  const ConfigFile config = ParseConfigText("[channels]\nfile = \"hall2.csv\"\n", "/etc/x/a.toml");
  ASSERT_EQ(config.Settings.size(), 1u);
  EXPECT_EQ(config.Settings[0].Arguments,
            (std::vector<std::string>{"--channels", "/etc/x/hall2.csv"}));
}

}  // namespace
