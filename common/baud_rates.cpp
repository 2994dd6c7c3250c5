/*
 * Answers questions about baud rates from one constant table, searched by number from the top.
 * Each rate appears once and the rates rise, so a match is unique and the list for messages comes
 * out slowest first. On POSIX the entry found also supplies the constant for the termios calls.
 */
#include "common/baud_rates.h"

#if !defined(_WIN32)
#include "common/baud_rate_termios.h"
#endif

namespace {

// One table for both platforms: a POSIX line takes its rate as a termios constant, a
// Windows line (DCB::BaudRate) as the number itself.
#if defined(_WIN32)
using LineSpeed = int;
#define LINE_SPEED(baud) baud
#else
using LineSpeed = speed_t;  // what cfsetispeed and cfsetospeed take
// Pastes the number onto B, so 9600 becomes B9600. The argument must be a plain literal, and a
// rate whose constant the system headers lack stops the build.
#define LINE_SPEED(baud) B##baud
#endif
#define RATE(baud) \
  { baud, LINE_SPEED(baud) }

struct BaudRate {
  int Baud;
  LineSpeed Constant;
};

constexpr BaudRate BaudRates[] = {
    RATE(50),      RATE(75),      RATE(110),     RATE(134),     RATE(150),     RATE(200),
    RATE(300),     RATE(600),     RATE(1200),    RATE(1800),    RATE(2400),    RATE(4800),
    RATE(9600),    RATE(19200),   RATE(38400),   RATE(57600),   RATE(115200),  RATE(230400),
    RATE(460800),  RATE(500000),  RATE(576000),  RATE(921600),  RATE(1000000), RATE(1152000),
    RATE(1500000), RATE(2000000), RATE(2500000), RATE(3000000), RATE(3500000), RATE(4000000),
};

const BaudRate* FindBaudRate(int baud) {
  for (const BaudRate& rate : BaudRates) {
    if (rate.Baud == baud) return &rate;
  }
  return nullptr;
}

}  // namespace

bool IsSupportedBaudRate(int baud) { return FindBaudRate(baud) != nullptr; }

#if !defined(_WIN32)
// Leaves `*speed` as it was when the rate is not in the table.
bool TermiosSpeed(int baud, speed_t* speed) {
  const BaudRate* rate = FindBaudRate(baud);
  if (rate == nullptr) return false;
  *speed = rate->Constant;
  return true;
}
#endif

std::string SupportedBaudRates(const std::string& separator, bool (*offered)(int baud)) {
  std::string list;
  for (const BaudRate& rate : BaudRates) {
    if (offered != nullptr && !offered(rate.Baud)) continue;
    // Looks at the list, not the position in the table: if `offered` refuses 50, the list still
    // starts with "75" and no separator.
    if (!list.empty()) list += separator;
    list += std::to_string(rate.Baud);
  }
  return list;
}
