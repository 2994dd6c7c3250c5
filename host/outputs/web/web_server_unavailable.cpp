// The web server of a build without cpp-httplib (the Windows one: Debian has no
// cpp-httplib for mingw-w64): --http is refused before polling, saying so.
#include "host/base/host_failure.h"
#include "host/outputs/web/web_server.h"

struct WebServer::Parts {};

std::unique_ptr<WebServer> WebServer::Start(const WebSettings& /*settings*/, WebSources /*sources*/,
                                            std::ostream& /*diagnostics*/) {
  throw HostFailure::HostFault("--http: this pollhost is built without the web server");
}

WebServer::WebServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
WebServer::~WebServer() = default;
int WebServer::Port() const { return 0; }
