#include "host/outputs/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/outputs/archive_output.h"
#include "host/outputs/csv_output.h"
#include "host/outputs/trace_file.h"
#include "host/testing/failure_of.h"
#include "host/testing/output_events.h"

namespace {

std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

int ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return static_cast<int>(status.st_mode & 07777);
}

// A directory of the test's own, as writable as the one an attacker shares with pollhost,
// holding "victim", a file that no output may touch.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/output-file-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    victim_ = Path("victim");
    WriteFile(victim_, "the victim's own data\n");
    oldUmask_ = umask(022);
  }
  void TearDown() override {
    umask(oldUmask_);
    std::system(("rm -rf '" + directory_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  void ExpectVictimUntouched() const { EXPECT_EQ(ContentOf(victim_), "the victim's own data\n"); }

  std::string directory_;
  std::string victim_;
  mode_t oldUmask_ = 022;
};

// Each output that writes a file, made at a path; what it gives back hands it one event
// and finishes it (closes the trace file, which takes no events).
struct OutputKind {
  const char* Name;
  std::function<std::function<void()>(const std::string& path, bool force)> Create;
};

const OutputKind OutputKinds[] = {
    {"csv",
     [](const std::string& path, bool force) -> std::function<void()> {
       std::shared_ptr<EventOutput> output = CsvEventOutput::Create(path, force);
       return [output] {
         output->Failure(KnownRequest(1, 1, 1, 500, 1005, "c1"), 1.5, "X");
         output->Finish();
       };
     }},
    {"trace",
     [](const std::string& path, bool force) -> std::function<void()> {
       std::shared_ptr<TraceFile> trace = TraceFile::Create(path, force);
       return [trace] {
         trace->WriteLine("port 1 > @01RD17");
         trace->Close();
       };
     }},
    // A data event without an object stores the archive's null-object tag.
    {"archive",
     [](const std::string& path, bool force) -> std::function<void()> {
       std::shared_ptr<EventOutput> output = ArchiveOutput::Create(path, force);
       return [output] {
         output->Data(KnownRequest(1, 1, 1, 500, 1005, "c1"), DeliveredData{});
         output->Finish();
       };
     }},
};

TEST_F(OutputFileTest, ANewFileIsTheOwnersAndItsGroupsAndNotInherited) {
  const std::string path = Path("new.csv");
  const int descriptor = CreateOutputFile(path, false, "cannot create the CSV file");
  ASSERT_GE(descriptor, 0);
  EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
  close(descriptor);
  EXPECT_EQ(ModeOf(path), 0640);

  // The umask narrows it further, never widens it.
  umask(077);
  const std::string narrow = Path("narrow.csv");
  close(CreateOutputFile(narrow, false, "cannot create the CSV file"));
  EXPECT_EQ(ModeOf(narrow), 0600);
}

TEST_F(OutputFileTest, ASymbolicLinkAtThePathIsRefusedWithOrWithoutForce) {
  // A link to a file that exists, and a dangling one whose target must not be created.
  const struct {
    const char* Target;
    bool Force;
    const char* Reason;
  } cases[] = {
      {"victim", false, ": already exists (--force replaces it)"},
      {"victim", true, ": is a symbolic link; --force replaces only a regular file"},
      {"nothing-yet", false, ": already exists (--force replaces it)"},
      {"nothing-yet", true, ": is a symbolic link; --force replaces only a regular file"},
  };
  for (const OutputKind& kind : OutputKinds) {
    for (const auto& c : cases) {
      const std::string path = Path(std::string("planted.") + kind.Name);
      unlink(path.c_str());
      ASSERT_EQ(symlink(Path(c.Target).c_str(), path.c_str()), 0);
      const std::string label = std::string(kind.Name) + " -> " + c.Target;
      ExitStatus status = ExitStatus::Success;
      EXPECT_EQ(FailureOf([&] { kind.Create(path, c.Force); }, &status), path + c.Reason) << label;
      EXPECT_EQ(status, ExitStatus::BadUse) << label;
      EXPECT_TRUE(IsSymbolicLink(path)) << label;  // left as it was
      ExpectVictimUntouched();
      EXPECT_NE(access(Path("nothing-yet").c_str(), F_OK), 0) << label;
    }
  }
}

// The path is swapped for a link to another file after the output made its file, as
// someone who may write the directory can at any moment: everything still goes into the
// file the output created, nothing into the link's target.
TEST_F(OutputFileTest, APathSwappedForASymbolicLinkAfterCreationGetsNothing) {
  for (const OutputKind& kind : OutputKinds) {
    for (bool force : {false, true}) {
      const std::string path = Path(std::string("swapped.") + kind.Name);
      const std::string moved = path + ".moved";
      unlink(path.c_str());
      unlink(moved.c_str());
      if (force) WriteFile(path, "an earlier run\n");
      const std::string label = std::string(kind.Name) + (force ? " --force" : "");
      std::function<void()> writeAndFinish = kind.Create(path, force);
      ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
      ASSERT_EQ(symlink(victim_.c_str(), path.c_str()), 0);
      writeAndFinish();
      writeAndFinish = nullptr;
      ExpectVictimUntouched();
      EXPECT_FALSE(ContentOf(moved).empty()) << label;
      EXPECT_EQ(ContentOf(moved).find("an earlier run"), std::string::npos) << label;
    }
  }
}

// --force's window, between removing the old file and creating the new one: a link
// swapped in there is refused, not followed, and stays as it is.
TEST_F(OutputFileTest, ALinkSwappedInWhileForceReplacesTheFileIsRefused) {
  const std::string path = Path("run.csv");
  WriteFile(path, "an earlier run\n");
  RemoveForReplacing(path, "cannot create the CSV file");
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  ASSERT_EQ(symlink(victim_.c_str(), path.c_str()), 0);
  ExitStatus status = ExitStatus::Success;
  EXPECT_EQ(
      FailureOf([&] { CreateNewOutputFile(path, true, "cannot create the CSV file"); }, &status),
      path + ": appeared again while it was being replaced");
  EXPECT_EQ(status, ExitStatus::BadUse);
  EXPECT_TRUE(IsSymbolicLink(path));
  ExpectVictimUntouched();
}

TEST_F(OutputFileTest, ForceReplacesARegularFileWithANewOne) {
  const std::string path = Path("run.csv");
  const std::string hardLink = Path("run-link.csv");
  WriteFile(path, "an earlier run\n");
  chmod(path.c_str(), 0666);
  ASSERT_EQ(link(path.c_str(), hardLink.c_str()), 0);

  auto csv = CsvEventOutput::Create(path, true);
  csv->Finish();
  EXPECT_EQ(ContentOf(path),
            "time_utc,time,port,key,name,device,code,channel,value,raw,unit,failure,meaning\r\n");
  EXPECT_EQ(ModeOf(path), 0640);
  // A new file: another name of the old one keeps the old contents.
  EXPECT_EQ(ContentOf(hardLink), "an earlier run\n");
  EXPECT_EQ(ModeOf(hardLink), 0666);
}

TEST_F(OutputFileTest, ForceRefusesWhatIsNotARegularFile) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = Path("directory");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  for (const std::string& path : {fifo, directory}) {
    ExitStatus status = ExitStatus::Success;
    EXPECT_EQ(FailureOf([&] { CreateOutputStream(path, true, "cannot create"); }, &status),
              path + ": is not a regular file; --force replaces only a regular file");
    EXPECT_EQ(status, ExitStatus::BadUse) << path;
  }
  struct stat status {};
  EXPECT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(OutputFileTest, AFileThatCannotBeCreatedNamesTheSystemsReason) {
  const std::string path = Path("missing-directory/run.csv");
  for (bool force : {false, true}) {
    ExitStatus status = ExitStatus::Success;
    EXPECT_EQ(
        FailureOf([&] { CreateOutputStream(path, force, "cannot create the CSV file"); }, &status),
        path + ": cannot create the CSV file: No such file or directory");
    EXPECT_EQ(status, ExitStatus::HostFault);
  }
}

// Log rotation: what is at the path when the output is told to reopen its file.
struct AtThePath {
  const char* Name;
  std::function<void(const std::string& path, const std::string& victim)> Make;
  const char* Refusal;  // nullptr: reopened, onto an empty file at the path
};

TEST_F(OutputFileTest, AReopenedFileIsANewOrEmptyFileAtThePathAndNothingElse) {
  const AtThePath cases[] = {
      {"nothing: the file was moved away", [](const std::string&, const std::string&) {}, nullptr},
      {"an empty file made there (logrotate's create)",
       [](const std::string& path, const std::string&) { WriteFile(path, ""); }, nullptr},
      {"a file with something in it",
       [](const std::string& path, const std::string&) { WriteFile(path, "a,b\r\n"); },
       "already exists and is not empty"},
      {"a symbolic link to another file",
       [](const std::string& path, const std::string& victim) {
         ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
       },
       "is a symbolic link"},
      {"a directory",
       [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); },
       "is not a regular file"},
  };
  for (const AtThePath& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Path("rotated.csv");
    const int written = CreateOutputFile(path, false, "cannot create the CSV file");
    ASSERT_GE(written, 0);
    ASSERT_EQ(write(written, "old\n", 4), 4);
    ASSERT_EQ(rename(path.c_str(), Path("rotated.csv.1").c_str()), 0);
    c.Make(path, victim_);
    int reopened = -1;
    const std::string failure = FailureOf(
        [&] { reopened = ReopenOutputFile(path, written, "cannot reopen the CSV file"); });
    if (c.Refusal == nullptr) {
      EXPECT_EQ(failure, NoFailure);
      ASSERT_GE(reopened, 0);
      EXPECT_NE(fcntl(reopened, F_GETFD) & FD_CLOEXEC, 0);
      ASSERT_EQ(write(reopened, "new\n", 4), 4);
      close(reopened);
      EXPECT_EQ(ContentOf(path), "new\n");
    } else {
      EXPECT_NE(failure.find(c.Refusal), std::string::npos) << failure;
      EXPECT_EQ(reopened, -1);
    }
    EXPECT_EQ(ContentOf(Path("rotated.csv.1")), "old\n");
    ExpectVictimUntouched();
    close(written);
    std::system(("rm -rf '" + path + "' '" + path + ".1'").c_str());
  }
}

TEST_F(OutputFileTest, AFileStillAtItsPathIsNotReopened) {
  const std::string path = Path("kept.csv");
  const int written = CreateOutputFile(path, false, "cannot create the CSV file");
  ASSERT_GE(written, 0);
  EXPECT_EQ(ReopenOutputFile(path, written, "cannot reopen the CSV file"), -1);
  close(written);
}

// The CSV output after a reopen: the new file starts with the header, the old one keeps
// every row it had.
TEST_F(OutputFileTest, ACsvFileReopenedStartsWithItsHeaderAndLosesNoRow) {
  const std::string path = Path("run.csv");
  std::unique_ptr<CsvEventOutput> output = CsvEventOutput::Create(path, false);
  output->Failure(KnownRequest(1, 1, 1, 500, 1005, "c1"), 1.5, "X");
  ASSERT_EQ(rename(path.c_str(), Path("run.csv.1").c_str()), 0);
  std::vector<ReopenNote> notes;
  output->ReopenFiles(FileReopening{}, notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_FALSE(notes[0].Failed) << notes[0].Text;
  output->Failure(KnownRequest(1, 2, 1, 500, 1006, "c2"), 2.5, "Y");
  output->Finish();
  const std::string header =
      "time_utc,time,port,key,name,device,code,channel,value,raw,unit,failure,meaning\r\n";
  EXPECT_EQ(ContentOf(Path("run.csv.1")),
            header + "1970-01-01T00:00:01.500Z,1.5,1,1,c1,1,500,1005,,,,X,\r\n");
  EXPECT_EQ(ContentOf(path), header + "1970-01-01T00:00:02.500Z,2.5,1,2,c2,1,500,1006,,,,Y,\r\n");

  // Nothing moved: the same file, written on.
  notes.clear();
  std::unique_ptr<CsvEventOutput> kept = CsvEventOutput::Create(Path("kept.csv"), false);
  kept->ReopenFiles(FileReopening{}, notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].Text.find("the same file"), std::string::npos) << notes[0].Text;
  kept->Finish();
}

}  // namespace
