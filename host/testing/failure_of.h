// Test support: what a call that should fail threw, as text, so that a test compares the
// message a person would read.
#pragma once

#include <string>

#include "host/base/host_failure.h"

// Marks a call that threw nothing.
constexpr char NoFailure[] = "(no failure)";

// The message of the HostFailure `call` throws, or NoFailure; its exit status into
// `status` when given.
template <class Call>
std::string FailureOf(Call call, ExitStatus* status = nullptr) {
  try {
    call();
  } catch (const HostFailure& failure) {
    if (status != nullptr) *status = failure.Status();
    return failure.what();
  }
  return NoFailure;
}
