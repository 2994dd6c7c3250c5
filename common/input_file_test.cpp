#include "common/input_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

namespace {

// The same tests run at once in other configurations and checkouts, which share the
// temporary directory: the name is this process's and this test's alone.
std::string ScratchPath(const std::string& name) {
#if defined(_WIN32)
  const int process = _getpid();
#else
  const int process = static_cast<int>(getpid());
#endif
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "input_file_test_" + std::to_string(process) + "_" +
         (test ? test->name() : "") + "_" + name;
}

TEST(InputFileTest, ARegularFileIsReadWhole) {
  const std::string path = ScratchPath("table.csv");
  const std::string content = std::string(10000, 'x') + "\nlast line";
  std::ofstream(path, std::ios::binary) << content;
  std::string text, problem;
  ASSERT_EQ(ReadInputFile(path, -1, &text, &problem), InputRead::Read) << problem;
  EXPECT_EQ(text, content);
}

TEST(InputFileTest, WhatIsNoFileToReadIsRefusedSayingWhatItIs) {
  struct Case {
    std::string Path;
    std::string Problem;
  };
  std::vector<Case> cases = {{ScratchPath("missing"), "cannot open: No such file or directory"}};
#if !defined(_WIN32)
  cases.push_back({"/", "is a directory, not a file to read"});
  cases.push_back({"/dev/zero", "is a character device, not a file to read"});
  cases.push_back({"/dev/null", "is a character device, not a file to read"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    std::string text, problem;
    EXPECT_EQ(ReadInputFile(c.Path, -1, &text, &problem), InputRead::Refused);
    EXPECT_EQ(problem, c.Problem);
    EXPECT_EQ(text, "");
  }
}

#if !defined(_WIN32)
struct Fifo {
  Fifo() {
    unlink(Path.c_str());
    EXPECT_EQ(mkfifo(Path.c_str(), 0600), 0);
  }
  ~Fifo() { unlink(Path.c_str()); }
  std::string Path = ScratchPath("fifo");
};

// A pipe is read until its writer closes it, however late the writer comes: the open
// does not wait for it, the reading does.
TEST(InputFileTest, APipeIsReadUntilItsWriterClosesIt) {
  Fifo fifo;
  std::thread writer([&fifo] {
    const int fd = open(fifo.Path.c_str(), O_WRONLY);  // waits for the reader
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "port,key\n", 9), 9);
    EXPECT_EQ(write(fd, "1,2\n", 4), 4);
    close(fd);
  });
  std::string text, problem;
  EXPECT_EQ(ReadInputFile(fifo.Path, -1, &text, &problem), InputRead::Read) << problem;
  writer.join();
  EXPECT_EQ(text, "port,key\n1,2\n");
}

// A shell's <(...) is a pipe named /dev/fd/N.
TEST(InputFileTest, AnInheritedPipeIsReadByItsName) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "a,b\n", 4), 4);
  close(pipeEnds[1]);
  std::string text, problem;
  EXPECT_EQ(ReadInputFile("/dev/fd/" + std::to_string(pipeEnds[0]), -1, &text, &problem),
            InputRead::Read)
      << problem;
  close(pipeEnds[0]);
  EXPECT_EQ(text, "a,b\n");
}

// A FIFO that nobody writes: a stop, asked for before the wait or during it, ends it.
TEST(InputFileTest, AStopEndsTheWaitForAWriterThatNeverComes) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "stop asked for before" : "stop asked for while waiting");
    Fifo fifo;
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    if (before) {
      ASSERT_EQ(write(stop[1], "", 1), 1);
    }
    std::thread stopper([&] {
      if (!before) {
        EXPECT_EQ(write(stop[1], "", 1), 1);
      }
    });
    std::string text, problem;
    EXPECT_EQ(ReadInputFile(fifo.Path, stop[0], &text, &problem), InputRead::Stopped);
    stopper.join();
    close(stop[0]);
    close(stop[1]);
  }
  EXPECT_EQ(StoppedReadingText("t.fifo"),
            "t.fifo: stopped while waiting for the pipe's writer, nothing read");
}
#endif

}  // namespace
