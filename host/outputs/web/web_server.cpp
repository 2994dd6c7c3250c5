/*
 * Runs the embedded HTTP or HTTPS server, which answers from the live state, the stored runs or
 * both. Start checks the settings and fills a Parts, Install sets the handlers before anything
 * listens, then the port is bound and a thread listens on it. A request passes Allowed, but for
 * the login paths, before its route runs. The handlers run on the library's pool threads and share
 * the Parts, where Stopping and Streams are atomic because they change while requests are served.
 * The destructor ends the event streams first, then the listener and its thread.
 */
#include "host/outputs/web/web_server.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "common/quoted_input.h"
#include "host/base/host_failure.h"
#include "host/outputs/web/stored_run_answers.h"
#include "host/outputs/web/web_assets.h"
#include "host/outputs/web/web_json.h"

namespace {

constexpr const char* SessionCookie = "asciidrv_session";
// Live pages connected at once; each holds one of the server's threads while it stays.
constexpr int MostStreams = 8;
// With all 8 streams taken, 8 of the 16 threads are left for the other requests.
constexpr int ServerThreads = MostStreams + 8;
constexpr double StreamQuietSeconds = 2;
constexpr auto StreamLeastGap = std::chrono::milliseconds(200);

// default-src 'none' refuses each kind of resource that has no directive of its own, so a page
// that begins to use fonts, say, needs a new directive here.
const char ContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// Chosen by the end of the name: "uPlot.iife.min.js" is JavaScript. The size is compared first,
// because the subtraction would wrap around for a name shorter than the suffix. Answers carry
// nosniff, so a browser refuses a script or style sent with the wrong type.
const char* ContentTypeOf(const std::string& name) {
  auto endsWith = [&](const char* end) {
    const std::string suffix(end);
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (endsWith(".js")) return "text/javascript; charset=utf-8";
  if (endsWith(".css")) return "text/css; charset=utf-8";
  if (endsWith(".html")) return "text/html; charset=utf-8";
  if (endsWith(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void Send(const WebAnswer& answer, httplib::Response& response) {
  response.status = answer.Status;
  for (const auto& [name, value] : answer.Headers) response.set_header(name, value);
  response.set_content(answer.Body, answer.ContentType);
}

// The name is only compared with those built in, never opened as a path. The pointer leads into
// the vector that WebAssets returns by reference; null means no such asset.
const WebAsset* AssetNamed(const std::string& name) {
  for (const WebAsset& asset : WebAssets()) {
    if (name == asset.Name) return &asset;
  }
  return nullptr;
}

}  // namespace

// The handlers capture the address of this object, so it must stay in place and outlive the
// serving thread; moving the unique_ptr that owns it does not move it.
struct WebServer::Parts {
  WebSettings Settings;
  WebSources Sources;
  std::unique_ptr<httplib::Server> Server;
  // Made once per server: each successful login hands out this same value, so sessions are not
  // told apart.
  std::string Session = NewSessionValue();
  std::thread Thread;
  std::atomic<bool> Stopping{false};
  std::atomic<int> Streams{0};
  int Port = 0;

  // Without a token the Host header decides: it must name loopback or the address listened on, so
  // a foreign name that resolves to this machine is refused. With a token, a bearer header is
  // judged first and alone: a wrong one is refused even beside a good cookie. The cookie is
  // compared with Session, not with the token.
  bool Allowed(const httplib::Request& request) const {
    if (!Settings.Token) {
      return IsLoopbackHost(HostOfHostHeader(request.get_header_value("Host"))) ||
             HostOfHostHeader(request.get_header_value("Host")) == Settings.Listen.Host;
    }
    if (const auto bearer = BearerToken(request.get_header_value("Authorization")))
      return SameSecret(*bearer, *Settings.Token);
    if (const auto cookie = CookieValue(request.get_header_value("Cookie"), SessionCookie))
      return SameSecret(*cookie, Session);
    return false;
  }

  void Install();
  void ServeAsset(const std::string& name, httplib::Response& response) const;
  void Login(const httplib::Request& request, httplib::Response& response) const;
  void Metrics(httplib::Response& response) const;
  void Events(httplib::Response& response);
};

void WebServer::Parts::ServeAsset(const std::string& name, httplib::Response& response) const {
  const WebAsset* asset = AssetNamed(name);
  if (asset == nullptr) {
    response.status = 404;
    response.set_content("not found\n", "text/plain; charset=utf-8");
    return;
  }
  response.set_content(asset->Content.data(), asset->Content.size(), ContentTypeOf(name));
}

// The test of Settings.Token comes first so that it is dereferenced only when set; without one,
// every login attempt gets the form back.
void WebServer::Parts::Login(const httplib::Request& request, httplib::Response& response) const {
  const std::string given = request.has_param("token") ? request.get_param_value("token") : "";
  if (!Settings.Token || !SameSecret(given, *Settings.Token)) {
    ServeAsset("login.html", response);
    // Set after ServeAsset, so that 401 stands whatever status that call left.
    response.status = 401;
    return;
  }
  // HttpOnly keeps the cookie from scripts, SameSite=Strict from requests that other sites start.
  // Secure is added only with TLS, since a browser would not send such a cookie back over plain
  // HTTP.
  std::string cookie =
      std::string(SessionCookie) + "=" + Session + "; Path=/; HttpOnly; SameSite=Strict";
  if (!Settings.CertFile.empty()) cookie += "; Secure";
  response.set_header("Set-Cookie", cookie);
  // 303 makes the browser fetch "/" with GET, so that reloading the page does not post the token
  // again.
  response.set_redirect("/", 303);
}

void WebServer::Parts::Metrics(httplib::Response& response) const {
  MetricsInput input;
  // The largest version there can be: nothing is newer, so the snapshot has no recent values to
  // bring along.
  if (Sources.Live) input.Live = Sources.Live->Snapshot(~std::uint64_t{0});
  if (Sources.Ports) input.Ports = Sources.Ports();
  if (Sources.Waits) input.Waits = Sources.Waits();
  if (Sources.Queues) input.Queues = Sources.Queues();
  input.Streams = Streams.load();
  response.set_content(MetricsText(input), "text/plain; version=0.0.4; charset=utf-8");
}

void WebServer::Parts::Events(httplib::Response& response) {
  // Counting and reading are one atomic step, so two pages arriving together cannot both take the
  // last place. fetch_add returns the count before it: the eighth stream sees 7 and stays, the
  // ninth sees 8, gives its place back and gets 503.
  if (Streams.fetch_add(1) >= MostStreams) {
    Streams.fetch_sub(1);
    response.status = 503;
    response.set_header("Retry-After", "5");
    response.set_content("too many live pages connected\n", "text/plain; charset=utf-8");
    return;
  }
  // The library calls the provider once per event, so what must last between calls, the version
  // last sent and whether this is the first call, lives on the heap, shared with the lambda.
  auto sent = std::make_shared<std::uint64_t>(0);
  auto first = std::make_shared<bool>(true);
  std::shared_ptr<LiveState> live = Sources.Live;
  // Asks a reverse proxy that knows this header not to hold events back in a buffer.
  response.set_header("X-Accel-Buffering", "no");
  // The last argument runs when the library lets go of the response, whether the stream ended well
  // or not, and gives the place back.
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, live, sent, first](std::size_t, httplib::DataSink& sink) {
        if (!*first) {
          live->WaitForChange(*sent, StreamQuietSeconds);
          // At most a few events a second, however fast the values come.
          std::this_thread::sleep_for(StreamLeastGap);
        }
        *first = false;
        // Read after the wait, because the destructor sets the flag and then wakes the waiters;
        // returning false ends the stream.
        if (Stopping.load()) return false;
        const LiveSnapshot snapshot = live->Snapshot(*sent);
        *sent = snapshot.Version;
        // The empty line ends an event, and a line break inside the data would split it; JsonText
        // writes none. A change that comes during the write is newer than *sent, so the next call
        // finds it.
        const std::string event = "event: state\ndata: " + JsonText(LiveJson(snapshot)) + "\n\n";
        return sink.write(event.data(), event.size());
      },
      [this](bool) { Streams.fetch_sub(1); });
}

// Must run before the port is bound, because the socket options are applied when the socket is
// made. Routes are registered only for the sources present: the others answer 404, and the live
// handlers can use Sources.Live without a test.
void WebServer::Parts::Install() {
  httplib::Server& server = *Server;
  // The library takes ownership of the pool and deletes it when listening ends.
  server.new_task_queue = [] { return new httplib::ThreadPool(ServerThreads); };
  server.set_payload_max_length(4096);  // only the login form sends a body
  // The library's default shares the port (SO_REUSEPORT): a second process would take
  // part of the requests, or a port in use would not be said. Only SO_REUSEADDR, so
  // that a restart finds its port free while old connections wait out TIME_WAIT.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // The form and its style must pass without a token, or the redirect to /login would lead
        // back to itself.
        if (request.path == "/login" || request.path == "/login.css" || Allowed(request))
          return httplib::Server::HandlerResponse::Unhandled;
        response.status = 401;
        if (Settings.Token) response.set_header("WWW-Authenticate", "Bearer realm=\"pollhost\"");
        const bool page = request.path == "/" || request.path == "/runs";
        // A browser opening a page is led to the form, set_redirect replacing the 401 by 303;
        // scripts and API clients keep the 401, so that they do not take the form for data.
        if (page && Settings.Token) {
          response.set_redirect("/login", 303);
        } else {
          response.set_content("401 the page needs its token\n", "text/plain; charset=utf-8");
        }
        return httplib::Server::HandlerResponse::Handled;
      });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy", ContentSecurityPolicy);
    response.set_header("X-Content-Type-Options", "nosniff");
    // Says frame-ancestors 'none' again for browsers that do not know that directive.
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        response.status = 500;
        std::string why = "the server failed";
        // Rethrown to learn its type: only a HostFailure's own text reaches the client, anything
        // else is answered with the general words.
        try {
          std::rethrow_exception(failure);
        } catch (const HostFailure& host) {
          why = host.what();
        } catch (...) {
        }
        response.set_content(JsonText({{"error", why}}), "application/json");
      });
  server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
    ServeAsset(Sources.Live ? "live.html" : "runs.html", response);
  });
  server.Get("/login", [this](const httplib::Request&, httplib::Response& response) {
    ServeAsset("login.html", response);
  });
  server.Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
    Login(request, response);
  });
  // Without a slash in the character class, the name is a single path segment. The HTML files do
  // not match and are served by their own routes only.
  server.Get(R"(/([A-Za-z0-9_.-]+\.(js|css)))",
             [this](const httplib::Request& request, httplib::Response& response) {
               ServeAsset(request.matches[1].str(), response);
             });
  if (Sources.Live) {
    server.Get("/api/channels", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(JsonText(LiveJson(Sources.Live->Snapshot())), "application/json");
    });
    server.Get("/api/events",
               [this](const httplib::Request&, httplib::Response& response) { Events(response); });
    server.Get("/metrics",
               [this](const httplib::Request&, httplib::Response& response) { Metrics(response); });
  }
  if (Sources.Stored) {
    server.Get("/runs", [this](const httplib::Request&, httplib::Response& response) {
      ServeAsset("runs.html", response);
    });
    StoredRuns* stored = Sources.Stored;
    server.Get("/api/runs", [stored](const httplib::Request&, httplib::Response& response) {
      Send(RunsAnswer(*stored), response);
    });
    // At most 15 digits always fit a long long, so std::stoll cannot throw here; a longer ID
    // matches no route and gets 404.
    server.Get(R"(/api/runs/([0-9]{1,15}))",
               [stored](const httplib::Request& request, httplib::Response& response) {
                 Send(RunAnswer(*stored, std::stoll(request.matches[1].str())), response);
               });
    server.Get(R"(/api/runs/([0-9]{1,15})/series)", [stored](const httplib::Request& request,
                                                             httplib::Response& response) {
      Send(SeriesAnswer(*stored, std::stoll(request.matches[1].str()), request.params), response);
    });
    server.Get(R"(/api/runs/([0-9]{1,15})/csv)", [stored](const httplib::Request& request,
                                                          httplib::Response& response) {
      Send(CsvAnswer(*stored, std::stoll(request.matches[1].str()), request.params), response);
    });
  }
}

