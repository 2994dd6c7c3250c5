// The system timer's resolution during a polling run. The module pauses with Sleep(1)
// after every exchange; on Windows a sleep lasts until a tick of the system timer, 15.6 ms
// apart unless a program asks for finer ones, so a run asks for 1 ms ticks
// (timeBeginPeriod) while it polls and gives them back at its end. Elsewhere a 1 ms sleep
// is one already, and this does nothing.
#pragma once

class FineTimer {
 public:
  FineTimer();
  ~FineTimer();
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;

 private:
  [[maybe_unused]] bool granted_ = false;  // Windows: timeEndPeriod is owed
};
