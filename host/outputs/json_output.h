// JSON lines (--json): one object per event, every event kept, in the shapes of
// json_format.h; texts converted from the module's GBK to UTF-8.
#pragma once

#include <memory>
#include <ostream>

#include "host/outputs/event_output.h"

class JsonEventOutput : public EventOutput {
 public:
  explicit JsonEventOutput(std::ostream& out) : out_(out) {}
  void Data(int port, const DeliveredData& data) override;
  void Failure(int port, double time, const std::string& gbkText) override;
  void CycleEnded(int port, int cycle, int result) override;
  void Finish() override {}

 private:
  void WriteLine(const std::string& line);
  std::ostream& out_;
};