// Bad settings, an unreadable certificate and a failed bind are all thrown before the thread
// starts: destroying a Parts whose thread is still joinable would end the process.
std::unique_ptr<WebServer> WebServer::Start(const WebSettings& settings, WebSources sources,
                                            std::ostream& diagnostics) {
  // An IPv6 address needs brackets before a port: "::1" is written "[::1]:8088".
  const std::string where = settings.Listen.Host.find(':') != std::string::npos
                                ? "[" + settings.Listen.Host + "]"
                                : settings.Listen.Host;
  const bool loopback = IsLoopbackHost(settings.Listen.Host);
  const bool tls = !settings.CertFile.empty();
  if (settings.CertFile.empty() != settings.KeyFile.empty())
    throw HostFailure::BadUse("--http-cert and --http-key go together");
  if (!loopback && !settings.Token) {
    throw HostFailure::BadUse("--http " + where +
                              " listens beyond loopback: set ASCIIDRV_HTTP_TOKEN to the token "
                              "its visitors must give");
  }
  // An address beyond loopback has a token by here, so what is left to ask is whether it may
  // travel without TLS.
  if (!loopback && !tls && !settings.AllowPlainToken) {
    throw HostFailure::BadUse("--http " + where +
                              " listens beyond loopback: the token would cross the network in "
                              "clear; give --http-cert and --http-key (or "
                              "--http-allow-plain-token)");
  }
  auto parts = std::make_unique<Parts>();
  parts->Settings = settings;
  parts->Sources = std::move(sources);
  if (tls) {
    parts->Server =
        std::make_unique<httplib::SSLServer>(settings.CertFile.c_str(), settings.KeyFile.c_str());
    // The constructor does not throw for files it cannot use; is_valid is what tells.
    if (!parts->Server->is_valid()) {
      throw HostFailure::HostFault("--http-cert " + InputName(settings.CertFile) + ", --http-key " +
                                   InputName(settings.KeyFile) +
                                   ": cannot read the certificate and its key");
    }
  } else {
    parts->Server = std::make_unique<httplib::Server>();
  }
  parts->Install();
  // For port 0 the system picks a free one. The library's -1 for a failure is turned into 0, so
  // that after both branches 0 means not bound.
  if (settings.Listen.Port == 0) {
    parts->Port = parts->Server->bind_to_any_port(settings.Listen.Host);
    if (parts->Port < 0) parts->Port = 0;
  } else if (parts->Server->bind_to_port(settings.Listen.Host, settings.Listen.Port)) {
    parts->Port = settings.Listen.Port;
  }
  if (parts->Port == 0) {
    throw HostFailure::HostFault("--http " + where + ":" + std::to_string(settings.Listen.Port) +
                                 ": cannot listen there (in use, or not an address of this "
                                 "machine)");
  }
  // The thread gets the server's own address, because `parts` is moved from below while the thread
  // runs.
  httplib::Server* server = parts->Server.get();
  parts->Thread = std::thread([server] { server->listen_after_bind(); });
  // Answering before Start returns, so that a stop that follows at once is not lost
  // (the library's stop acts only on a server that runs).
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::unique_ptr<WebServer> web(new WebServer(std::move(parts)));
  diagnostics << "pollhost: web page at " << (tls ? "https://" : "http://") << where << ":"
              << web->Port() << "/ ("
              << (settings.Token ? "the token of ASCIIDRV_HTTP_TOKEN required"
                                 : "loopback only, no token")
              << ")\n"
              << std::flush;
  return web;
}

WebServer::WebServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// The order matters. Stopping is set before Wake, so that a woken stream sees it and ends instead
// of waiting again. stop then makes listen_after_bind return, once the pool's threads are done,
// and the join waits for that; only afterwards may the Parts that the handlers use be destroyed.
WebServer::~WebServer() {
  parts_->Stopping = true;
  if (parts_->Sources.Live) parts_->Sources.Live->Wake();
  parts_->Server->stop();
  if (parts_->Thread.joinable()) parts_->Thread.join();
}

int WebServer::Port() const { return parts_->Port; }
