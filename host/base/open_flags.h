// The flags that every file pollhost opens with open() takes on this platform, beside its
// access mode: on POSIX not inherited by programs started meanwhile (O_CLOEXEC); on
// Windows, whose C library would translate line ends, read and written as the bytes they
// are (O_BINARY), as on POSIX.
#pragma once

#include <fcntl.h>

#if defined(_WIN32)
constexpr int PlainFileFlags = O_BINARY;
#else
constexpr int PlainFileFlags = O_CLOEXEC;
#endif
