// What the benchmark's own servers (bench_broker.h, bench_postgres.h) share: a free
// loopback port, and reading a server's log until it says it is ready.
#pragma once

#include <string>

// A loopback port the system chose free; closed again at once, for a server to take.
// std::runtime_error when there is none.
int FreeLoopbackPort();

// Reads the log on descriptor `log` until a line holds `text`; false at its end or after
// `limitSeconds` without output.
bool LogShows(int log, const std::string& text, int limitSeconds);
