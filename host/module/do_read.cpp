#include "host/module/do_read.h"

#include "host/base/exception_description.h"
#include "host/module/host_services.h"

DoReadAnswer CallDoRead(const ModuleExports& module, int port) {
  DoReadAnswer answer;
  try {
    CurrentPort current(port);
    answer.Result = module.DoRead(port);
  } catch (...) {
    answer.Raised = true;
    answer.Reason = DescribeCurrentException();
  }
  return answer;
}
