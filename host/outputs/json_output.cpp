#include "host/outputs/json_output.h"

#include "host/base/text_encoding.h"
#include "host/outputs/json_format.h"
#include "host/outputs/terminal_writer.h"

void JsonEventOutput::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  WriteAndFlush(out_, line + '\n');
}

void JsonEventOutput::Data(int port, const DeliveredData& data) {
  WriteLine(JsonDataLine(port, data));
}

void JsonEventOutput::Failure(int port, double, const std::string& gbkText) {
  WriteLine(JsonErrorLine(port, GbkToUtf8(gbkText)));
}

void JsonEventOutput::CycleEnded(int port, int cycle, int result) {
  WriteLine(JsonCycleLine(port, cycle, result));
}
