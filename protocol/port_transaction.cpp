#include "protocol/port_transaction.h"

#include "platform/classlib/exceptions.h"
#include "platform/kernel/sleep.h"
#include "protocol/frame_builder.h"
#include "protocol/hex_text.h"
#include "protocol/protocol_texts.h"
#include "protocol/text_range.h"

bool PortTransaction(const HostServices& host, int port, const CString& frame, CString& reply,
                     CString& failure) {
  if (host.LockPort(port, LockPortAcquire, 0) == 0) {
    failure = PortTimeoutFailure;
    return false;
  }
  // Cleared just before the release is called: once the host has been asked to release,
  // a second release could free the port for someone who acquired it meanwhile.
  bool held = true;
  try {
    host.PreparePort(port);
    host.WritePort(port, &frame, 0);
    host.ReadPortUntil(port, FrameTerminator, &reply);
    held = false;
    host.LockPort(port, LockPortRelease, 0);
    Sleep(1);
  } catch (...) {
    if (held) host.LockPort(port, LockPortRelease, 0);
    // Out of memory for the text must not replace the exception that is on its way.
    try {
      failure = PortExceptionFailure;
    } catch (CException* textFailure) {
      textFailure->Delete();
    }
    throw;
  }
  return true;
}

bool ReplyCheck(const CString& reply, CString& failure) {
  const int length = reply.GetLength();
  if (length == 0) {
    failure = EmptyReplyFailure;
    return false;
  }
  const TextRange body = SubRange(reply, 1, length - 4);
  const TextRange received = SubRange(reply, length - 3, 2);
  char expected[2];
  WriteFixedWidthHex(XorOfBytes(body), 2, expected);
  if (received.Count != 2 || received.Chars[0] != expected[0] || received.Chars[1] != expected[1]) {
    failure = ReplyChecksumFailure;
    return false;
  }
  return true;
}
