// What HostConsole decides and changes for each kind of standard stream, against stand-in
// consoles: the tests' own streams are pipes, and wine's console always has virtual-terminal
// processing. (pollhost.exe on wine's console: host/wine_end_to_end_test.cpp.)
#include "host/outputs/host_console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <sstream>

#include "host/outputs/console_calls.h"
#include "host/outputs/terminal/live_view.h"
#include "host/testing/failure_of.h"

namespace {

// What GetMode and SetMode answer for a stream: a pipe has no mode, and the three consoles have
// the commands on already, let them be switched on, or refuse them.
enum class Kind { Pipe, ConsoleWithCommands, ConsoleThatSwitchesThemOn, ConsoleWithoutThem };

// Leaves the virtual-terminal flag out, so that switching it on shows as a change of mode.
constexpr unsigned long FoundMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

// Standard output and standard error, each of its own kind.
class StandInConsoles : public ConsoleCalls {
 public:
  struct Stream {
    Kind Is = Kind::Pipe;
    unsigned long Mode = FoundMode;
    std::wstring Shown;
  };
  StandInConsoles(Kind output, Kind error) {
    Output.Is = output;
    Error.Is = error;
    if (output == Kind::ConsoleWithCommands) Output.Mode |= ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (error == Kind::ConsoleWithCommands) Error.Mode |= ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  }
  void* StandardHandle(StandardStream stream) override {
    return stream == StandardStream::Output ? &Output : &Error;
  }
  bool GetMode(void* handle, unsigned long* mode) override {
    const Stream& stream = *static_cast<Stream*>(handle);
    // Failing here is what tells HostConsole that the stream is no console; `mode` stays
    // untouched.
    if (stream.Is == Kind::Pipe) return false;
    *mode = stream.Mode;
    return true;
  }
  bool SetMode(void* handle, unsigned long mode) override {
    Stream& stream = *static_cast<Stream*>(handle);
    // A console before Windows 10 refuses a mode with a flag it does not know.
    if (stream.Is == Kind::ConsoleWithoutThem && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
      return false;
    stream.Mode = mode;
    return true;
  }
  bool Write(void* handle, const std::wstring& text) override {
    static_cast<Stream*>(handle)->Shown += text;
    return true;
  }
  Stream Output;
  Stream Error;
};

// std::cout and std::cerr write into strings while it lives, as pipes would take them.
class PipedStandardStreams {
 public:
  // The string streams are declared before the saved pointers and so are built first; their
  // buffers exist when rdbuf puts them in and returns the ones they replace.
  PipedStandardStreams()
      : output_(std::cout.rdbuf(out_.rdbuf())), error_(std::cerr.rdbuf(err_.rdbuf())) {}
  // The standard streams must have their own buffers back before out_ and err_ are destroyed, or
  // they would point at buffers that are gone.
  ~PipedStandardStreams() {
    std::cout.rdbuf(output_);
    std::cerr.rdbuf(error_);
  }
  std::string Out() const { return out_.str(); }
  std::string Err() const { return err_.str(); }

