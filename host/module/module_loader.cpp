#include "host/module/module_loader.h"

#include <charconv>
#include <vector>

#include "common/quoted_input.h"
#include "host/module/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace {

// The few calls of the file system the loader needs, one branch per platform.
#if defined(_WIN32)
constexpr char Separator = '\\';

std::string ExecutableDirectory() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return ".";
  std::string text(path, length);
  std::size_t separator = text.find_last_of("\\/");
  return separator == std::string::npos ? "." : text.substr(0, separator);
}

// Absolute, so that LoadLibrary takes the file meant and searches nowhere else; as given
// when the system cannot make it so.
std::string AbsolutePath(const std::string& path) {
  char absolute[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof absolute, absolute, nullptr);
  return length > 0 && length < sizeof absolute ? std::string(absolute, length) : path;
}

// A name without a directory is a file in the working directory (LoadLibrary would look
// for it beside the program and on the PATH first).
std::string AsFilePath(const std::string& path) { return AbsolutePath(path); }

bool IsReadableFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
#else
constexpr char Separator = '/';

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<std::size_t>(length));
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

// Absolute, links followed; as given when the file is not there.
std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// dlopen looks a name without a slash up on the library search path, where another
// module of that name may be found; the module the user names is always a file.
std::string AsFilePath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

bool IsReadableFile(const std::string& path) { return access(path.c_str(), R_OK) == 0; }
#endif

// Where an installed pollhost finds the module: beside itself (the build tree, and the
// Windows install, where the DLLs sit beside the program), then in ../lib (a Linux install).
std::vector<std::string> DefaultModuleCandidates() {
  const std::string directory = ExecutableDirectory() + Separator;
#if defined(_WIN32)
  return {directory + ModuleFileName};
#else
  return {directory + ModuleFileName, directory + "../lib/" + ModuleFileName};
#endif
}

// One export by name; the first name that is missing is kept for the message.
template <class Export>
void Find(void* handle, const char* name, Export* out, std::string* missing) {
  *out = reinterpret_cast<Export>(FindModuleExport(handle, name));
  if (*out == nullptr && missing->empty()) *missing = name;
}

}  // namespace

#if defined(_WIN32)
const char ModuleFileName[] = "asciidrv.dll";
#else
const char ModuleFileName[] = "libasciidrv.so";
#endif

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& givenPath) {
  std::string path = AsFilePath(givenPath);
  void* handle = OpenModuleLibrary(path.c_str());
  if (handle == nullptr) {
    std::string reason = ModuleLibraryError(path);  // before anything can change the error
    throw HostFailure::HostFault("cannot load the module " + InputName(path) + ": " +
                                 (reason.empty() ? "unknown reason" : reason));
  }
  path = AbsolutePath(path);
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
    throw HostFailure::HostFault("the module " + InputName(path) + " has no export " + missing);
  return module;
}

LoadedModule::~LoadedModule() { CloseModuleLibrary(handle_); }

std::string FindDefaultModule() {
  std::vector<std::string> candidates = DefaultModuleCandidates();
  std::string looked;
  for (const std::string& candidate : candidates) {
    if (IsReadableFile(candidate)) return AbsolutePath(candidate);
    looked += (looked.empty() ? "" : " and ") + candidate;
  }
  throw HostFailure::HostFault("no module found (looked for " + looked +
                               "); give one with --module PATH");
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
