// --archive stores every delivered data object; pollhost dump reads them back by class
// name through the module's class records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"

namespace {

using testing::StartsWith;

// Binary mode keeps each byte as stored, so that two reads can be compared for equality and a copy
// can be cut at an exact byte. A file that cannot be opened comes back as an empty string, not as
// an error.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Each test works on an archive freshly written by a real run, and what that run printed is the
// expectation. A failed ASSERT in SetUp keeps the test body from running, so the bodies may index
// delivered_ without checking it.
class ArchiveDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    archive_ = WriteScratchFile("run.arc", "");
    // The scratch file exists already: --force lets the archive replace it.
    ProgramRun run = RunProgram({PollhostPath, "--json", "--cycles", "3", "--interval", "0",
                                 "--archive", archive_, "--force"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    delivered_ = DataAsArchived(run.Out);
    ASSERT_EQ(delivered_.size(), 24u);  // 8 values in each of 3 cycles
  }
  std::string archive_;
  std::vector<Json> delivered_;
};

TEST_F(ArchiveDumpTest, DumpPrintsEveryDeliveredObjectExactlyAsItWasDelivered) {
  ProgramRun dump = RunProgram({PollhostPath, "dump", archive_, "--json"});
  ASSERT_EQ(dump.ExitStatus, 0) << dump.Err;
  EXPECT_EQ(dump.Err, "");
  // Compares parsed objects in sequence: a missing, extra or reordered object fails, a difference
  // in spacing does not.
  EXPECT_EQ(ParseJsonLines(dump.Out), delivered_);
}

TEST_F(ArchiveDumpTest, WithoutJsonADumpIsOneReadableLinePerValue) {
  // --utc fixes the offset to +00:00, so the pattern below does not depend on the machine's time
  // zone.
  ProgramRun dump = RunProgram({PollhostPath, "--utc", "dump", archive_});
  ASSERT_EQ(dump.ExitStatus, 0) << dump.Err;
  std::vector<std::string> lines;
  std::istringstream in(dump.Out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), delivered_.size());  // one value per object
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json& value = delivered_[i].at("values").at(0);
    // The pattern must match the whole line. Key, device, code and channel are compared exactly
    // with the object of the same index, the time and the value only by their shape.
    EXPECT_THAT(lines[i], testing::MatchesRegex(
                              "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\.[0-9]{3}\\+00:00  key " +
                              std::to_string(delivered_[i].at("key").get<int>()) + "  device " +
                              std::to_string(value.at("device").get<int>()) + "  code " +
                              std::to_string(value.at("code").get<int>()) + "  channel " +
                              std::to_string(value.at("channel").get<int>()) + "  value .+"));
  }
}

// An archive is the record of a run: an existing file is not overwritten without --force.
TEST_F(ArchiveDumpTest, AnExistingFileIsRefusedWithoutForce) {
  const std::string before = ReadFile(archive_);
  for (const char* option : {"--archive", "--csv"}) {
    ProgramRun run = RunProgram({PollhostPath, "--cycles", "1", option, archive_});
    EXPECT_EQ(run.ExitStatus, 2) << option;
    EXPECT_EQ(run.Out, "") << option;
    EXPECT_EQ(run.Err, "pollhost: " + archive_ +
                           ": already exists (--force replaces it)\ntry 'pollhost --help'\n");
  }
  EXPECT_EQ(ReadFile(archive_), before);
}

TEST_F(ArchiveDumpTest, ADamagedArchiveShowsWhatCameBeforeTheDamage) {
  std::string bytes = ReadFile(archive_);
  ASSERT_GT(bytes.size(), 10u);
  std::string cut = WriteScratchFile("cut.arc", bytes.substr(0, bytes.size() - 5));
  ProgramRun dump = RunProgram({PollhostPath, "dump", cut, "--json"});
  EXPECT_EQ(dump.ExitStatus, 1);
  std::vector<Json> expected(delivered_.begin(), delivered_.end() - 1);
  EXPECT_EQ(ParseJsonLines(dump.Out), expected);
  EXPECT_EQ(dump.Err,
            "pollhost: " + cut +
                ": damaged after 23 objects: an object's data is cut short or cannot be right\n");
}

