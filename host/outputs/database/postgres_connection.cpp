#include "host/outputs/database/postgres_connection.h"

#include <libpq-fe.h>

#include <cstring>
#include <vector>

#include "host/base/environment_secret.h"
#include "host/base/host_failure.h"

namespace {

constexpr char PasswordVariable[] = "PGPASSWORD";

const char PasswordRefused[] =
    "--db: the connection text holds a password; pollhost takes none from the command line, "
    "where every user of the machine can read it: give it in ~/.pgpass, a service file or "
    "PGPASSWORD";

// A URL's user part with a ':' (USER:PASSWORD@HOST).
bool UrlHoldsPassword(const std::string& text) {
  const std::size_t scheme = text.find("://");
  if (scheme == std::string::npos) return false;
  const std::size_t start = scheme + 3;
  const std::size_t end = text.find_first_of("/?", start);
  const std::string authority = text.substr(start, end == std::string::npos ? end : end - start);
  const std::size_t at = authority.rfind('@');
  return at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
}

// libpq's message of a connection text it cannot read quotes parts of the text, which
// may be a password typed where it does not belong: every quoted part is left out.
std::string WithoutQuotedParts(const std::string& message) {
  std::string scrubbed;
  bool quoted = false;
  for (char c : message) {
    if (c == '"') {
      if (!quoted) scrubbed += "\"...\"";
      quoted = !quoted;
    } else if (!quoted) {
      scrubbed += c;
    }
  }
  return scrubbed;
}

// libpq's message on one line: its line breaks and indents as single spaces.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (!space) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Scrubbed(std::string text, const char* password) {
  if (password == nullptr || *password == '\0') return text;
  const std::size_t length = std::strlen(password);
  for (std::size_t at = text.find(password); at != std::string::npos;
       at = text.find(password, at)) {
    text.replace(at, length, "********");
  }
  return text;
}

void IgnoreNotice(void*, const char*) {}

}  // namespace

PostgresTarget CheckPostgresTarget(const std::string& text) {
  if (UrlHoldsPassword(text)) throw HostFailure::BadUse(PasswordRefused);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (options == nullptr) {
    // An unknown keyword is named: it is what stands before an '=', not a value.
    const std::string message = error != nullptr ? error : "out of memory";
    std::string reason = OneLine(
        message.rfind("invalid connection option", 0) == 0 ? message : WithoutQuotedParts(message));
    PQfreemem(error);
    throw HostFailure::BadUse("--db: not a connection text libpq reads (" + reason +
                              "); a SQLite file of such a name is named ./NAME");
  }
  bool password = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) password = true;
  }
  PQconninfoFree(options);
  if (password) throw HostFailure::BadUse(PasswordRefused);
  return PostgresTarget{text, TakeSecretFromEnvironment(PasswordVariable)};
}

pg_conn* ConnectPostgres(const PostgresTarget& target, std::string* reason) {
  // Defaults first: the connection text given (dbname, expanded) overrides them; the
  // password and the encoding come after it and are pollhost's.
  std::vector<const char*> keywords = {"connect_timeout",
                                       "keepalives_idle",
                                       "keepalives_interval",
                                       "keepalives_count",
                                       "tcp_user_timeout",
                                       "fallback_application_name",
                                       "dbname"};
  std::vector<const char*> values = {
      "10", "10", "5", "3", "10000", "pollhost", target.Text.c_str()};
  if (target.Password) {
    keywords.push_back("password");
    values.push_back(target.Password->c_str());
  }
  keywords.push_back("client_encoding");
  values.push_back("UTF8");
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (connection == nullptr) {
    *reason = "out of memory";
    return nullptr;
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    *reason = PostgresReason(connection);
    PQfinish(connection);
    return nullptr;
  }
  PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
  return connection;
}

std::string PostgresReason(pg_conn* connection, const pg_result* result) {
  const char* message =
      result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection);
  std::string text = OneLine(message != nullptr ? message : "");
  if (text.empty()) text = "the server gave no reason";
  return Scrubbed(text, connection != nullptr ? PQpass(connection) : nullptr);
}

bool PostgresAway(pg_conn* connection, const pg_result* result) {
  if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) return true;
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state == nullptr) return false;
  const std::string code = state;
  // 08: connection exception; 57P01-57P03: shutting down, crashed, starting up; 53:
  // insufficient resources (disk full, too many connections); 40001 and 40P01: a
  // serialization failure or a deadlock, which a retry resolves.
  return code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03" ||
         code.rfind("53", 0) == 0 || code == "40001" || code == "40P01";
}
