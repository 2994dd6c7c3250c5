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

// A relative file is beside the config; an absolute one stays where it is.
TEST(ConfigFile, ATableFileIsTakenFromTheConfigsDirectory) {
#if defined(_WIN32)
  const std::string config = "C:\\gateway\\hall2.toml";
  const std::string beside = "C:\\gateway\\hall2.csv";
  const std::string absolute = "D:\\tables\\hall2.csv";
#else
  const std::string config = "/etc/asciidrv/hall2.toml";
  const std::string beside = "/etc/asciidrv/hall2.csv";
  const std::string absolute = "/srv/tables/hall2.csv";
#endif
  for (const auto& [given, taken] :
       {std::pair<std::string, std::string>{"hall2.csv", beside}, {absolute, absolute}}) {
    std::string escaped;
    for (char c : given) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const ConfigFile parsed = ParseConfigText("[channels]\nfile = \"" + escaped + "\"\n", config);
    ASSERT_EQ(parsed.Settings.size(), 1u);
    EXPECT_EQ(parsed.Settings[0].Arguments, (std::vector<std::string>{"--channels", taken}));
  }
}

}  // namespace
