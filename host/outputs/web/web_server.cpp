#include "host/outputs/web/web_server.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "common/quoted_input.h"
#include "host/base/host_failure.h"
#include "host/base/number_text.h"
#include "host/base/time_text.h"
#include "host/outputs/web/web_assets.h"
#include "host/outputs/web/web_json.h"

namespace {

constexpr const char* SessionCookie = "asciidrv_session";
// Live pages connected at once; each holds one of the server's threads while it stays.
constexpr int MostStreams = 8;
constexpr int ServerThreads = MostStreams + 8;
constexpr int DefaultPlotPoints = 800;
constexpr int MostPlotPoints = 10000;
constexpr double StreamQuietSeconds = 2;
constexpr auto StreamLeastGap = std::chrono::milliseconds(200);

const char ContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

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

const WebAsset* AssetNamed(const std::string& name) {
  for (const WebAsset& asset : WebAssets()) {
    if (name == asset.Name) return &asset;
  }
  return nullptr;
}

std::string Number(double value) {
  char text[32];
  return std::string(text, WriteShortest(text, value));
}

// A CSV field as RFC 4180 quotes it; a text a spreadsheet would take for a formula gets
// a ' in front, as the --csv output does.
std::string CsvField(const std::string& text) {
  std::string field = text;
  if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos)
    field = "'" + field;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A parameter that is a number; `fallback` when it is not given. BadRequest otherwise.
struct BadRequest {
  std::string Why;
};

double RealParameter(const httplib::Request& request, const char* name, double fallback) {
  if (!request.has_param(name)) return fallback;
  const std::string text = request.get_param_value(name);
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used == text.size() && std::isfinite(value)) return value;
  } catch (const std::exception&) {
  }
  throw BadRequest{std::string(name) + " is not a number"};
}

long long WholeParameter(const httplib::Request& request, const char* name, long long fallback) {
  const double value = RealParameter(request, name, static_cast<double>(fallback));
  if (value != std::floor(value) || value < -1e15 || value > 1e15)
    throw BadRequest{std::string(name) + " is not a whole number"};
  return static_cast<long long>(value);
}

}  // namespace

struct WebServer::Parts {
  WebSettings Settings;
  WebSources Sources;
  std::unique_ptr<httplib::Server> Server;
  std::string Session = NewSessionValue();
  std::thread Thread;
  std::atomic<bool> Stopping{false};
  std::atomic<int> Streams{0};
  int Port = 0;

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
  void RunsApi(const httplib::Request& request, httplib::Response& response) const;
  void Csv(const httplib::Request& request, httplib::Response& response) const;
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

void WebServer::Parts::Login(const httplib::Request& request, httplib::Response& response) const {
  const std::string given = request.has_param("token") ? request.get_param_value("token") : "";
  if (!Settings.Token || !SameSecret(given, *Settings.Token)) {
    ServeAsset("login.html", response);
    response.status = 401;
    return;
  }
  std::string cookie =
      std::string(SessionCookie) + "=" + Session + "; Path=/; HttpOnly; SameSite=Strict";
  if (!Settings.CertFile.empty()) cookie += "; Secure";
  response.set_header("Set-Cookie", cookie);
  response.set_redirect("/", 303);
}

void WebServer::Parts::Metrics(httplib::Response& response) const {
  MetricsInput input;
  if (Sources.Live) input.Live = Sources.Live->Snapshot(~std::uint64_t{0});
  if (Sources.Ports) input.Ports = Sources.Ports();
  if (Sources.Waits) input.Waits = Sources.Waits();
  input.Streams = Streams.load();
  response.set_content(MetricsText(input), "text/plain; version=0.0.4; charset=utf-8");
}

void WebServer::Parts::Events(httplib::Response& response) {
  if (Streams.fetch_add(1) >= MostStreams) {
    Streams.fetch_sub(1);
    response.status = 503;
    response.set_header("Retry-After", "5");
    response.set_content("too many live pages connected\n", "text/plain; charset=utf-8");
    return;
  }
  auto sent = std::make_shared<std::uint64_t>(0);
  auto first = std::make_shared<bool>(true);
  std::shared_ptr<LiveState> live = Sources.Live;
  response.set_header("X-Accel-Buffering", "no");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, live, sent, first](std::size_t, httplib::DataSink& sink) {
        if (!*first) {
          live->WaitForChange(*sent, StreamQuietSeconds);
          // At most a few events a second, however fast the values come.
          std::this_thread::sleep_for(StreamLeastGap);
        }
        *first = false;
        if (Stopping.load()) return false;
        const LiveSnapshot snapshot = live->Snapshot(*sent);
        *sent = snapshot.Version;
        const std::string event = "event: state\ndata: " + JsonText(LiveJson(snapshot)) + "\n\n";
        return sink.write(event.data(), event.size());
      },
      [this](bool) { Streams.fetch_sub(1); });
}

