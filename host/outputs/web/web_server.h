// WebServer (--http, and `pollhost serve`): the embedded HTTP server (cpp-httplib), on
// threads of its own, read-only: nothing it answers writes to an instrument or a store.
//
//   GET /                     the live page (a run) or the stored runs' page (serve)
//   GET /runs                 the stored runs' page (serve)
//   GET /FILE                 the page's scripts and styles, uPlot with them
//   GET /api/channels         every channel now, with its recent values (web_json.h)
//   GET /api/events           the same as Server-Sent Events: a "state" event at once,
//                             then one per change (at most five a second), recent values
//                             only those new since the last event; one every two
//                             seconds when nothing changes, so that ages go on
//   GET /metrics              Prometheus' text format (metrics_text.h)
//   GET /api/runs             the stored runs, newest first
//   GET /api/runs/ID          one run and its channels
//   GET /api/runs/ID/series?port=P&key=K[&from=T][&to=T][&points=N]
//                             a channel's values, down-sampled to about N points (800)
//   GET /api/runs/ID/csv?channels=P:K,...[&from=T][&to=T]
//                             the range as CSV (time_utc,time,port,key,name,value,failure)
//   GET /login, POST /login   the login form, with a token (web_access.h)
//
// Every answer carries a strict Content-Security-Policy (scripts, styles and data from
// the page's own origin only, no inline script, no frames), X-Content-Type-Options:
// nosniff, Referrer-Policy: no-referrer and Cache-Control: no-store. Who may ask is
// web_access.h's rule.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/outputs/run_summary.h"
#include "host/outputs/stored_runs.h"
#include "host/outputs/web/live_state.h"
#include "host/outputs/web/metrics_text.h"
#include "host/outputs/web/web_access.h"

struct WebSettings {
  HttpListen Listen;
  std::optional<std::string> Token;  // ASCIIDRV_HTTP_TOKEN; none: loopback only
  std::string CertFile;              // --http-cert, --http-key: TLS; both or neither
  std::string KeyFile;
  bool AllowPlainToken = false;  // --http-allow-plain-token
};

// What the server shows; each part may be missing.
struct WebSources {
  std::shared_ptr<LiveState> Live;                  // a run's live state
  std::function<std::vector<PortFigures>()> Ports;  // the ports' counters now
  std::function<OutputWaits()> Waits;               // how often polling waited
  std::function<std::vector<SinkQueue>()> Queues;   // the sinks' queues now
  StoredRuns* Stored = nullptr;                     // serve's store; outlives the server
};

class WebServer {
 public:
  // Checks the settings, binds and starts answering; says where on `diagnostics` in one
  // line ("pollhost: web page at http://127.0.0.1:8088/ (loopback only)"). HostFailure:
  // BadUse for an address beyond loopback without a token, or without TLS unless
  // allowed, and for a certificate without its key; HostFault for an address that
  // cannot be bound and a certificate or key that cannot be read.
  static std::unique_ptr<WebServer> Start(const WebSettings& settings, WebSources sources,
                                          std::ostream& diagnostics);
  ~WebServer();  // stops answering, ends the event streams
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  int Port() const;  // the port bound (the free one for port 0)

  struct Parts;

 private:
  explicit WebServer(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};
