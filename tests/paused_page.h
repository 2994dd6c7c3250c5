// PausedPage: a page of memory whose first touch blocks the touching thread until the test
// lets it go, as a host's argument block would that the system has to page in.
//
// Tests use it to stop a module call at a known point: a DoFunction whose argument block
// lies in the page is held inside the module, holding DriverLock, while the test runs
// other exports. One implementation per platform: the kernel's userfaultfd on Linux
// (paused_page_posix.h), a page without access and a vectored exception handler on Windows
// (paused_page_windows.h). Where the system cannot do it, Usable() is false and the test
// skips. One PausedPage exists at a time.
//
//   PausedPage page;                       // nothing mapped in yet
//   std::thread t([&] { Call(page.Address()); });
//   ASSERT_TRUE(page.WaitUntilTouched());  // t is now blocked inside its read
//   ...                                    // t holds whatever it held at that point
//   page.Release(&contents, sizeof contents);  // the page gets these bytes; t goes on
#pragma once

#if defined(_WIN32)
#include "tests/paused_page_windows.h"
#else
#include "tests/paused_page_posix.h"
#endif
