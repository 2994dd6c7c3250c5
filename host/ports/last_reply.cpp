/*
 * Gathers what successive reads return until Prepare starts afresh, passing each reply on
 * unchanged.
 */
#include "host/ports/last_reply.h"

std::string LastReplyKeeper::ReadUntil(char terminator, int timeoutMilliseconds) {
  std::string reply = Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  lastReply_ += reply;
  return reply;
}

void LastReplyKeeper::Prepare() {
  lastReply_.clear();
  Wrapped().Prepare();
}
