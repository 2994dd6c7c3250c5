// --archive stores every delivered data object; pollhost dump reads them back by class
// name through the module's class records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/testing/end_to_end_support.h"
#include "host/testing/subprocess.h"

namespace {

using testing::StartsWith;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class ArchiveDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    archive_ = WriteScratchFile("run.arc", "");
    ProgramRun run = RunProgram(
        {PollhostPath, "--json", "--cycles", "3", "--interval", "0", "--archive", archive_});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    delivered_ = DataLinesWithoutPort(run.Out);
    ASSERT_EQ(delivered_.size(), 24u);  // 8 values in each of 3 cycles
  }
  std::string archive_;
  std::vector<std::string> delivered_;
};

TEST_F(ArchiveDumpTest, DumpPrintsEveryDeliveredObjectExactlyAsItWasDelivered) {
  ProgramRun dump = RunProgram({PollhostPath, "dump", archive_});
  ASSERT_EQ(dump.ExitStatus, 0) << dump.Err;
  EXPECT_EQ(dump.Err, "");
  EXPECT_EQ(Lines(dump.Out), delivered_);
}

TEST_F(ArchiveDumpTest, ADamagedArchiveShowsWhatCameBeforeTheDamage) {
  std::string bytes = ReadFile(archive_);
  ASSERT_GT(bytes.size(), 10u);
  std::string cut = WriteScratchFile("cut.arc", bytes.substr(0, bytes.size() - 5));
  ProgramRun dump = RunProgram({PollhostPath, "dump", cut});
  EXPECT_EQ(dump.ExitStatus, 1);
  std::vector<std::string> expected(delivered_.begin(), delivered_.end() - 1);
  EXPECT_EQ(Lines(dump.Out), expected);
  EXPECT_THAT(dump.Err, StartsWith("pollhost: " + cut + ": damaged after 23 objects: "));
}

TEST_F(ArchiveDumpTest, OutputThatCannotBeWrittenIsAHostFault) {
  RunSettings toFullDevice;
  toFullDevice.OutputFile = "/dev/full";
  ProgramRun dump = RunProgram({PollhostPath, "dump", archive_}, toFullDevice);
  EXPECT_EQ(dump.ExitStatus, 1);
  EXPECT_EQ(dump.Err, "pollhost: cannot write the output: No space left on device\n");
}

TEST(ArchiveDumpErrorsTest, ADirectoryIsNamedWithTheSystemsReason) {
  ProgramRun dump = RunProgram({PollhostPath, "dump", "/"});
  EXPECT_EQ(dump.ExitStatus, 1);
  EXPECT_EQ(dump.Out, "");
  EXPECT_EQ(dump.Err, "pollhost: /: cannot read: Is a directory\n");
}

TEST(ArchiveDumpErrorsTest, AFileThatIsNotThereIsNamed) {
  ProgramRun dump = RunProgram({PollhostPath, "dump", "/nonexistent/run.arc"});
  EXPECT_EQ(dump.ExitStatus, 1);
  EXPECT_EQ(dump.Out, "");
  EXPECT_EQ(dump.Err, "pollhost: /nonexistent/run.arc: cannot open: No such file or directory\n");
}

}  // namespace
