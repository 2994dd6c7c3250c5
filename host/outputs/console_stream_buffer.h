// ConsoleStreamBuffer: the stream buffer of std::cout or std::cerr while that stream is a
// Windows console (host_console.h). It keeps nothing back that it can write: every text
// it is given goes out at once, as the stream's own buffer did, converted from UTF-8 to
// UTF-16 and written with WriteConsoleW. A character cut between two writes (a stream
// writes a text in pieces when it likes) is held, at most its first three bytes, until
// the rest comes, so that it shows whole instead of as two replacement characters. Bytes
// that are not UTF-8 show as U+FFFD, one per undecodable byte.
//
// Several threads may write through one buffer: each write is whole under its own lock.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>

class ConsoleCalls;

// The UTF-16 of the longest start of `utf8` that ends with a whole character, taken out
// of `utf8`; what remains is the start of a character whose other bytes have not come (at
// most three bytes). Every byte that cannot be part of a character is taken (as U+FFFD).
std::wstring TakeWholeCharacters(std::string* utf8);

class ConsoleStreamBuffer : public std::streambuf {
 public:
  // Writes to the console `handle` through `calls`. REQUIRES: both outlive this.
  ConsoleStreamBuffer(ConsoleCalls& calls, void* handle);
  ~ConsoleStreamBuffer() override;  // writes a character still held, as U+FFFD

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  bool Put(const char* bytes, std::size_t count);  // false when the console failed

  ConsoleCalls& calls_;
  void* handle_;
  std::mutex mutex_;
  std::string held_;  // guarded by mutex_: the start of a character
};