// Damage after the first object of an archive, each kind named in words. The first
// object of the run's archive is a CRawData with one CRawDataValues, 82 bytes; the
// second, of the same class, starts with the tag 8001 (the first class stored), then its
// version, key, time (double) and element count, then its element's class record.
TEST_F(ArchiveDumpTest, DamageIsNamedInWords) {
  const std::string bytes = ReadFile(archive_);
  constexpr std::size_t Second = 82;
  ASSERT_EQ(bytes.substr(Second, 2), std::string("\x01\x80", 2));
  constexpr std::size_t Count = Second + 2 + 4 + 4 + 8;
  ASSERT_EQ(bytes.substr(Count + 8, 14), "CRawDataValues");
  const std::string first = bytes.substr(0, Second);
  const std::string second = bytes.substr(Second);
  auto over = [&](std::size_t at, const std::string& replacement) {
    return bytes.substr(0, at) + replacement + bytes.substr(at + replacement.size());
  };
  struct Damage {
    const char* Name;
    std::string Archive;
    const char* Words;
  };
  const Damage damages[] = {
      {"cut-in-tag", first + second.substr(0, 1), "it ends in the middle of an object"},
      {"tag", over(Second, std::string("\x05\x80", 2)),
       "an object refers to a class not stored before it"},
      // A new class record (tag FFFF, schema 1, a name of 7 bytes) naming no class.
      {"class", first + std::string("\xFF\xFF\x01\x00\x07\x00", 6) + "CNoSuch",
       "an object of a class this program does not know"},
      {"count", over(Count, "\xFF\xFF\xFF\xFF"),
       "an object's data is cut short or cannot be right"},
      {"element-class", over(Count + 8, "CRawDataValuez"),
       "an object's data is cut short or cannot be right"},
  };
  for (const Damage& damage : damages) {
    const std::string file = WriteScratchFile(std::string(damage.Name) + ".arc", damage.Archive);
    ProgramRun dump = RunProgram({PollhostPath, "dump", file, "--json"});
    EXPECT_EQ(dump.ExitStatus, 1) << damage.Name;
    EXPECT_EQ(ParseJsonLines(dump.Out), std::vector<Json>{delivered_.front()}) << damage.Name;
    EXPECT_EQ(dump.Err, "pollhost: " + file + ": damaged after 1 object: " + damage.Words + "\n")
        << damage.Name;
  }
}

TEST_F(ArchiveDumpTest, OutputThatCannotBeWrittenIsAHostFault) {
  RunSettings toFullDevice;
  // This Linux device opens normally and fails every write with ENOSPC, so the error can only come
  // from writing or flushing. Both output forms are tried.
  toFullDevice.OutputFile = "/dev/full";
  ProgramRun dump = RunProgram({PollhostPath, "dump", archive_}, toFullDevice);
  EXPECT_EQ(dump.ExitStatus, 1);
  EXPECT_EQ(dump.Err, "pollhost: cannot write the output: No space left on device\n");
  dump = RunProgram({PollhostPath, "dump", archive_, "--json"}, toFullDevice);
  EXPECT_EQ(dump.ExitStatus, 1);
  EXPECT_EQ(dump.Err, "pollhost: cannot write the output: No space left on device\n");
}

// A file that is no archive is said to be none, not "damaged after 0 objects".
TEST(ArchiveDumpErrorsTest, AFileThatIsNoArchiveIsSaidToBeNone) {
  // Readable text and bytes that are not text must both fail at the first object, before anything
  // is printed.
  for (const char* content : {"port,key,device,code,channel,write,value,name\n", "\xFF\xFF\xFF"}) {
    std::string notes = WriteScratchFile("notes.txt", content);
    ProgramRun dump = RunProgram({PollhostPath, "dump", notes});
    EXPECT_EQ(dump.ExitStatus, 1);
    EXPECT_EQ(dump.Out, "");
    EXPECT_EQ(dump.Err, "pollhost: " + notes + " is not an archive\n");
  }
}

TEST(ArchiveDumpErrorsTest, ADirectoryIsNamedWithTheSystemsReason) {
  ProgramRun dump = RunProgram({PollhostPath, "dump", "/"});
  EXPECT_EQ(dump.ExitStatus, 2);
  EXPECT_EQ(dump.Out, "");
  EXPECT_EQ(dump.Err, "pollhost: /: cannot read: Is a directory\ntry 'pollhost dump --help'\n");
}

TEST(ArchiveDumpErrorsTest, AFileThatIsNotThereIsNamed) {
  ProgramRun dump = RunProgram({PollhostPath, "dump", "/nonexistent/run.arc"});
  EXPECT_EQ(dump.ExitStatus, 2);
  EXPECT_EQ(dump.Out, "");
  EXPECT_EQ(dump.Err,
            "pollhost: /nonexistent/run.arc: cannot open: No such file or directory\n"
            "try 'pollhost dump --help'\n");
}

}  // namespace