void WebServer::Parts::RunsApi(const httplib::Request& request, httplib::Response& response) const {
  StoredRuns& stored = *Sources.Stored;
  if (request.matches.size() < 2 || request.matches[1].str().empty()) {
    nlohmann::json runs = nlohmann::json::array();
    for (const StoredRun& run : stored.Runs()) runs.push_back(RunJson(run));
    response.set_content(JsonText({{"store", stored.Name()}, {"runs", std::move(runs)}}),
                         "application/json");
    return;
  }
  const long long id = std::stoll(request.matches[1].str());
  const std::optional<StoredRun> run = stored.Run(id);
  if (!run) {
    response.status = 404;
    response.set_content(JsonText({{"error", "no run " + std::to_string(id)}}), "application/json");
    return;
  }
  const std::string what = request.matches.size() > 2 ? request.matches[2].str() : "";
  if (what.empty()) {
    nlohmann::json channels = nlohmann::json::array();
    for (const OutputChannel& channel : stored.Channels(id))
      channels.push_back(ChannelJson(channel));
    nlohmann::json answer = RunJson(*run);
    answer["channels"] = std::move(channels);
    response.set_content(JsonText(answer), "application/json");
    return;
  }
  // what == "/series"
  if (!request.has_param("port") || !request.has_param("key"))
    throw BadRequest{"series needs port and key"};
  const int port = static_cast<int>(WholeParameter(request, "port", 0));
  const int key = static_cast<int>(WholeParameter(request, "key", 0));
  const double from = RealParameter(request, "from", run->FirstTime);
  const double to = RealParameter(request, "to", run->LastTime);
  long long points = WholeParameter(request, "points", DefaultPlotPoints);
  if (points < 2 || points > MostPlotPoints)
    throw BadRequest{"points must be from 2 to " + std::to_string(MostPlotPoints)};
  if (to < from) throw BadRequest{"to is before from"};
  nlohmann::json values = nlohmann::json::array();
  for (const StoredPoint& point :
       stored.Series(id, port, key, from, to, static_cast<int>(points / 2)))
    values.push_back({point.Time, point.Value});
  response.set_content(JsonText({{"run", id},
                                 {"port", port},
                                 {"key", key},
                                 {"from", from},
                                 {"to", to},
                                 {"points", std::move(values)}}),
                       "application/json");
}

