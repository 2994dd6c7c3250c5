// Text laid out in the columns of a terminal. A character of the CJK scripts (and the
// full-width forms) takes two columns, a combining mark none, any other one; a failure
// text or a channel name is measured by that rule, so that columns stay aligned beside
// Chinese text.
#pragma once

#include <string>

enum class ColumnAlign { Left, Right };

// The columns `utf8` takes, shown as FitToWidth shows it.
int DisplayWidth(const std::string& utf8);

// Exactly `width` columns: `utf8` cut to fit (its last column then "…") and padded with
// spaces on the side away from `align`. Control characters (the escape that would start
// a terminal command among them), bidi overrides and bytes that are not UTF-8 are shown
// escaped as TerminalSafeText does (common/terminal_text.h), so that no text can steer the
// terminal; the escapes count as the columns they take.
std::string FitToWidth(const std::string& utf8, int width, ColumnAlign align = ColumnAlign::Left);
