// The claim of a COM port within one process: its name, a second claim refused, a claim
// ended with its holder, and the claim a reopened line takes again. Two pollhost.exe
// processes on one port: host/wine_end_to_end_test.cpp.
#include "host/ports/com_port_claim.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/base/windows_error_text.h"
#include "host/ports/reopenable_line.h"
#include "host/ports/serial_port_windows.h"
#include "host/testing/failure_of.h"

namespace {

// Claims are seen by every program of the wine prefix, and the tests run side by side: each
// test claims ports of its own, which no other test names (the wine end-to-end tests link
// COM20 to COM99, the serial backend's tests open COM250).
constexpr char Port[] = "COM241";
constexpr char SamePortSpeltOtherwise[] = "\\\\.\\com241";
constexpr char OtherPort[] = "COM242";
constexpr char PortNotThere[] = "COM243";
constexpr char ReopenedPort[] = "COM244";

TEST(ComPortClaimTest, EverySpellingOfAPortHasOneName) {
  struct Spelling {
    const char* Given;
    const char* Name;
  };
  const Spelling spellings[] = {
      {"COM5", "Global\\asciidrv-port-COM5"},
      {"com5", "Global\\asciidrv-port-COM5"},
      {"\\\\.\\com5", "Global\\asciidrv-port-COM5"},
      {"\\\\.\\COM5", "Global\\asciidrv-port-COM5"},
      {"COM15", "Global\\asciidrv-port-COM15"},
      {"\\\\.\\cnca0", "Global\\asciidrv-port-CNCA0"},
      {"C:\\lines\\com5", "Global\\asciidrv-port-C:/LINES/COM5"},
  };
  for (const Spelling& spelling : spellings) {
    EXPECT_EQ(ComPortClaim::NameFor(spelling.Given), spelling.Name) << spelling.Given;
  }
  EXPECT_NE(ComPortClaim::NameFor("COM1"), ComPortClaim::NameFor("COM11"));
}

TEST(ComPortClaimTest, AClaimedPortIsRefusedUnderAnyNameUntilItsClaimEnds) {
  {
    ComPortClaim first(Port);
    ExitStatus status = ExitStatus::Success;
    EXPECT_EQ(FailureOf([] { ComPortClaim second(SamePortSpeltOtherwise); }, &status),
              std::string(SamePortSpeltOtherwise) + ": in use by another program");
    EXPECT_EQ(status, ExitStatus::HostFault);
    EXPECT_EQ(FailureOf([] { ComPortClaim other(OtherPort); }), NoFailure);
    // The refused claim took nothing: the first one still holds the port.
    EXPECT_NE(FailureOf([] { ComPortClaim third(Port); }), NoFailure);
  }
  EXPECT_EQ(FailureOf([] { ComPortClaim again(SamePortSpeltOtherwise); }), NoFailure);
}

TEST(ComPortClaimTest, TheSerialBackendRefusesAClaimedPortBeforeOpeningIt) {
  SerialLineSettings line;
  line.Baud = 9600;
  {
    // The port is not there: opened, it would fail as "cannot open".
    ComPortClaim held(PortNotThere);
    EXPECT_EQ(FailureOf([&line] { WindowsSerialPort::Open("com243", line); }),
              "com243: in use by another program");
  }
  // A port that fails to open leaves no claim behind.
  EXPECT_EQ(FailureOf([&line] { WindowsSerialPort::Open(PortNotThere, line); }),
            "COM243: cannot open: " + WindowsErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FailureOf([] { ComPortClaim after(PortNotThere); }), NoFailure);
}

// A line that holds its port's claim and goes away at its first write.
class ClaimingLine : public PortBackend {
 public:
  ClaimingLine() : claim_(ReopenedPort) {}
  void Write(const std::string&, int) override { throw LineLost("COM244: cannot write: gone"); }
  PortRead ReadUntil(char, int) override { return PortRead{}; }
  void Prepare() override {}
  std::string Describe() const override { return ReopenedPort; }

 private:
  ComPortClaim claim_;
};

TEST(ComPortClaimTest, ALineThatWentAwayIsReopenedWithItsClaimTakenAgain) {
  int opened = 0;
  ReopenableLine line(
      [&opened] {
        ++opened;
        return std::make_unique<ClaimingLine>();
      },
      ReopenedPort);
  EXPECT_THROW(line.Write("@01RD17\r", 100), LineLost);
  ASSERT_FALSE(line.Online());
  std::string reason;
  EXPECT_TRUE(line.Reopen(&reason)) << reason;
  EXPECT_TRUE(line.Online());
  EXPECT_EQ(opened, 2);
  // The reopened line holds the port as the first one did.
  EXPECT_NE(FailureOf([] { ComPortClaim other(ReopenedPort); }), NoFailure);
}

}  // namespace
