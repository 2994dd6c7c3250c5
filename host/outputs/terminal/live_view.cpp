/*
 * Redraws the run's state in place on a terminal. Event handlers put data and failures into the
 * table without writing anything; only CycleEnded, when enough time has passed, and Finish bring
 * them to the screen. Draw takes the alternate screen the first time it runs, and Finish, or else
 * the destructor, gives it back. Both the redrawn frames and the final plain text come from
 * CurrentLines, which also keeps the samples behind the exchange rate.
 */
#include "host/outputs/terminal/live_view.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <mutex>

#include "host/base/host_failure.h"
#include "host/outputs/host_console.h"
#include "host/outputs/terminal/readable_output.h"
#include "host/outputs/terminal_writer.h"

namespace {

constexpr double LeastSecondsBetweenDraws = 0.05;
// The exchange rate is taken over about this much of the run's recent past.
constexpr double RateWindowSeconds = 2.0;

// ESC [ H: to the top left corner; ESC [ K: the rest of the line cleared; ESC [ J: the
// rest of the screen cleared.
const char ToTopLeft[] = "\x1b[H";
// Lines arrive without trailing blanks, so the end of a longer line from the frame before would
// otherwise stay visible.
const char ClearRestOfLine[] = "\x1b[K";
// Removes what is left below when a frame has fewer lines than the one before.
const char ClearRestOfScreen[] = "\x1b[J";

}  // namespace

TerminalSize StandardOutputSize() {
  TerminalSize size;
#if defined(_WIN32)
  // The console window's visible part, not its whole scroll-back buffer.
  CONSOLE_SCREEN_BUFFER_INFO console{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console)) {
    // The window's edges are both inclusive, hence the + 1: columns 0 to 79 are 80.
    const int columns = console.srWindow.Right - console.srWindow.Left + 1;
    const int lines = console.srWindow.Bottom - console.srWindow.Top + 1;
    if (columns > 0 && lines > 0) {
      size.Columns = columns;
      size.Lines = lines;
    }
  }
#else
  winsize window{};
  // The call can succeed and still report 0 for a size that is not known; the defaults are then
  // kept, both of them.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    size.Columns = window.ws_col;
    size.Lines = window.ws_row;
  }
#endif
  return size;
}

void CheckLiveViewCanBeShown() {
  if (!IsTerminal(StandardStream::Output)) {
    throw HostFailure::BadUse(
        "--live needs a terminal on standard output; for a file or a pipe leave it out (or use "
        "--json)");
  }
  if (!DrawsTerminalCommands(StandardStream::Output)) {
    throw HostFailure::BadUse(
        "--live needs a console that draws terminal commands (virtual-terminal processing, "
        "Windows 10 and later); on this one leave it out (or use --json)");
  }
}

LiveView::LiveView(std::ostream& out, const RunDescription& run, Surroundings surroundings,
                   ShownTexts texts)
    : out_(out),
      surroundings_(std::move(surroundings)),
      texts_(texts),
      plannedCycles_(run.Cycles),
      startTime_(run.StartTime),
      table_(run.Channels) {
  // A first sample at the start of the run, with no exchanges, gives the first frame something to
  // measure from. It also means rateSamples_ is never empty, which CurrentLines relies on when it
  // calls front().
  rateSamples_.push_back({startTime_, 0});
}

LiveView::~LiveView() {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  // False when nothing was ever drawn or when Finish has already given the screen back, so the
  // commands are not sent twice.
  if (!holdingScreen_) return;
  out_ << GiveScreenBackCommands << std::flush;
  ScreenHeld(false);
}

namespace {

// A request that is not Known has no usable key; its texts then go to the port's own row.
std::optional<int> KeyOf(const EventRequest& request) {
  if (!request.Known) return std::nullopt;
  return request.Key;
}

}  // namespace

