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

// Characters the TOML reader misreads outside strings are refused before it reads them,
// with their place; in strings and comments, where a config holds names and notes, they
// are taken.
TEST(ConfigFile, CharactersTheTomlReaderMisreadsAreRefusedOutsideStringsAndComments) {
  const struct {
    const char* Text;
    const char* Failure;  // empty: taken
  } cases[] = {
      {"cycles = 1\ncaf\xC3\xA9 = 2\n",
       "a.toml:2: U+00E9: a character outside a string or "
       "comment (a key of such letters goes in quotes)"},
      {"[ports.\xCF\xA7]\ntarget = \"sim\"\n",
       "a.toml:1: U+03E7: a character outside a string "
       "or comment (a key of such letters goes in "
       "quotes)"},
      {"[channels]\nfile = \"a\\\xEF\xB7\xBF.csv\"\n",
       "a.toml:2: U+FDFF: a character outside a "
       "string or comment (a key of such "
       "letters goes in quotes)"},
      {"cycles = \xFF\n", "a.toml:1: not UTF-8 text"},
      {"# \xE8\xAF\xB4\xE6\x98\x8E\xE3\x80\x82 caf\xC3\xA9\ncycles = 1\n", ""},
      {"[channels]\nfile = \"caf\xC3\xA9 \xE3\x80\x82.csv\"\n", ""},
      {"[channels]\nfile = '''\xCF\xA7.csv'''\n", ""},
  };
  for (const auto& c : cases) {
    if (*c.Failure == '\0') {
      EXPECT_NO_THROW(ParseConfigText(c.Text, "a.toml")) << c.Text;
    } else {
      EXPECT_EQ(FailureOf([&] { ParseConfigText(c.Text, "a.toml"); }), c.Failure) << c.Text;
    }
  }
}