void WebServer::Parts::Csv(const httplib::Request& request, httplib::Response& response) const {
  StoredRuns& stored = *Sources.Stored;
  const long long id = std::stoll(request.matches[1].str());
  const std::optional<StoredRun> run = stored.Run(id);
  if (!run) {
    response.status = 404;
    response.set_content("no run " + std::to_string(id) + "\n", "text/plain; charset=utf-8");
    return;
  }
  const double from = RealParameter(request, "from", run->FirstTime);
  const double to = RealParameter(request, "to", run->LastTime);
  std::map<std::pair<int, int>, std::string> names;
  for (const OutputChannel& channel : stored.Channels(id))
    names[{channel.Port, channel.Key}] = channel.Name;
  std::vector<std::pair<int, int>> chosen;
  const std::string list = request.has_param("channels") ? request.get_param_value("channels") : "";
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    const std::size_t colon = item.find(':');
    try {
      std::size_t usedPort = 0, usedKey = 0;
      const int port = std::stoi(item.substr(0, colon), &usedPort);
      const int key = std::stoi(item.substr(colon + 1), &usedKey);
      if (colon == std::string::npos || usedPort != colon || usedKey != item.size() - colon - 1)
        throw BadRequest{};
      chosen.push_back({port, key});
    } catch (const std::exception&) {
      throw BadRequest{"channels is a list of PORT:KEY"};
    } catch (const BadRequest&) {
      throw BadRequest{"channels is a list of PORT:KEY"};
    }
    start = end + 1;
  }
  if (chosen.empty()) {
    for (const auto& [channel, name] : names) chosen.push_back(channel);
  }
  std::string csv = "time_utc,time,port,key,name,value,failure\r\n";
  stored.Rows(id, chosen, from, to, [&](const StoredRow& row) {
    auto name = names.find({row.Port, row.Key});
    csv += IsoUtcTime(row.Time) + "," + Number(row.Time) + "," + std::to_string(row.Port) + "," +
           std::to_string(row.Key) + "," +
           CsvField(name == names.end() ? std::string() : name->second) + "," +
           (row.Value ? Number(*row.Value) : std::string()) + "," + CsvField(row.Failure) + "\r\n";
    return true;
  });
  response.set_header("Content-Disposition",
                      "attachment; filename=\"run-" + std::to_string(id) + ".csv\"");
  response.set_content(csv, "text/csv; charset=utf-8");
}

void WebServer::Parts::Install() {
  httplib::Server& server = *Server;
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
        if (request.path == "/login" || request.path == "/login.css" || Allowed(request))
          return httplib::Server::HandlerResponse::Unhandled;
        response.status = 401;
        if (Settings.Token) response.set_header("WWW-Authenticate", "Bearer realm=\"pollhost\"");
        const bool page = request.path == "/" || request.path == "/runs";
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
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        response.status = 500;
        std::string why = "the server failed";
        try {
          std::rethrow_exception(failure);
        } catch (const HostFailure& host) {
          why = host.what();
        } catch (...) {
        }
        response.set_content(JsonText({{"error", why}}), "application/json");
      });
  // Handlers that read the request's parameters answer 400 for bad ones.
  auto withParameters = [](auto handler) {
    return [handler](const httplib::Request& request, httplib::Response& response) {
      try {
        handler(request, response);
      } catch (const BadRequest& bad) {
        response.status = 400;
        response.set_content(JsonText({{"error", bad.Why}}), "application/json");
      }
    };
  };

  server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
    ServeAsset(Sources.Live ? "live.html" : "runs.html", response);
  });
  server.Get("/login", [this](const httplib::Request&, httplib::Response& response) {
    ServeAsset("login.html", response);
  });
  server.Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
    Login(request, response);
  });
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
    server.Get(R"(/api/runs(?:/([0-9]{1,15})(/series)?)?)",
               withParameters([this](const httplib::Request& request, httplib::Response& response) {
                 RunsApi(request, response);
               }));
    server.Get(R"(/api/runs/([0-9]{1,15})/csv)",
               withParameters([this](const httplib::Request& request, httplib::Response& response) {
                 Csv(request, response);
               }));
  }
}

std::unique_ptr<WebServer> WebServer::Start(const WebSettings& settings, WebSources sources,
                                            std::ostream& diagnostics) {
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
    if (!parts->Server->is_valid()) {
      throw HostFailure::HostFault("--http-cert " + InputName(settings.CertFile) + ", --http-key " +
                                   InputName(settings.KeyFile) +
                                   ": cannot read the certificate and its key");
    }
  } else {
    parts->Server = std::make_unique<httplib::Server>();
  }
  parts->Install();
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

WebServer::~WebServer() {
  parts_->Stopping = true;
  if (parts_->Sources.Live) parts_->Sources.Live->Wake();
  parts_->Server->stop();
  if (parts_->Thread.joinable()) parts_->Thread.join();
}

int WebServer::Port() const { return parts_->Port; }
