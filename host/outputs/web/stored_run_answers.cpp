/*
 * Builds the answers about stored runs from what a StoredRuns returns. Handlers that take an id
 * look the run up first, so an unknown run gives 404 even when the parameters are bad as well. The
 * series and CSV handlers then read their parameters through helpers that throw BadParameter, and
 * Answering turns that into a 400. Nothing is kept between calls.
 */
#include "host/outputs/web/stored_run_answers.h"

#include <cmath>
#include <optional>

#include "host/base/number_text.h"
#include "host/base/time_text.h"
#include "host/outputs/csv_output.h"
#include "host/outputs/web/web_json.h"

namespace {

// A parameter that does not mean what it must; answered 400 with its reason.
struct BadParameter {
  // Sent to the client as the "error" text, so it should name the parameter.
  std::string Why;
};

std::string Number(double value) {
  char text[32];
  return std::string(text, WriteShortest(text, value));
}

// Tells a parameter that is missing (nullopt) from one given without a value (an empty string).
// When a name was given more than once, a single one of its values is used.
std::optional<std::string> Parameter(const WebParameters& parameters, const char* name) {
  auto found = parameters.find(name);
  if (found == parameters.end()) return std::nullopt;
  return found->second;
}

// A finite number; `fallback` when the parameter is not given.
double RealParameter(const WebParameters& parameters, const char* name, double fallback) {
  const std::optional<std::string> text = Parameter(parameters, name);
  if (!text) return fallback;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" leaves end short of the text's
  // end. An empty text would pass that comparison and needs its own check. "inf", "nan" and
  // "1e999" are read to the end, and isfinite refuses them.
  if (text->empty() || end != text->c_str() + text->size() || !std::isfinite(value))
    throw BadParameter{std::string(name) + " is not a number"};
  return value;
}

// Reads the number as a double, so "1e3" is taken as 1000 while "2.5" is refused. Up to 1e15 a
// double holds whole numbers exactly, and the cast to long long stays in range.
long long WholeParameter(const WebParameters& parameters, const char* name, long long fallback) {
  const double value = RealParameter(parameters, name, static_cast<double>(fallback));
  if (value != std::floor(value) || std::fabs(value) > 1e15)
    throw BadParameter{std::string(name) + " is not a whole number"};
  return static_cast<long long>(value);
}

// "1:6,1:9" as (port, key) pairs; none for an empty list.
std::vector<std::pair<int, int>> ChannelList(const std::string& list) {
  std::vector<std::pair<int, int>> channels;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    // The last item has no comma after it and ends with the list. A comma at the very end is
    // accepted, because the loop stops there; an empty item before another one is refused.
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    const std::size_t colon = item.find(':');
    // Wants exactly one colon with digits on both sides, so signs and spaces are refused. "1:6"
    // has its colon at 1 and gives port 1 and key 6.
    const bool digits = colon != std::string::npos && colon > 0 && colon + 1 < item.size() &&
                        item.size() <= 21 &&
                        item.find_first_not_of("0123456789:") == std::string::npos &&
                        item.find(':', colon + 1) == std::string::npos;
    if (!digits) throw BadParameter{"channels is a list of PORT:KEY"};
    channels.push_back({std::stoi(item.substr(0, colon)), std::stoi(item.substr(colon + 1))});
    start = end + 1;
  }
  return channels;
}

// The content type stays at WebAnswer's default, which is JSON.
WebAnswer JsonAnswer(const nlohmann::json& body, int status = 200) {
  WebAnswer answer;
  answer.Status = status;
  answer.Body = JsonText(body);
  return answer;
}

WebAnswer NoRun(long long id) {
  return JsonAnswer({{"error", "no run " + std::to_string(id)}}, 404);
}

// Runs a handler's body and catches BadParameter alone; other exceptions go on to the caller.
template <class Answer>
WebAnswer Answering(Answer answer) {
  try {
    return answer();
  } catch (const BadParameter& bad) {
    return JsonAnswer({{"error", bad.Why}}, 400);
  }
}

}  // namespace

// The runs keep the order in which the store returns them.
WebAnswer RunsAnswer(StoredRuns& stored) {
  nlohmann::json runs = nlohmann::json::array();
  for (const StoredRun& run : stored.Runs()) runs.push_back(RunJson(run));
  return JsonAnswer({{"store", stored.Name()}, {"runs", std::move(runs)}});
}

