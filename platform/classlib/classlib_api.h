/* Marks what the class library shares with its users. The library is one shared object
   per process; its classes and functions are visible to the module and to every host,
   while the module itself is built with hidden visibility.
   C hosts include it too (through host_c_api.h), hence C comments only.

   On Windows the DLL exports what is marked dllexport while it is built. Its users import
   without dllimport: dllimport data has no constant address, so the module's class records,
   which name their bases (CObject's record among them), would become dynamically initialised
   data, whose existence depends on the order of static initialisation. Left to the linker's
   automatic import, those references are fixed up before any initialiser runs and the
   records stay constant data. */
#pragma once

#if defined(_WIN32)
#if defined(CLASSLIB_BUILDING)
#define CLASSLIB_API __declspec(dllexport)
#else
#define CLASSLIB_API
#endif
#else
#define CLASSLIB_API __attribute__((visibility("default")))
#endif
