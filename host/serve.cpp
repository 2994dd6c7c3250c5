// pollhost serve: the web page over the runs a --db file keeps, until a stop signal.
#include <iostream>

#include "host/base/run_control.h"
#include "host/run.h"
#include "host/stop_signals.h"
#if !defined(ASCIIDRV_NO_DATABASE)
#include "host/outputs/database/stored_run_database.h"
#endif

void RunServe(const RunOptions& options, const std::string& database) {
#if defined(ASCIIDRV_NO_DATABASE)
  (void)options;
  throw HostFailure::HostFault(database +
                               ": this pollhost is built without SQLite and serves no runs");
#else
  // The signals first, so that the server's threads are started with them held.
  RunControl control;
  StopSignals signals(control);
  const WebSettings settings = WebSettingsOf(options);
  std::unique_ptr<StoredRunDatabase> store = StoredRunDatabase::Open(database);
  WebSources sources;
  sources.Stored = store.get();
  std::unique_ptr<WebServer> server = WebServer::Start(settings, sources, std::cerr);
  while (!control.WaitForStop(60 * 1000)) {
  }
  server.reset();
  control.ThrowIfFailed();
#endif
}
