// Where tests keep the files they write for the code or the programs they run.
//
// Every test process has a scratch directory of its own, made on first use under the
// test's temporary directory (testing::TempDir()) with a name no other process holds, and
// removed with what is in it when the process ends. The same tests run at the same time in
// other configurations, other checkouts or by other users of the machine therefore never
// write, read or remove each other's files, as they did with names fixed in /tmp.
#pragma once

#include <string>

// A path in this process's scratch directory for a file (or directory, link, socket) of
// that name, led by the name of the test that runs (a test run by hand after another keeps
// apart from it). Nothing is created at that path.
std::string ScratchPath(const std::string& name);
