// The RFC 2217 negotiation against device servers of the test's own on a loopback port,
// each answering in its own (wrong) way; ser2net, the real one, is met in the network
// end-to-end tests.
#include "host/ports/rfc2217_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "host/testing/failure_of.h"

namespace {

using namespace telnet;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Accepts one connection and answers what it receives with `answer` (what it has received
// so far; the bytes to send, once), until the client closes.
class FakeServer {
 public:
  explicit FakeServer(std::function<std::string(const std::string&)> answer)
      : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  // Everything it received, once the client has closed (waits for that).
  const std::string& Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve() {
    const int connection = accept(listener_, nullptr, nullptr);
    char buffer[256];
    for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;) {
      received_.append(buffer, static_cast<std::size_t>(got));
      const std::string reply = answer_(received_);
      if (!reply.empty()) (void)!write(connection, reply.data(), reply.size());
    }
    close(connection);
  }
  std::function<std::string(const std::string&)> answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

SerialLineSettings At9600() { return SerialLineSettings{}; }

// The confirmation of each setting, with the baud rate the server says it uses.
std::string Confirmations(std::uint32_t baud) {
  return TelnetStream::Subnegotiation(
             44, Bytes({101, static_cast<int>(baud >> 24), static_cast<int>(baud >> 16 & 255),
                        static_cast<int>(baud >> 8 & 255), static_cast<int>(baud & 255)})) +
         TelnetStream::Subnegotiation(44, Bytes({102, 8})) +
         TelnetStream::Subnegotiation(44, Bytes({103, 1})) +
         TelnetStream::Subnegotiation(44, Bytes({104, 1})) +
         TelnetStream::Subnegotiation(44, Bytes({105, 1}));
}

// A server that takes the option up, then confirms the settings with `baud`.
std::function<std::string(const std::string&)> Confirming(std::uint32_t baud) {
  auto sent = std::make_shared<int>(0);
  return [baud, sent](const std::string& received) -> std::string {
    if (*sent == 0 && received.find(Bytes({Iac, Will, 44})) != std::string::npos) {
      *sent = 1;
      return Bytes({Iac, Do, 44, Iac, Do, 0, Iac, Will, 0, Iac, Will, 1});  // and offers ECHO
    }
    if (*sent == 1 && received.find(Bytes({Iac, Sb, 44, 5})) != std::string::npos) {
      *sent = 2;
      return Confirmations(baud);
    }
    return "";
  };
}

TEST(Rfc2217PortTest, SetsTheLineInTheRecommendedOrderAndEscapesData) {
  std::string received;
  {
    FakeServer server(Confirming(9600));
    {
      std::unique_ptr<Rfc2217Port> port =
          Rfc2217Port::Open("127.0.0.1", server.Port(), At9600(), 2000, -1);
      EXPECT_EQ(port->Confirmed(), "9600 baud, 8N1, flow none");
      port->Write(Bytes({'@', 255, '\r'}), 1000);
    }
    received = server.Received();
  }
  const std::string expected =
      Bytes({Iac, Will, 0, Iac, Do, 0, Iac, Will, 44}) +
      Bytes({Iac, Dont, 1}) +  // ECHO refused as soon as it was offered
      TelnetStream::Subnegotiation(44, Bytes({1, 0, 0, 0x25, 0x80})) +  // 9600
      TelnetStream::Subnegotiation(44, Bytes({2, 8})) +
      TelnetStream::Subnegotiation(44, Bytes({3, 1})) +  // no parity
      TelnetStream::Subnegotiation(44, Bytes({4, 1})) +  // 1 stop bit
      TelnetStream::Subnegotiation(44, Bytes({5, 1})) +  // no flow control
      Bytes({'@', Iac, Iac, '\r'});                      // binary: no NUL after CR
  EXPECT_EQ(received, expected);
}

TEST(Rfc2217PortTest, AServerThatRefusesOrSetsOtherwiseIsReported) {
  {
    FakeServer server([](const std::string& received) {
      return received.size() >= 9 ? Bytes({Iac, Dont, 44}) : std::string();
    });
    EXPECT_EQ(FailureOf([&] { Rfc2217Port::Open("127.0.0.1", server.Port(), At9600(), 2000, -1); }),
              "rfc2217://127.0.0.1:" + std::to_string(server.Port()) +
                  ": the device server refuses the COM port control option (RFC 2217): it "
                  "cannot set the line; use tcp:// for a raw port");
  }
  {
    FakeServer server(Confirming(4800));
    EXPECT_EQ(FailureOf([&] { Rfc2217Port::Open("127.0.0.1", server.Port(), At9600(), 2000, -1); }),
              "rfc2217://127.0.0.1:" + std::to_string(server.Port()) +
                  ": the device server set 4800 baud where 9600 baud was asked (RFC 2217)");
  }
  {
    // Takes the option up, then never confirms.
    FakeServer server([](const std::string& received) {
      return received.size() == 9 ? Bytes({Iac, Do, 44}) : std::string();
    });
    EXPECT_EQ(FailureOf([&] { Rfc2217Port::Open("127.0.0.1", server.Port(), At9600(), 100, -1); }),
              "rfc2217://127.0.0.1:" + std::to_string(server.Port()) +
                  ": the device server did not confirm the baud rate, the data bits, the parity, "
                  "the stop bits, the flow control within 100 ms (RFC 2217)");
  }
}

}  // namespace
