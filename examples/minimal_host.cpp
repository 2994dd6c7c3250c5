// minimal_host: the smallest complete host of the asciidrv module.
//
// It loads the module at run time, lends it the eleven host services on one serial line
// (an instrument, or instrument-sim on a pseudo-terminal), queues one value request and
// one parameter write, runs three poll cycles and prints what the module hands back:
//
//   instrument-sim --pty --static &        # prints: serving on /dev/pts/3
//   minimal_host /dev/pts/3                # or: minimal_host DEVICE MODULE-FILE
//   minimal_host.exe COM3                  # on Windows (mingw-w64's g++, posix threads)
//
// Built against an installed asciidrv with the CMakeLists.txt beside it (find_package
// gives the module's file as asciidrv_MODULE_FILE, compiled in as the default module).
// docs/host-integration.md describes every export and service used here.
#include <asciidrv/asciidrv.h>
#include <asciidrv/classlib/exceptions.h>
#include <asciidrv/dataobjects/raw_data.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#ifndef ASCIIDRV_MODULE_FILE
#if defined(_WIN32)
#define ASCIIDRV_MODULE_FILE "asciidrv.dll"
#else
#define ASCIIDRV_MODULE_FILE "libasciidrv.so"
#endif
#endif

namespace {

// The one line this host has. The module calls every port service with the port of the
// request it serves: the PortId given to AppendRead, here always kPort.
constexpr int kPort = 1;
constexpr std::chrono::milliseconds kReplyTimeout{1000};  // also the LockPort wait

// What LockPort hands out: the line, to one exchange at a time.
std::mutex g_lineMutex;
std::condition_variable g_lineReleased;
bool g_lineHeld = false;  // guarded by g_lineMutex

// --- The serial line: open raw 8N1 at 9600 baud, write, read one byte within the
// time-out, discard input; the module's GBK texts made UTF-8 for the terminal. ---------
#if defined(_WIN32)
HANDLE g_line = INVALID_HANDLE_VALUE;

bool OpenSerialLine(const char* name) {
  const std::string path = std::string("\\\\.\\") + name;  // COM10 and above too
  g_line = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  if (g_line == INVALID_HANDLE_VALUE) return false;
  DCB settings{};
  settings.DCBlength = sizeof settings;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(kReplyTimeout.count());
  if (!GetCommState(g_line, &settings)) return false;
  settings.BaudRate = CBR_9600;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fBinary = TRUE;
  return SetCommState(g_line, &settings) && SetCommTimeouts(g_line, &timeouts);
}
void WriteLine(const char* bytes, std::size_t length) {
  DWORD written = 0;
  WriteFile(g_line, bytes, static_cast<DWORD>(length), &written, nullptr);
}
// One byte, or false when none came within the time-out.
bool ReadByte(char* byte, std::chrono::milliseconds) {
  DWORD got = 0;
  return ReadFile(g_line, byte, 1, &got, nullptr) && got == 1;
}
void DiscardInput() { PurgeComm(g_line, PURGE_RXCLEAR); }
void CloseSerialLine() { CloseHandle(g_line); }

// GBK is code page 936.
std::string GbkToUtf8(const CString& text) {
  const int length = text.GetLength();
  if (length == 0) return "";
  int wide = MultiByteToWideChar(936, 0, text.GetString(), length, nullptr, 0);
  std::wstring utf16(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide <= 0 || MultiByteToWideChar(936, 0, text.GetString(), length, &utf16[0], wide) <= 0)
    return text.GetString();
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &converted[0], size, nullptr, nullptr);
  return converted;
}
#else
int g_line = -1;

