// The one message for a serial line that another program holds, whichever platform's
// backend finds it so: "COM5: in use by another program", the device as the user gave it.
#pragma once

#include <string>

inline std::string PortInUseText(const std::string& device) {
  return device + ": in use by another program";
}