void LiveView::Data(const EventRequest& request, const DeliveredData& data) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  for (const DeliveredValue& value : data.Values)
    table_.Value(request.Port, data.ChannelKey, data.Time, value.Value);
}

void LiveView::Failure(const EventRequest& request, double, const FailureText& text) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  table_.Failure(request.Port, KeyOf(request), ShownReport(text.Utf8(), texts_));
}

void LiveView::Unserved(const EventRequest& request, double, const std::string& reason) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  table_.Note(request.Port, KeyOf(request), "not served: " + reason);
}

void LiveView::Interrupted(const EventRequest& request, double) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  table_.Note(request.Port, KeyOf(request), InterruptedReason);
}

// Turned into text at once and only kept, so it has to arrive before Finish to be shown.
void LiveView::Summary(const RunSummary& summary) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  summaryLines_ = ReadableSummaryLines(summary, texts_);
}

void LiveView::CycleEnded(int port, int cycle, int result) {
  if (result == 0) return;  // the driver was busy: the cycle is not over
  std::lock_guard<std::mutex> hold(TerminalMutex());
  int& last = cycles_[port];
  // The maximum keeps a port's count from going back; a new port starts at 0.
  last = std::max(last, cycle);
  double now = surroundings_.Now();
  // A frame that comes too soon is dropped, not put off: its changes show at the next cycle end
  // that is late enough, or in Finish.
  if (lastDraw_ < 0 || now - lastDraw_ >= LeastSecondsBetweenDraws) Draw(now);
}

void LiveView::Finish() {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  double now = surroundings_.Now();
  std::string text;
  // Without a frame drawn there is no screen to give back, and only the plain lines are written.
  // Otherwise one more Draw shows the latest state before the same lines go to the normal screen.
  if (holdingScreen_) {
    Draw(now);
    text = GiveScreenBackCommands;
    holdingScreen_ = false;
    ScreenHeld(false);
  }
  for (const std::string& line : CurrentLines(now, surroundings_.Size())) text += line + "\n";
  for (const std::string& line : summaryLines_) text += line + "\n";
  WriteAndFlush(out_, text);
}

std::vector<std::string> LiveView::CurrentLines(double now, TerminalSize size) {
  long long exchanges = surroundings_.Exchanges();
  // Drops the front sample while the one after it is old enough to serve, so the front is the
  // youngest sample at least the window's length old, or the earliest there is. With a draw every
  // second, at 1010 the front is the sample of 1008.
  while (rateSamples_.size() > 1 && now - rateSamples_[1].Time >= RateWindowSeconds)
    rateSamples_.pop_front();
  const RateSample& oldest = rateSamples_.front();
  LiveHeader header;
  for (const auto& [port, cycle] : cycles_) header.Cycle = std::max(header.Cycle, cycle);
  header.PlannedCycles = plannedCycles_;
  header.ElapsedSeconds = now - startTime_;
  // A frame at the very start time has no time span to divide by, and its rate stays 0.
  if (now > oldest.Time)
    header.ExchangesPerSecond =
        static_cast<double>(exchanges - oldest.Exchanges) / (now - oldest.Time);
  rateSamples_.push_back({now, exchanges});
  return table_.Lines(header, now, size.Columns, size.Lines);
}

void LiveView::Draw(double now) {
  std::string frame;
  if (!holdingScreen_) {
    frame = TakeScreenCommands;
    // Both marks are set before the commands are written, so if the write throws, the destructor
    // still gives the screen back.
    holdingScreen_ = true;
    ScreenHeld(true);
  }
  frame += ToTopLeft;
  std::vector<std::string> lines = CurrentLines(now, surroundings_.Size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // No line break after the last line: on the screen's bottom line it would scroll.
    frame += lines[i] + ClearRestOfLine + (i + 1 < lines.size() ? "\r\n" : "");
  }
  frame += ClearRestOfScreen;
  WriteAndFlush(out_, frame);
  lastDraw_ = now;
}
