// Test support: lines reported from another thread (the MQTT publisher's reports),
// collected so that a test can wait for the one it expects instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CollectedLines {
 public:
  // A function that adds a line; it must not outlive this object.
  std::function<void(const std::string&)> Collector() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> hold(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  // The first line that starts with `start`, once it has come; empty, with the test
  // failed, when none comes within 20 s.
  std::string WaitForLine(const std::string& start) {
    std::unique_lock<std::mutex> hold(mutex_);
    std::string found;
    auto arrived = [&] {
      for (const std::string& line : lines_) {
        if (line.rfind(start, 0) == 0) {
          found = line;
          return true;
        }
      }
      return false;
    };
    if (!changed_.wait_for(hold, std::chrono::seconds(20), arrived)) {
      ADD_FAILURE() << "no line starting with \"" << start << "\" in "
                    << testing::PrintToString(lines_);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // guarded by mutex_
};
