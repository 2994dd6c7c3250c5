// Loading the module at run time and finding its eight exports, as any host does.
//
// The host reaches the module only through these exports (dlopen and dlsym, or LoadLibrary
// and GetProcAddress on Windows: module_library.h); it shares the class library with it,
// which the host links, so the module's objects and strings belong to the same allocator
// and registry.
#pragma once

#include <memory>
#include <string>

#include "host/base/host_failure.h"
#include "host/module/module_exports.h"

class LoadedModule {
 public:
  // Loads the module file at `path`; a name without a directory is a file in the working
  // directory. HostFailure (HostFault) naming the file and the loader's reason or the
  // missing export.
  static std::unique_ptr<LoadedModule> Load(const std::string& path);
  ~LoadedModule();  // unloads: the module's classes are no longer found by name
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const ModuleExports& Exports() const { return exports_; }
  const std::string& Path() const { return path_; }  // resolved: absolute, links followed

 private:
  LoadedModule(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  void* handle_;
  ModuleExports exports_;
};

// The module's version as GetVer answers it, in its shortest exact form with at least
// one decimal ("1.0", "2.15").
std::string ModuleVersionText(const ModuleExports& module);

// The module's file name: libasciidrv.so, or asciidrv.dll on Windows.
extern const char ModuleFileName[];

// Where pollhost looks for the module when no --module is given: beside its own
// executable (the build tree, where everything lands side by side, and a Windows install),
// then in ../lib (an installed Linux prefix). The first that exists; when none does,
// HostFailure (HostFault) saying where it looked.
std::string FindDefaultModule();

// The module at `path`, or, when `path` is empty, the default one.
std::unique_ptr<LoadedModule> LoadModule(const std::string& path);