 private:
  std::ostringstream out_;
  std::ostringstream err_;
  std::streambuf* output_;
  std::streambuf* error_;
};

// Only the beginnings of the two refusals; the test compares no further.
const char NoTerminal[] = "--live needs a terminal on standard output; for a file or a pipe";
const char NoCommands[] = "--live needs a console that draws terminal commands";

// Walks standard output through the four kinds while standard error stays a pipe. For each it
// checks the two terminal questions, the mode while HostConsole lives, the live view's verdict and
// the mode afterwards.
TEST(HostConsoleTest, EachKindOfStandardOutputAndWhatTheLiveViewMakesOfIt) {
  struct Case {
    Kind Output;
    bool Terminal;
    bool Draws;
    unsigned long ModeWhileRunning;
    const char* LiveRefusal;  // nullptr: shown
  };
  const unsigned long withCommands = FoundMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  const Case cases[] = {
      {Kind::Pipe, false, false, FoundMode, NoTerminal},
      {Kind::ConsoleWithCommands, true, true, withCommands, nullptr},
      {Kind::ConsoleThatSwitchesThemOn, true, true, withCommands, nullptr},
      {Kind::ConsoleWithoutThem, true, false, FoundMode, NoCommands},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(static_cast<int>(one.Output));
    StandInConsoles consoles(one.Output, Kind::Pipe);
    const unsigned long before = consoles.Output.Mode;
    {
      // Declared before the console, so destroyed after it: HostConsole first puts the string
      // buffer back into std::cout, then this puts back the real one.
      PipedStandardStreams piped;
      HostConsole console(consoles);
      EXPECT_EQ(IsTerminal(StandardStream::Output), one.Terminal);
      EXPECT_EQ(DrawsTerminalCommands(StandardStream::Output), one.Draws);
      EXPECT_FALSE(IsTerminal(StandardStream::Error));
      EXPECT_EQ(consoles.Output.Mode, one.ModeWhileRunning);
      ExitStatus status = ExitStatus::Success;
      // CheckLiveViewCanBeShown takes no console; its answer has to follow from the HostConsole
      // alive in this block.
      const std::string refusal = FailureOf([] { CheckLiveViewCanBeShown(); }, &status);
      if (one.LiveRefusal == nullptr) {
        EXPECT_EQ(refusal, NoFailure);
      } else {
        // rfind with position 0 can match only at the start, so this asks whether the refusal
        // begins with the expected text.
        EXPECT_EQ(refusal.rfind(one.LiveRefusal, 0), 0u) << refusal;
        EXPECT_EQ(status, ExitStatus::BadUse);
      }
    }
    // Checked outside the block, once HostConsole's destructor has run.
    EXPECT_EQ(consoles.Output.Mode, before);  // the shell's console as it had it
  }
}

// Makes one stream a console and the other a pipe, then the other way round, so that each stream
// is seen both converted to UTF-16 and left as bytes. The console on standard error refuses the
// commands, which must not stop it from showing text.
TEST(HostConsoleTest, AConsoleShowsTheCharactersAndAPipeGetsTheBytesUnchanged) {
  const std::string line = u8"device 3  channel 2006  value 1234  3号表 常数\n";
  // The same line as UTF-16, its four Chinese characters written as escapes. A hex escape runs on
  // through every hex digit after it; here a backslash or a space ends each one.
  const std::wstring shown = L"device 3  channel 2006  value 1234  3\x53F7\x8868 \x5E38\x6570\n";
  struct Case {
    Kind Output;
    Kind Error;
  };
  for (const Case one : {Case{Kind::ConsoleThatSwitchesThemOn, Kind::Pipe},
                         Case{Kind::Pipe, Kind::ConsoleWithoutThem}}) {
    StandInConsoles consoles(one.Output, one.Error);
    PipedStandardStreams piped;
    // The string stream's buffer, which std::cout has to hold again once HostConsole is gone.
    std::streambuf* const pipedOutput = std::cout.rdbuf();
    {
      HostConsole console(consoles);
      std::cout << line << std::flush;
      // Not flushed here: the text must have arrived by the time HostConsole is destroyed.
      std::cerr << "pollhost: " << line;
    }
    EXPECT_EQ(std::cout.rdbuf(), pipedOutput);  // given back
    const bool outputIsConsole = one.Output != Kind::Pipe;
    EXPECT_EQ(consoles.Output.Shown, outputIsConsole ? shown : L"");
    EXPECT_EQ(piped.Out(), outputIsConsole ? "" : line);
    EXPECT_EQ(consoles.Error.Shown, outputIsConsole ? L"" : L"pollhost: " + shown);
    EXPECT_EQ(piped.Err(), outputIsConsole ? "pollhost: " + line : "");
  }
}

TEST(HostConsoleTest, OneConsoleBehindBothStreamsGetsItsModeBack) {
  // Both handles lead to one console: the mode switched on for standard output is found
  // on standard error already.
  class SharedConsole : public StandInConsoles {
   public:
    // The second kind plays no part, since StandardHandle below gives the Output stream for both.
    SharedConsole() : StandInConsoles(Kind::ConsoleThatSwitchesThemOn, Kind::Pipe) {}
    void* StandardHandle(StandardStream) override { return &Output; }
  } console;
  {
    HostConsole host(console);
    // Standard output found FoundMode and added the flag; standard error then finds the flag set,
    // counts as drawing commands and records no change of its own.
    EXPECT_TRUE(DrawsTerminalCommands(StandardStream::Error));
  }
  EXPECT_EQ(console.Output.Mode, FoundMode);
}

}  // namespace
