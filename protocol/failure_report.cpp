/*
 * Joins the parts of a failure text in their fixed order and hands the result to the host in a
 * single call.
 */
#include "protocol/failure_report.h"

#include "protocol/protocol_texts.h"

CString FailureReport(const char* commandTitle, const CString& failure,
                      const CString& channelName) {
  // A null title yields an empty text here, so the report then starts with the failure.
  CString report(commandTitle);
  report += failure;
  report += ChannelNameLabel;
  report += channelName;
  return report;
}

void ReportFailure(const HostServices& host, const char* commandTitle, const CString& failure,
                   const CString& channelName) {
  host.ReportError(FailureReport(commandTitle, failure, channelName));
}
