/*
 * Turns a line's baud rate, framing and flow control into termios flags. An unknown rate returns
 * before `settings` is touched; otherwise the old framing and flow control bits are cleared before
 * the wanted ones are set, so none of them linger.
 */
#include "host/ports/raw_line_termios.h"

#include "common/baud_rate_termios.h"

bool MakeRawLineSettings(const SerialLineSettings& line, termios* settings) {
  speed_t speed = 0;
  if (!TermiosSpeed(line.Baud, &speed)) return false;
  cfmakeraw(settings);
  settings->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  settings->c_cflag |= (line.Framing.DataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
  if (line.Framing.Parity != 'N') {
    // For 'E' PARENB stands alone, which termios takes as even parity.
    settings->c_cflag |= PARENB | (line.Framing.Parity == 'O' ? PARODD : 0);
  }
  if (line.Framing.StopBits == 2) settings->c_cflag |= CSTOPB;
  settings->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
  if (line.Framing.Parity != 'N') settings->c_iflag |= INPCK | IGNPAR;
  if (line.Flow == FlowControl::RtsCts) settings->c_cflag |= CRTSCTS;
  if (line.Flow == FlowControl::XonXoff) settings->c_iflag |= IXON | IXOFF;
  settings->c_cc[VMIN] = 0;
  settings->c_cc[VTIME] = 0;
  return cfsetispeed(settings, speed) == 0 && cfsetospeed(settings, speed) == 0;
}
