// A connection to the PostgreSQL database --db names (database_target.h), made with libpq.
//
// The password never comes from the command line, where every user of the machine can
// read it in the process list: a connection text that holds one (USER:PASSWORD@ in a URL,
// password= in either form) is refused. libpq takes it as ever from ~/.pgpass (or
// passfile=), a service file, or PGPASSWORD, which pollhost reads once and takes out of
// its environment (environment_secret.h) and hands to every connection itself. No message
// repeats a password: libpq's texts are scrubbed of the one the connection used, and the
// texts libpq quotes from a connection text it cannot read are left out.
//
// Every other setting is libpq's own (sslmode, sslrootcert, target_session_attrs,
// PGHOST and the other variables), with these defaults where the text sets none: a
// connection attempt gives up after 10 s (connect_timeout), and a server that stops
// answering is noticed within half a minute when idle (TCP keep-alives) and within 10 s
// while a batch is sent (tcp_user_timeout), not after the system's minutes or hours, so
// that a stopping run ends within its bound.
#pragma once

#include <optional>
#include <string>

struct pg_conn;
struct pg_result;

struct PostgresTarget {
  std::string Text;  // as given: holds no password, so messages name the database by it
  std::optional<std::string> Password;  // from PGPASSWORD
};

// Checks the text of --db (a PostgreSQL one) and takes PGPASSWORD (call it before other
// threads read the environment). HostFailure (BadUse) for a password in the text, and for
// a text libpq cannot read (a keyword it does not know: for a SQLite file of such a name,
// ./NAME).
PostgresTarget CheckPostgresTarget(const std::string& text);

// Connects, with UTF-8 as the client encoding and libpq's notices kept off standard
// error. Null, with the reason (scrubbed), when it cannot.
pg_conn* ConnectPostgres(const PostgresTarget& target, std::string* reason);

// libpq's error of the connection (or of `result` when given), on one line, without the
// password the connection used.
std::string PostgresReason(pg_conn* connection, const pg_result* result = nullptr);

// Whether a failed command failed because the server is out of reach for now: the
// connection is broken, or the server refused for a while (shutting down, starting up,
// too many connections, out of disk, a serialization conflict). Retried then, not fatal.
bool PostgresAway(pg_conn* connection, const pg_result* result);
