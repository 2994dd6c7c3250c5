/*
 * Runs the port transaction and then the reply check, stopping at the first failure with one host
 * report and a false result.
 */
#include "protocol/command_exchange.h"

#include "protocol/failure_report.h"
#include "protocol/port_transaction.h"
#include "protocol/protocol_texts.h"

bool ExchangeCommandFrame(const HostServices& host, const ChannelRequest& request,
                          const CString& frame, const char* commandTitle, CString& reply) {
  CString failure;
  if (!PortTransaction(host, request.PortId, frame, reply, failure)) {
    ReportFailure(host, nullptr, failure, request.ChannelName);
    return false;
  }
  if (!ReplyCheck(reply, failure)) {
    ReportFailure(host, commandTitle, failure, request.ChannelName);
    return false;
  }
  return true;
}

bool CheckDeviceNumber(int deviceNumber, CString& failure) {
  // The cast turns a negative number into a huge unsigned one, so a single comparison covers both
  // ends: -1 becomes 4294967295 and is refused.
  if (static_cast<unsigned int>(deviceNumber) > 255u) {
    failure = DeviceNumberFailure;
    return false;
  }
  return true;
}
