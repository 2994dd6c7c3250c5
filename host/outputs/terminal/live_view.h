// LiveView (--live): the run as a view redrawn in place on a terminal instead of
// scrolling lines; what it shows is laid out by LiveTable (live_table.h).
//
// While the run goes the view has the terminal's alternate screen (as a pager has) with
// the cursor hidden. It is redrawn after a port's cycle, at most 20 times a second (a run
// of fast cycles would send more than a terminal can show), and once more at the end.
// Finish gives the screen back and writes the last view onto the normal screen, where
// it stays, with the run's summary under it. Should pollhost end at once (a second Ctrl-C), the
// signal handler gives the screen back (RestoreScreenAtOnce in terminal_writer.h).
//
// Its state and its writing are guarded by TerminalMutex, as for every output on the
// terminal.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "host/base/failure_meaning.h"
#include "host/outputs/event_output.h"
#include "host/outputs/run_description.h"
#include "host/outputs/terminal/live_table.h"

struct TerminalSize {
  int Columns = 80;
  int Lines = 24;
};

// The size of the terminal on standard output; 80 x 24 when it tells none.
TerminalSize StandardOutputSize();

// Refuses the view (HostFailure, BadUse) where it cannot be shown: when standard output
// is no terminal (written to a file or a pipe, a redrawn screen would be noise), or is a
// console that does not draw terminal commands (before Windows 10; host_console.h).
void CheckLiveViewCanBeShown();

class LiveView : public EventOutput {
 public:
  // What the view reads from around it.
  struct Surroundings {
    std::function<double()> Now;  // seconds since the Unix epoch, as event times are
    std::function<TerminalSize()> Size;
    std::function<long long()> Exchanges;  // exchanges on every port so far
  };
  // `texts`: how failure texts are shown (failure_meaning.h).
  LiveView(std::ostream& out, const RunDescription& run, Surroundings surroundings,
           ShownTexts texts = ShownTexts::Both);
  ~LiveView() override;  // gives the screen back if Finish did not

  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  // Shown as the request's last failure text ("not served: ..."), not counted: the module
  // reported nothing.
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  void Interrupted(const EventRequest& request, double time) override;
  void CycleEnded(int port, int cycle, int result) override;
  // Kept, and written under the last view at the end.
  void Summary(const RunSummary& summary) override;
  void Finish() override;

 private:
  struct RateSample {
    double Time;
    long long Exchanges;
  };
  std::vector<std::string> CurrentLines(double now, TerminalSize size);  // REQUIRES: held
  void Draw(double now);                                                 // REQUIRES: held

  std::ostream& out_;
  Surroundings surroundings_;
  ShownTexts texts_;
  const int plannedCycles_;
  const double startTime_;
  LiveTable table_;            // guarded by TerminalMutex, as is all below
  std::map<int, int> cycles_;  // by port: its last finished cycle
  std::deque<RateSample> rateSamples_;
  double lastDraw_ = -1;  // never drawn yet
  bool holdingScreen_ = false;
  std::vector<std::string> summaryLines_;
};
