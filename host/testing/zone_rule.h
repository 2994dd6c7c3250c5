// Test support: the process's local zone set for one test, by a POSIX zone rule (so that
// no zone database is needed), and the previous one put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

// TZ for this process, the C library's zone read again; an empty rule removes TZ.
inline void SetZoneRule(const std::string& rule) {
#if defined(_WIN32)
  _putenv_s("TZ", rule.c_str());
  _tzset();
#else
  if (rule.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", rule.c_str(), 1);
  }
  tzset();
#endif
}

class ZoneTest : public testing::Test {
 protected:
  void TearDown() override { SetZoneRule(previous_.value_or("")); }
  void UseZone(const char* rule) {
    if (!saved_) {
      const char* now = getenv("TZ");
      if (now != nullptr) previous_ = std::string(now);
      saved_ = true;
    }
    SetZoneRule(rule);
  }

 private:
  bool saved_ = false;
  std::optional<std::string> previous_;
};
