// Reading a file that a person names as input (pollhost's channel table, instrument-sim's
// config) without ever waiting for good.
//
// The file is opened with O_NONBLOCK, so that open() itself never waits (a FIFO that no
// program writes yet, a serial device waiting for its carrier), and then it must be what
// an input file can be: a regular file, or a pipe (a FIFO, or a shell's <(...) seen as
// /dev/fd/N), read until its writer closes it. Anything else is refused, saying what it
// is: a directory, a device (/dev/zero, a terminal) or a socket. The text is read within
// the limits of common/bounded_text.h: a file past LargestInputFile is refused, and one
// whose line is past LongestInputLine ends inside that line, for the parser to refuse by
// its number. While a pipe is waited for, `stopDescriptor` (readable once a stop was
// requested; -1: none) is watched beside it, so that a stop ends the wait at once.
//
// On Windows the file is opened and read as it is, and must be a regular file or a pipe;
// nothing there waits in the open.
#pragma once

#include <string>

enum class InputRead {
  Read,     // `text` holds the whole file
  Refused,  // `problem` says why, without the path ("is a directory, not a file to read")
  Stopped,  // a stop was requested while a pipe was waited for
};

InputRead ReadInputFile(const std::string& path, int stopDescriptor, std::string* text,
                        std::string* problem);

// What a program says when a stop ended the wait for `path`'s writer: "PATH: stopped while
// waiting for the pipe's writer, nothing read", the path shown as InputName shows it.
std::string StoppedReadingText(const std::string& path);
