// A host that ships the class library as first released, loading a module built now.
//
//   first-release-host <class library> <module>
//
// The class library is loaded first and globally, as a host linked with it has it; the
// module's own need of libclasslib.so.1 is then met by that library (the same soname), as
// in such a host's process. The module needs names that the first release did not have,
// so its load must fail, and the loader's message must name the symbol version it needs
// (CLASSLIB_1.1), not a bare undefined symbol. Exit status 0 when it does.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: first-release-host <class library> <module>\n");
    return 2;
  }
  if (dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    std::fprintf(stderr, "first-release-host: the class library does not load: %s\n", dlerror());
    return 1;
  }
  // Loaded as pollhost loads a module.
  if (dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) != nullptr) {
    std::fprintf(stderr, "first-release-host: the module loaded with the first release\n");
    return 1;
  }
  const char* error = dlerror();
  std::printf("%s\n", error);
  if (std::strstr(error, "CLASSLIB_1.1") == nullptr) {
    std::fprintf(stderr, "first-release-host: the failure names no version CLASSLIB_1.1\n");
    return 1;
  }
  return 0;
}
