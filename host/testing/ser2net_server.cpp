#include "host/testing/ser2net_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/testing/end_to_end_support.h"

namespace {

// How often a port is tried before ser2net counts as not started, and the wait between
// two tries: a bound, not a pause to wait out.
constexpr int ProbeTries = 500;
constexpr int ProbeRetryMilliseconds = 10;

bool TakesConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// ser2net's YAML: no delay gathering characters (a reply leaves as it comes), a new
// connection takes the line from an old one that the far end has not closed yet.
std::string Configuration(const std::vector<Ser2netConnection>& connections) {
  std::string yaml;
  int number = 0;
  for (const Ser2netConnection& connection : connections) {
    yaml += "connection: &line" + std::to_string(++number) + "\n";
    yaml += std::string("  accepter: ") + (connection.Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") +
            "127.0.0.1," + std::to_string(connection.Port) + "\n";
    yaml += "  connector: serialdev," + connection.Device + ",9600n81,local\n";
    yaml += "  options:\n    kickolduser: true\n    chardelay: false\n";
  }
  return yaml;
}

}  // namespace

Ser2net::Ser2net(std::vector<Ser2netConnection> connections)
    : connections_(std::move(connections)) {}

Ser2net::~Ser2net() {
  if (program_) Stop();
}

bool Ser2net::Start() {
  const std::string config = WriteScratchFile("ser2net.yaml", Configuration(connections_));
  program_ = std::make_unique<RunningProgram>(
      std::vector<std::string>{SER2NET_PATH, "-n", "-u", "-c", config, "-P", config + ".pid"});
  if (!program_->Started()) {
    ADD_FAILURE() << "ser2net did not start";
    return false;
  }
  for (const Ser2netConnection& connection : connections_) {
    int tries = 0;
    while (!TakesConnections(connection.Port) && ++tries < ProbeTries) {
      poll(nullptr, 0, ProbeRetryMilliseconds);
    }
    if (tries == ProbeTries) {
      ADD_FAILURE() << "ser2net does not listen on port " << connection.Port;
      return false;
    }
  }
  return true;
}

void Ser2net::Stop() {
  program_->Stop();
  program_.reset();
}
