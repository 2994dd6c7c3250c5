// Standard input, output and error that pollhost was started without.
//
// A descriptor closed at start is the lowest free one, so the next open() would take it:
// a serial line opened as descriptor 1 would receive the JSON lines, an archive opened as
// descriptor 2 the trace. Opening /dev/null on every closed one of them, before anything
// else is opened, keeps what is meant for a terminal out of lines and files; it is lost,
// as the person who closed the stream asked.
#pragma once

// False (with errno) when one was closed and /dev/null cannot be opened in its place.
bool OpenClosedStandardStreams();
