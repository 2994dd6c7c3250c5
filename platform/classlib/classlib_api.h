// Marks what the class library shares with its users. The library is one shared object
// per process; its classes and functions are visible to the module and to every host,
// while the module itself is built with hidden visibility.
#pragma once

#define CLASSLIB_API __attribute__((visibility("default")))
