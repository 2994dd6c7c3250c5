#include "host/module/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <vector>

const char ModuleFileName[] = "libasciidrv.so";

namespace {

// One export by name; the first name that is missing is kept for the message.
template <class Export>
void Find(void* handle, const char* name, Export* out, std::string* missing) {
  *out = reinterpret_cast<Export>(dlsym(handle, name));
  if (*out == nullptr && missing->empty()) *missing = name;
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<std::size_t>(length));
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

// dlopen looks a name without a slash up on the library search path, where another
// module of that name may be found; the module the user names is always a file.
std::string AsFilePath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& givenPath) {
  std::string path = AsFilePath(givenPath);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw HostFailure::HostFault("cannot load the module " + path + ": " +
                                 (reason ? reason : "unknown reason"));
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  std::unique_ptr<LoadedModule> module(new LoadedModule(path, handle));
  ModuleExports& exports = module->exports_;
  std::string missing;
  Find(handle, "Startup", &exports.Startup, &missing);
  Find(handle, "Shutdown", &exports.Shutdown, &missing);
  Find(handle, "GetVer", &exports.GetVer, &missing);
  Find(handle, "SetLoadedParams", &exports.SetLoadedParams, &missing);
  Find(handle, "GetFunctionNames", &exports.GetFunctionNames, &missing);
  Find(handle, "DoFunction", &exports.DoFunction, &missing);
  Find(handle, "AppendRead", &exports.AppendRead, &missing);
  Find(handle, "DoRead", &exports.DoRead, &missing);
  if (!missing.empty())
    throw HostFailure::HostFault("the module " + path + " has no export " + missing);
  return module;
}

LoadedModule::~LoadedModule() { dlclose(handle_); }

std::string FindDefaultModule() {
  std::string directory = ExecutableDirectory();
  std::vector<std::string> candidates = {directory + "/" + ModuleFileName,
                                         directory + "/../lib/" + ModuleFileName};
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), R_OK) == 0) {
      char resolved[PATH_MAX];
      return realpath(candidate.c_str(), resolved) != nullptr ? resolved : candidate;
    }
  }
  throw HostFailure::HostFault(std::string("no module found (looked for ") + candidates[0] +
                               " and " + candidates[1] + "); give one with --module PATH");
}

std::unique_ptr<LoadedModule> LoadModule(const std::string& path) {
  return LoadedModule::Load(path.empty() ? FindDefaultModule() : path);
}

std::string ModuleVersionText(const ModuleExports& module) {
  char buffer[32];
  std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, module.GetVer());
  std::string version(buffer, written.ptr);
  if (version.find_first_not_of("-0123456789") == std::string::npos) version += ".0";
  return version;
}