bool OpenSerialLine(const char* device) {
  // O_NONBLOCK only for the open itself, which would otherwise wait for a carrier.
  g_line = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (g_line < 0) return false;
  termios settings{};
  if (tcgetattr(g_line, &settings) != 0) return false;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  return tcsetattr(g_line, TCSANOW, &settings) == 0 &&
         fcntl(g_line, F_SETFL, fcntl(g_line, F_GETFL) & ~O_NONBLOCK) == 0;
}
void WriteLine(const char* bytes, std::size_t left) {
  while (left > 0) {
    ssize_t written = write(g_line, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return;  // the reply will be missing, which the module reports
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
}
// One byte, or false when none came within `wait`.
bool ReadByte(char* byte, std::chrono::milliseconds wait) {
  for (;;) {
    pollfd ready{g_line, POLLIN, 0};
    int events = poll(&ready, 1, static_cast<int>(wait.count()) + 1);
    if (events < 0 && errno == EINTR) continue;
    return events > 0 && read(g_line, byte, 1) == 1;
  }
}
void DiscardInput() { tcflush(g_line, TCIFLUSH); }
void CloseSerialLine() { close(g_line); }

std::string GbkToUtf8(const CString& text) {
  std::string converted(static_cast<std::size_t>(text.GetLength()) * 2, '\0');
  iconv_t converter = iconv_open("UTF-8", "GBK");
  if (converter == reinterpret_cast<iconv_t>(-1)) return text.GetString();
  char* in = const_cast<char*>(text.GetString());
  std::size_t inLeft = static_cast<std::size_t>(text.GetLength());
  char* out = &converted[0];
  std::size_t outLeft = converted.size();
  iconv(converter, &in, &inLeft, &out, &outLeft);  // stops at a byte that is not GBK
  iconv_close(converter);
  converted.resize(converted.size() - outLeft);
  return converted;
}
#endif

// The run-time class record says what an object is: C++ RTTI does not cross the module.
bool IsClass(const CObject* object, const char* className) {
  return object != nullptr &&
         std::strcmp(object->GetRuntimeClass()->m_lpszClassName, className) == 0;
}

// --- The eleven services, in Startup's order. The module calls them on the thread that
// runs DoRead, never while it holds its own lock. -----------------------------------

// [1] A filled data object. From now on it is the host's: read it, then delete it (its
// virtual destructor lives in the module, so delete every object before unloading it).
extern "C" void DeliverData(CRawData* data, int /*always 0*/) {
  if (IsClass(data, "CRawData")) {
    std::printf("data: key %d, time %.3f\n", data->ChannelKey, data->Time);
    for (int i = 0; i < data->Values.GetSize(); ++i) {
      const CObject* element = data->Values.GetAt(i);
      if (!IsClass(element, "CRawDataValues")) continue;
      const auto* value = static_cast<const CRawDataValues*>(element);
      std::printf("  device %d, code %d, channel %d: %g\n", value->DeviceNumber, value->RequestCode,
                  value->ChannelNumber, value->Value);
    }
  }
  delete data;
}

// [2] The time stamp of the data object about to be read, stored unchanged as its Time.
extern "C" double GetTime() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// [3] One failure text (GBK) per failed request. The string is this host's own
// reference, released when the parameter goes out of scope.
extern "C" void ReportError(CString text) { std::printf("error: %s\n", GbkToUtf8(text).c_str()); }

// [5] The whole frame, terminator included.
extern "C" void WritePort(int /*port*/, const CString* frame, int /*always 0*/) {
  WriteLine(frame->GetString(), static_cast<std::size_t>(frame->GetLength()));
}

// [7] The reply up to and including the terminator byte, appended to the empty `reply`.
// Nothing within the time-out leaves it empty, and the module reports an empty reply. One
// byte at a time, so nothing behind the terminator is taken off the line.
extern "C" void ReadPortUntil(int /*port*/, int terminator, CString* reply) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kReplyTimeout;
  std::string received;
  while (Clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    char byte;
    if (!ReadByte(&byte, left)) break;
    received += byte;
    if (byte == static_cast<char>(terminator)) break;
  }
  reply->Append(received.data(), static_cast<int>(received.size()));
}

// [8] Called before every frame: input left over from an earlier exchange (a late reply)
// would otherwise be taken for this frame's reply.
extern "C" void PreparePort(int /*port*/) { DiscardInput(); }

// [9] Exclusive use of the line for one exchange: mode 1 acquires (non-zero: held, 0: not
// acquired in time, which the module reports), mode 0 releases what it acquired. With one
// polling thread nobody ever waits here; a host whose threads share a line relies on it.
extern "C" int LockPort(int /*port*/, int mode, int /*always 0*/) {
  std::unique_lock<std::mutex> lock(g_lineMutex);
  if (mode == LockPortAcquire) {
    if (!g_lineReleased.wait_for(lock, kReplyTimeout, [] { return !g_lineHeld; })) return 0;
    g_lineHeld = true;
    return 1;
  }
  g_lineHeld = false;
  g_lineReleased.notify_one();
  return 1;
}

// [4], [6], [10] and [11] are stored by the module and never called: null will do.

// --- Loading the module ----------------------------------------------------------------
#if defined(_WIN32)
void* LoadModule(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* FindSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void UnloadModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
std::string LoadFailure() { return "error " + std::to_string(GetLastError()); }
#else
void* LoadModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }
void UnloadModule(void* module) { dlclose(module); }
std::string LoadFailure() { return dlerror(); }
#endif

template <class Export>
Export Find(void* module, const char* name) {
  Export found = reinterpret_cast<Export>(FindSymbol(module, name));
  if (found == nullptr) std::fprintf(stderr, "minimal_host: the module has no export %s\n", name);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: minimal_host DEVICE [MODULE-FILE]\n");
    return 2;
  }
  const char* modulePath = argc == 3 ? argv[2] : ASCIIDRV_MODULE_FILE;
  if (!OpenSerialLine(argv[1])) {
    std::fprintf(stderr, "minimal_host: cannot open %s\n", argv[1]);
    return 1;
  }

  // The host links the class library (libclasslib.so.1, classlib.dll); the module, loaded
  // here, uses that same copy, so strings and objects pass freely between the two.
  void* module = LoadModule(modulePath);
  if (module == nullptr) {
    std::fprintf(stderr, "minimal_host: cannot load the module: %s\n", LoadFailure().c_str());
    return 1;
  }
  auto Startup = Find<StartupExport>(module, "Startup");
  auto Shutdown = Find<ShutdownExport>(module, "Shutdown");
  auto GetVer = Find<GetVerExport>(module, "GetVer");
  auto AppendRead = Find<AppendReadExport>(module, "AppendRead");
  auto DoRead = Find<DoReadExport>(module, "DoRead");
  if (!Startup || !Shutdown || !GetVer || !AppendRead || !DoRead) return 1;
  std::printf("module %s, version %.1f\n", modulePath, GetVer());

  Startup(&DeliverData, &GetTime, &ReportError, nullptr, &WritePort, nullptr, &ReadPortUntil,
          &PreparePort, &LockPort, nullptr, nullptr);

  // AppendRead(port, channel key, device, request code, channel number, four numbers the
  // module keeps unread, value text, a kept text, write flag, a kept text, channel name).
  // Code 300 with the write flag set: write "321" to parameter 2020 of device 1 (width
  // digit 2, a signed word, at address 20); the module reads it back and delivers the
  // value read. Texts are copied before AppendRead returns; names are GBK (ASCII is).
  AppendRead(kPort, 2, 1, 300, 2020, 0, 0, 0, 0, "321", "", 1, "", "SP1");
  for (int cycle = 1; cycle <= 3; ++cycle) {
    // Code 500: the instantaneous value of channel 2006 of device 1. Each request is
    // served once, so a channel is queued again for every cycle.
    AppendRead(kPort, 1, 1, 500, 2006, 0, 0, 0, 0, "", "", 0, "", "T1");
    std::printf("cycle %d\n", cycle);
    try {
      // 0 only when another thread held the module's lock (in AppendRead or DoFunction):
      // nothing was taken, and the next cycle serves it.
      if (DoRead(kPort) == 0) std::printf("the module was busy\n");
    } catch (CException* exception) {
      // Out of memory in the module: the cycle's remaining requests are dropped.
      std::printf("the module ran out of memory\n");
      exception->Delete();
    }
  }

  Shutdown();
  UnloadModule(module);
  CloseSerialLine();
  return 0;
}
