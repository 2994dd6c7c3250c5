// What the server answers about stored runs (pollhost serve), as plain records: each
// request's parameters in, an answer (status, type, body) out, so that the HTTP side only
// routes. The JSON is web_json.h's; the CSV is the --csv output's quoting (RFC 4180, a
// text a spreadsheet would take for a formula with a ' in front):
//
//   time_utc,time,port,key,name,value,failure
//   2027-01-04T05:47:22.673Z,1799041642.6731,1,6,3号表 常数,1234,
//
// Bad parameters answer 400 with {"error":"..."}, a run that is not there 404.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/outputs/stored_runs.h"

// A request's query parameters, a name as often as it was given.
using WebParameters = std::multimap<std::string, std::string>;

struct WebAnswer {
  int Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
};

constexpr int DefaultPlotPoints = 800;
constexpr int MostPlotPoints = 10000;

// GET /api/runs: {"store":NAME,"runs":[RUN,...]}, newest first.
WebAnswer RunsAnswer(StoredRuns& stored);
// GET /api/runs/ID: the run with its channels.
WebAnswer RunAnswer(StoredRuns& stored, long long id);
// GET /api/runs/ID/series?port=P&key=K[&from=T][&to=T][&points=N]
WebAnswer SeriesAnswer(StoredRuns& stored, long long id, const WebParameters& parameters);
// GET /api/runs/ID/csv?channels=P:K,...[&from=T][&to=T]: a download, run-ID.csv.
WebAnswer CsvAnswer(StoredRuns& stored, long long id, const WebParameters& parameters);
