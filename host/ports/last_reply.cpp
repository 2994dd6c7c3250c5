/*
 * Joins the pieces of a reply read in several calls, until Prepare clears them.
 */
#include "host/ports/last_reply.h"

PortRead LastReplyKeeper::ReadUntil(char terminator, int timeoutMilliseconds) {
  PortRead read = Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  lastReply_ += read.Bytes;
  return read;
}

void LastReplyKeeper::Prepare() {
  lastReply_.clear();
  Wrapped().Prepare();
}
