#include "host/module/driver_functions.h"

#include <cstring>
#include <string>

#include "host/base/text_encoding.h"

namespace {

constexpr char ReadBackFunction[] = "SetParaReadBack";
constexpr unsigned int MostDriverFunctions = 256;  // bounds the look-up by name
// GetFunctionNames and DoFunction write into buffers the host lends; the module's texts
// are short, this leaves them room.
constexpr std::size_t TextBufferSize = 1024;

}  // namespace

void SetParameterReadBack(const ModuleExports& module, bool readBack) {
  for (unsigned int index = 0; index < MostDriverFunctions; ++index) {
    char name[TextBufferSize] = {};
    char display[TextBufferSize] = {};
    int number = 0;
    if (module.GetFunctionNames(name, display, &number, index) == 0) break;
    if (std::strcmp(name, ReadBackFunction) != 0) continue;
    // SetParaReadBack's argument: 1 switches the read-back off, 0 on.
    const double argument = readBack ? 0.0 : 1.0;
    DriverFunctionArguments block{1, 0, 0, 0, &argument};
    char message[TextBufferSize] = {};
    if (module.DoFunction(0, number, 0, 0, &block, message) == 0) {
      throw HostFailure::HostFault(std::string("the module refused its function ") +
                                   ReadBackFunction);
    }
    if (message[0] != '\0') {
      // The module's message is GBK and ends in a newline, as a dialog shows it.
      std::string text = GbkToUtf8(message);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      throw HostFailure::HostFault(std::string(ReadBackFunction) + ": " + text);
    }
    return;
  }
  throw HostFailure::HostFault(std::string("the module offers no function ") + ReadBackFunction);
}
