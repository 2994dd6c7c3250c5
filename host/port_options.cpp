/*
 * Adds --timeout, --reply-match and --settle to a CLI11 command. Each function registers a text
 * option whose callback converts the accepted text and stores it in the caller's variable. The
 * variables are captured by reference, so they must live until the command line has been parsed,
 * and an option that is not given leaves its variable as it was.
 */
#include "host/port_options.h"

#include <climits>
#include <string>

#include "common/command_line_conventions.h"
#include "host/ports/port_stack.h"
#include "host/ports/reply_matching.h"

// The default appears only in the help text; the caller gives the variable that value itself.
CLI::Option* AddTimeoutOption(CLI::App& command, int& timeoutMilliseconds,
                              int defaultMilliseconds) {
  return command
      .add_option_function<std::string>(
          "--timeout",
          [&timeoutMilliseconds](const std::string& text) {
            // The check limits the number to INT_MAX, so the cast to int keeps its value.
            timeoutMilliseconds = static_cast<int>(WholeNumberOf(text));
          },
          "reply, write and port-lock time-out (default " + std::to_string(defaultMilliseconds) +
              ")")
      ->check(WholeNumber(1, INT_MAX))
      ->type_name("MS");
}

// The names given to OneOf must all be known to ParseReplyMatch, whose result is dereferenced at
// once; a new name belongs in both, and in the help.
CLI::Option* AddReplyMatchOption(CLI::App& command, ReplyMatch& matching, const char* defaultName) {
  return command
      .add_option_function<std::string>(
          "--reply-match",
          [&matching](const std::string& text) { matching = *ParseReplyMatch(text); },
          std::string("which replies belong to the frame just written: those\n"
                      "of its device and, for RD and RE, its command letters,\n"
                      "an RE reply long enough for its width (command); the\n"
                      "same with RE replies of exactly the value's length\n"
                      "(exact: for instruments that answer with the value\n"
                      "alone); of its device (device); or any (off). Other\n"
                      "frames are discarded and the read goes on within its\n"
                      "time-out (default ") +
              defaultName + ")")
      ->check(OneOf({"command", "exact", "device", "off"}))
      ->type_name("command|exact|device|off");
}

// Unlike the time-out, 0 is accepted here, because it turns settling off.
CLI::Option* AddSettleOption(CLI::App& command, int& settleMilliseconds) {
  return command
      .add_option_function<std::string>(
          "--settle",
          [&settleMilliseconds](const std::string& text) {
            settleMilliseconds = static_cast<int>(WholeNumberOf(text));
          },
          "after a read that timed out, drain the line until it has\n"
          "been quiet for the settle window before the next frame: at\n"
          "least this long (default " +
              std::to_string(DefaultSettleMilliseconds) +
              "), at first twice the time-out\n"
              "if that is longer, growing with the lateness seen up to ten\n"
              "time-outs (at least 2000); 0: no settling")
      ->check(WholeNumber(0, INT_MAX))
      ->type_name("MS");
}
