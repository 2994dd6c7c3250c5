// Standard error lines as the journal wants them.
//
// systemd connects a service's standard error to the journal and says so in
// JOURNAL_STREAM ("DEVICE:INODE" of that stream). Then a line that begins with "<N>"
// is stored with syslog priority N: pollhost's errors (why it stopped) are <3>, its
// warnings (a sink that reconnects, a port that went away) <4>, what it reports as
// information (the frame trace, the sinks' tallies) <6>. Anywhere else lines stay as
// they are.
#pragma once

#include <string>

enum class LinePriority { Error = 3, Warning = 4, Information = 6 };

// Whether standard error is the stream JOURNAL_STREAM names; decided at the first call.
bool StandardErrorIsJournal();

// "<N>" for a line of `priority` to standard error when it is the journal, else "".
std::string JournalPrefix(LinePriority priority);
