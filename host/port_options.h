// The options that choose how a port's replies are taken (--reply-match, --settle), added
// by one function each so that a polling run and a commissioning command that talks to
// its line frame by frame (send) take them with the same spelling, help and checks.
#pragma once

namespace CLI {
class App;
class Option;
}  // namespace CLI

enum class ReplyMatch;

// --reply-match command|exact|device|off into `matching`; `defaultName` is the default
// the help names.
CLI::Option* AddReplyMatchOption(CLI::App& command, ReplyMatch& matching, const char* defaultName);
// --settle MS into `settleMilliseconds` (0 or more); whether it fits the time-out is
// checked once both are known (SettleProblem, settle_window.h).
CLI::Option* AddSettleOption(CLI::App& command, int& settleMilliseconds);
