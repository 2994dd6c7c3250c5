// FailureReport: the one text a failed request sends to the host.
//
// Layout: the command title (only ahead of a reply-check failure), the failure text,
// "通道名 = " and the request's channel name, joined without separators.
#pragma once

#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"

// commandTitle may be null: no title.
CString FailureReport(const char* commandTitle, const CString& failure, const CString& channelName);
// Sends the FailureReport through ReportError, once.
void ReportFailure(const HostServices& host, const char* commandTitle, const CString& failure,
                   const CString& channelName);
