// A line put together on the stack and added to a text in few appends: the outputs
// write a line per delivered value, made of many short pieces (field names, numbers, a
// time), and appending each piece to a std::string on its own costs more than the
// piece. The pieces gather in a fixed buffer, which is appended to the text when it
// would overflow, on Flush and at the end of the buffer's life; a piece longer than the
// buffer goes to the text straight.
//
//     AppendBuffer line(&text);
//     line.Put("  value ").Number(WriteSevenDigits, value).Put('\n');
//
// The text must not be read or changed while the buffer holds pieces (Flush first).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "host/base/number_text.h"

class AppendBuffer {
 public:
  explicit AppendBuffer(std::string* out) : out_(out) {}
  ~AppendBuffer() { Flush(); }
  AppendBuffer(const AppendBuffer&) = delete;
  AppendBuffer& operator=(const AppendBuffer&) = delete;

  // A piece of text of a length known where it is written.
  template <std::size_t N>
  AppendBuffer& Put(const char (&literal)[N]) {
    return Put(std::string_view(literal, N - 1));
  }
  AppendBuffer& Put(std::string_view text) {
    if (text.size() > Room()) {
      Flush();
      if (text.size() > sizeof buffer_) {
        out_->append(text.data(), text.size());
        return *this;
      }
    }
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  AppendBuffer& Put(char c) {
    if (Room() == 0) Flush();
    *at_++ = c;
    return *this;
  }
  AppendBuffer& Integer(long long value) {
    return Write(NumberRoom, [value](char* at) { return WriteInteger(at, value); });
  }
  // `write` is one of number_text.h's writers of doubles.
  AppendBuffer& Number(char* (*write)(char*, double), double value) {
    return Write(NumberRoom, [write, value](char* at) { return write(at, value); });
  }
  // `write(at)` writes at most `most` characters from `at` and returns their end.
  // REQUIRES: `most` is at most the buffer's size (256).
  template <class Writer>
  AppendBuffer& Write(std::size_t most, Writer write) {
    if (most > Room()) Flush();
    at_ = write(at_);
    return *this;
  }

  void Flush() {
    if (at_ == buffer_) return;
    out_->append(buffer_, static_cast<std::size_t>(at_ - buffer_));
    at_ = buffer_;
  }

 private:
  std::size_t Room() const { return static_cast<std::size_t>(buffer_ + sizeof buffer_ - at_); }

  std::string* out_;
  char buffer_[256];
  char* at_ = buffer_;
};
