// The Windows serial backend on its own: the names it opens and how it fails. Its framing
// and time-outs are tested against instrument-sim on a wine COM port, through pollhost.exe
// (host/wine_end_to_end_test.cpp).
#include "host/ports/serial_port_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "common/baud_rates.h"
#include "host/base/windows_error_text.h"
#include "host/testing/failure_of.h"
#include "host/testing/scratch_files.h"

namespace {

// Only the rate is set here; the rest of the settings keep the defaults of SerialLineSettings.
SerialLineSettings Line(int baud) {
  SerialLineSettings line;
  line.Baud = baud;
  return line;
}

struct Spelling {
  const char* Given;
  const char* Opened;
};

TEST(WindowsSerialPortTest, ComPortsAreOpenedByTheirDeviceNameWhicheverWayTheyAreSpelt) {
  // The first four rows are COM plus digits and come out in one upper-case device form. The others
  // fail that pattern (no digits, a letter, a trailing space, another name or a path) and must
  // come back untouched, so CNCA0 keeps the prefix it was given.
  const Spelling spellings[] = {
      {"COM5", "\\\\.\\COM5"},
      {"com12", "\\\\.\\COM12"},
      {"\\\\.\\com3", "\\\\.\\COM3"},
      {"\\\\.\\COM3", "\\\\.\\COM3"},
      {"COM", "COM"},
      {"COMX", "COMX"},
      {"COM5 ", "COM5 "},
      {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
      {"C:\\lines\\com5", "C:\\lines\\com5"},
  };
  for (const Spelling& spelling : spellings) {
    EXPECT_EQ(WindowsSerialPort::SystemName(spelling.Given), spelling.Opened) << spelling.Given;
  }
}

TEST(WindowsSerialPortTest, APortThatIsNotThereIsNamedWithTheSystemsReason) {
  // The expected text goes through the same WindowsErrorText call, so the test does not depend on
  // the system's wording.
  EXPECT_EQ(FailureOf([] { WindowsSerialPort::Open("COM250", Line(9600)); }),
            "COM250: cannot open: " + WindowsErrorText(ERROR_FILE_NOT_FOUND));
}

// A plain file passes CreateFileA under its own path, so Open gets as far as GetCommState and
// fails there.
TEST(WindowsSerialPortTest, AFileIsNoSerialLine) {
  const std::string path = ScratchPath("not_a_serial_line.txt");
  std::ofstream(path) << "text\n";
  EXPECT_THAT(FailureOf([&path] { WindowsSerialPort::Open(path, Line(9600)); }),
              testing::StartsWith(path + ": not a serial line: "));
  // Open held the file with share mode 0; its throw destroyed the port and closed the handle, so
  // the delete can succeed.
  DeleteFileA(path.c_str());
}

TEST(WindowsSerialPortTest, ARateOutsideTheTableIsRefusedBeforeThePortIsOpened) {
  // The port is the absent one used above: were the rate checked after the open, the message would
  // be "cannot open".
  EXPECT_EQ(FailureOf([] { WindowsSerialPort::Open("COM250", Line(12345)); }),
            "COM250: unsupported baud rate 12345");
  EXPECT_TRUE(IsSupportedBaudRate(9600));
  EXPECT_TRUE(IsSupportedBaudRate(115200));
  EXPECT_FALSE(IsSupportedBaudRate(9601));
}

}  // namespace
