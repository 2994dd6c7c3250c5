// The options that choose how a port's replies are waited for and taken (--timeout,
// --reply-match, --settle), added by one function each so that a polling run and the
// commissioning commands take them with the same spelling, help and checks.
#pragma once

namespace CLI {
class App;
class Option;
}  // namespace CLI

enum class ReplyMatch;

// --timeout MS (1 or more) into `timeoutMilliseconds`; `defaultMilliseconds` is the
// default the help names.
CLI::Option* AddTimeoutOption(CLI::App& command, int& timeoutMilliseconds, int defaultMilliseconds);
// --reply-match command|exact|device|off into `matching`; `defaultName` is the default
// the help names.
CLI::Option* AddReplyMatchOption(CLI::App& command, ReplyMatch& matching, const char* defaultName);
// --settle MS into `settleMilliseconds` (0 or more); whether it fits the time-out is
// checked once both are known (SettleProblem, settle_window.h).
CLI::Option* AddSettleOption(CLI::App& command, int& settleMilliseconds);