// Takes no query parameters, so it needs no Answering around it. The channels are added to the
// run's own JSON object.
WebAnswer RunAnswer(StoredRuns& stored, long long id) {
  const std::optional<StoredRun> run = stored.Run(id);
  if (!run) return NoRun(id);
  nlohmann::json channels = nlohmann::json::array();
  for (const OutputChannel& channel : stored.Channels(id)) channels.push_back(ChannelJson(channel));
  nlohmann::json body = RunJson(*run);
  body["channels"] = std::move(channels);
  return JsonAnswer(body);
}

WebAnswer SeriesAnswer(StoredRuns& stored, long long id, const WebParameters& parameters) {
  return Answering([&] {
    const std::optional<StoredRun> run = stored.Run(id);
    if (!run) return NoRun(id);
    // Checked before the numbers are read, because the fallback of 0 would otherwise stand in for
    // a missing port or key.
    if (!Parameter(parameters, "port") || !Parameter(parameters, "key"))
      throw BadParameter{"series needs port and key"};
    const int port = static_cast<int>(WholeParameter(parameters, "port", 0));
    const int key = static_cast<int>(WholeParameter(parameters, "key", 0));
    // Without from and to the range is the whole run.
    const double from = RealParameter(parameters, "from", run->FirstTime);
    const double to = RealParameter(parameters, "to", run->LastTime);
    const long long points = WholeParameter(parameters, "points", DefaultPlotPoints);
    // One point would make points / 2 zero buckets, hence the lower limit of 2.
    if (points < 2 || points > MostPlotPoints)
      throw BadParameter{"points must be from 2 to " + std::to_string(MostPlotPoints)};
    if (to < from) throw BadParameter{"to is before from"};
    // The default of 800 points asks for 400 buckets. An odd number rounds down, so 801 gives 400
    // as well and two values from each bucket stay within the number asked for.
    nlohmann::json values = nlohmann::json::array();
    // Each bucket gives its least and its greatest value: half as many buckets.
    for (const StoredPoint& point :
         stored.Series(id, port, key, from, to, static_cast<int>(points / 2)))
      values.push_back({point.Time, point.Value});
    return JsonAnswer({{"run", id},
                       {"port", port},
                       {"key", key},
                       {"from", from},
                       {"to", to},
                       {"points", std::move(values)}});
  });
}

WebAnswer CsvAnswer(StoredRuns& stored, long long id, const WebParameters& parameters) {
  return Answering([&] {
    const std::optional<StoredRun> run = stored.Run(id);
    if (!run) return NoRun(id);
    const double from = RealParameter(parameters, "from", run->FirstTime);
    const double to = RealParameter(parameters, "to", run->LastTime);
    // Serves twice: it gives the name for each row, and its keys are the channels to write when
    // the request chooses none.
    std::map<std::pair<int, int>, std::string> names;
    for (const OutputChannel& channel : stored.Channels(id))
      names[{channel.Port, channel.Key}] = channel.Name;
    std::vector<std::pair<int, int>> chosen =
        ChannelList(Parameter(parameters, "channels").value_or(""));
    // A missing and an empty channels parameter both mean all channels of the run, in the map's
    // order: by port, then by key.
    if (chosen.empty()) {
      for (const auto& [channel, name] : names) chosen.push_back(channel);
    }
    WebAnswer answer;
    answer.ContentType = "text/csv; charset=utf-8";
    // Makes a browser save the answer under this name instead of showing it.
    answer.Headers.push_back(
        {"Content-Disposition", "attachment; filename=\"run-" + std::to_string(id) + ".csv\""});
    answer.Body = CsvRow({"time_utc", "time", "port", "key", "name", "value", "failure"});
    // Rows are appended as the store hands them over, so the whole CSV is held in memory before
    // the answer goes out.
    stored.Rows(id, chosen, from, to, [&](const StoredRow& row) {
      // A chosen channel that the run's table does not have keeps its rows, with an empty name.
      auto name = names.find({row.Port, row.Key});
      answer.Body +=
          CsvRow({IsoUtcTime(row.Time), Number(row.Time), std::to_string(row.Port),
                  std::to_string(row.Key), SpreadsheetText(name == names.end() ? "" : name->second),
                  row.Value ? Number(*row.Value) : "", SpreadsheetText(row.Failure)});
      return true;
    });
    return answer;
  });
}
