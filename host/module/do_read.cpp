/*
 * Turns one DoRead into an answer: Result is filled only on a normal return, and LineLost is
 * caught before the catch-all, which would otherwise swallow the distinction.
 */
#include "host/module/do_read.h"

#include "host/base/exception_description.h"
#include "host/module/host_services.h"
#include "host/ports/line_lost.h"

DoReadAnswer CallDoRead(const ModuleExports& module, int port) {
  DoReadAnswer answer;
  try {
    CurrentPort current(port);
    answer.Result = module.DoRead(port);
  } catch (const LineLost& lost) {
    answer.Raised = true;
    answer.LineLost = true;
    answer.Reason = lost.what();
  } catch (...) {
    answer.Raised = true;
    answer.Reason = DescribeCurrentException();
  }
  return answer;
}
