// Where the MQTT output publishes: the broker and the topic prefix of an `--mqtt URL`.
//
//     mqtt://[USER@]HOST[:PORT][/PREFIX]     MQTT over TCP, port 1883 by default
//     mqtts://[USER@]HOST[:PORT][/PREFIX]    MQTT over TLS, port 8883 by default
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]), checked as
// url_host.h says (at most 253 characters, the longest DNS name); PREFIX defaults to
// "asciidrv". USER may carry %XX escapes (an '@' or ':' in a user name). Over TLS the broker's
// certificate must be signed by a trusted authority (the system's, or those of --mqtt-cafile) and
// name HOST. The password never comes from the command line, where every user of the machine can
// read it in the process list: it is taken from the environment variable
// ASCIIDRV_MQTT_PASSWORD (see environment_secret.h), and a URL that holds one
// (USER:PASSWORD@) is refused. Over mqtt:// to a broker that is not this machine's
// loopback a password would cross the network unencrypted: refused unless
// --mqtt-allow-plain-password. PREFIX is one or more topic levels: no empty level, no
// wildcard (+ #), not starting with '$' (the broker's own topics), no '@' (what a
// password typed into the URL leaves there). No message repeats a part of the URL, and
// what is recorded of the command line has the URL's user taken out (WithoutUrlUserinfo).
#pragma once

#include <optional>
#include <string>

class RunControl;

constexpr int DefaultMqttPort = 1883;
constexpr int DefaultMqttTlsPort = 8883;
constexpr char DefaultMqttPrefix[] = "asciidrv";
constexpr char MqttPasswordVariable[] = "ASCIIDRV_MQTT_PASSWORD";
// Messages held for the broker by default (--mqtt-queue).
constexpr int DefaultMqttQueueLimit = 10000;
// How long the end of a run waits by default for the broker to take what is held
// (--mqtt-wait).
constexpr int DefaultMqttWaitMilliseconds = 5000;

struct MqttTarget {
  bool Tls = false;  // mqtts://
  std::string Host;  // as given, without the brackets of an IPv6 address
  int Port = DefaultMqttPort;
  std::string User;  // empty: connect without a user name
  std::string Prefix = DefaultMqttPrefix;
};

// What the command line says of the MQTT output.
struct MqttSettings {
  MqttTarget Target;
  bool Retain = false;                     // --mqtt-retain: brokers keep each key's last value
  int QueueLimit = DefaultMqttQueueLimit;  // --mqtt-queue N
  int WaitMilliseconds = DefaultMqttWaitMilliseconds;  // --mqtt-wait MS
  std::string CaFile;  // --mqtt-cafile FILE: the authorities to trust; empty: the system's
  // --mqtt-allow-plain-password: a password may go over mqtt:// to another machine.
  bool AllowPlainPassword = false;
  bool Batch = false;  // --mqtt-batch: one message per finished cycle of a port
  // The run's stop requests: one that comes while the end-of-run wait is on cuts it
  // short. None: the wait ends only at --mqtt-wait.
  const RunControl* Control = nullptr;
};

// Reads an --mqtt URL. HostFailure (BadUse) naming what is wrong; the message never
// repeats a URL that holds a password.
MqttTarget ParseMqttUrl(const std::string& url);

// "HOST:PORT" ("[::1]:1883"), as messages name the broker.
std::string MqttBrokerText(const MqttTarget& target);

// Whether a password for `target` would cross a network unencrypted: over mqtt:// to a
// host that is not this machine's loopback (url_host.h).
bool MqttPasswordTravelsInTheClear(const MqttTarget& target);

// `text` with the user part of a URL in it taken out ("--mqtt=mqtt://poller@plant/x"
// gives "--mqtt=mqtt://plant/x"); other text as it is.
std::string WithoutUrlUserinfo(const std::string& text);

// The password, taken from ASCIIDRV_MQTT_PASSWORD if it is set and not empty
// (TakeSecretFromEnvironment: read once, removed from the environment, the process not
// dumpable from then on). HostFailure (BadUse) when there is one but the target names no
// user (MQTT sends a password only with a user name), and when it would cross the
// network unencrypted without --mqtt-allow-plain-password.
std::optional<std::string> TakeMqttPassword(const MqttSettings& settings);
