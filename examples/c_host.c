/* c_host: the minimal host in C89, the way for a host not built with g++ (C, Delphi,
   LabVIEW, .NET): asciidrv/host.h declares the exports, the services as a C compiler
   sees them, and the class library's C functions that fill and read its strings and
   delivered objects.

   It loads the module at run time, lends it the services on one serial line, queues one
   value request and one parameter write, runs three poll cycles and prints what the
   module hands back, as minimal_host does:

     instrument-sim --pty --static &     # prints: serving on /dev/pts/3
     c_host /dev/pts/3                   # Windows: c_host COM3; or: c_host LINE MODULE-FILE

   It links the class library (libclasslib.so.1, classlib.dll), which the module then
   shares. Failure texts are printed as the GBK bytes the module gives. One polling
   thread, so the port lock is a flag. */
/* POSIX and cfmakeraw beside strict C89. */
#if !defined(_WIN32)
#define _DEFAULT_SOURCE 1
#endif
#include <asciidrv/host.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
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

/* The one line of this host; every port service is called with the PortId given to
   AppendRead, here always PORT. */
#define PORT 1
#define REPLY_TIMEOUT_MS 1000
#define MAX_REPLY 512

static int g_lineHeld = 0;

/* --- The serial line: open, write, read one byte within a time-out, discard input --- */
#if defined(_WIN32)
static HANDLE g_line = INVALID_HANDLE_VALUE;

static int OpenLine(const char* name) {
  char path[64];
  DCB settings;
  COMMTIMEOUTS timeouts;
  if (strlen(name) > sizeof path - 5) return 0;
  sprintf(path, "\\\\.\\%s", name);
  g_line = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (g_line == INVALID_HANDLE_VALUE) return 0;
  memset(&settings, 0, sizeof settings);
  settings.DCBlength = sizeof settings;
  if (!GetCommState(g_line, &settings)) return 0;
  settings.BaudRate = CBR_9600;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fBinary = TRUE;
  memset(&timeouts, 0, sizeof timeouts);
  timeouts.ReadTotalTimeoutConstant = REPLY_TIMEOUT_MS; /* per one-byte read */
  return SetCommState(g_line, &settings) && SetCommTimeouts(g_line, &timeouts);
}

static void WriteLine(const char* bytes, int length) {
  DWORD written;
  WriteFile(g_line, bytes, (DWORD)length, &written, NULL);
}

static int ReadByte(char* byte) {
  DWORD got = 0;
  return ReadFile(g_line, byte, 1, &got, NULL) && got == 1;
}

static void DiscardInput(void) { PurgeComm(g_line, PURGE_RXCLEAR); }

static void CloseLine(void) { CloseHandle(g_line); }

#else
static int g_line = -1;

static int OpenLine(const char* name) {
  struct termios settings;
  g_line = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (g_line < 0 || tcgetattr(g_line, &settings) != 0) return 0;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  return tcsetattr(g_line, TCSANOW, &settings) == 0 &&
         fcntl(g_line, F_SETFL, fcntl(g_line, F_GETFL) & ~O_NONBLOCK) == 0;
}

static void WriteLine(const char* bytes, int length) {
  while (length > 0) {
    ssize_t written = write(g_line, bytes, (size_t)length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return; /* the reply will be missing, which the module reports */
    bytes += written;
    length -= (int)written;
  }
}

/* One byte within the time-out (a whole reply is at most a few hundred bytes, so the
   time-out counted per byte keeps a dead line from stalling more than a second). */
static int ReadByte(char* byte) {
  struct pollfd ready;
  ready.fd = g_line;
  ready.events = POLLIN;
  ready.revents = 0;
  return poll(&ready, 1, REPLY_TIMEOUT_MS) == 1 && read(g_line, byte, 1) == 1;
}

static void DiscardInput(void) { tcflush(g_line, TCIFLUSH); }

static void CloseLine(void) { close(g_line); }
#endif

/* --- The services, in Startup's order ---------------------------------------------- */

/* [1] Read the delivered object, then delete it: it is the host's now. */
static void CLASSLIB_CDECL DeliverData(AsciidrvObject* data, int reserved) {
  int key = 0, count, i;
  double time = 0;
  (void)reserved;
  count = AfxHostReadRawData(data, &key, &time);
  if (count >= 0) printf("data: key %d, time %.3f\n", key, time);
  for (i = 0; i < count; ++i) {
    int device, code, channel;
    double value;
    if (AfxHostReadRawDataValue(data, i, &device, &code, &channel, &value))
      printf("  device %d, code %d, channel %d: %g\n", device, code, channel, value);
  }
  AfxHostDeleteObject(data);
}

/* [2] Seconds since 1970, stored unchanged as the data object's Time. */
static double CLASSLIB_CDECL GetTime(void) {
#if defined(_WIN32)
  FILETIME now;
  ULARGE_INTEGER ticks; /* 100 ns since 1601 */
  GetSystemTimeAsFileTime(&now);
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  return (double)ticks.QuadPart / 1e7 - 11644473600.0;
#else
  struct timeval now;
  gettimeofday(&now, NULL);
  return (double)now.tv_sec + (double)now.tv_usec / 1e6;
#endif
}

/* [3] The CString "by value" arrives as a pointer to the module's copy: read it now. */
static void CLASSLIB_CDECL ReportError(const AsciidrvString* text) {
  printf("error: %s\n", AfxHostGetText(text));
}

/* [5] The whole frame, terminator included. */
static void CLASSLIB_CDECL WritePort(int port, const AsciidrvString* frame, int reserved) {
  (void)port;
  (void)reserved;
  WriteLine(AfxHostGetText(frame), AfxHostGetLength(frame));
}

/* [7] The reply up to and including the terminator, one byte at a time so that nothing
   behind the terminator is taken off the line; nothing within the time-out leaves it
   empty, which the module reports. */
static void CLASSLIB_CDECL ReadPortUntil(int port, int terminator, AsciidrvString* reply) {
  char received[MAX_REPLY];
  int length = 0;
  (void)port;
  while (length < MAX_REPLY && ReadByte(&received[length])) {
    if (received[length++] == (char)terminator) break;
  }
  if (!AfxHostSetText(reply, received, length)) printf("no memory for the reply\n");
}

/* [8] Before every frame: a late reply of an earlier exchange is dropped. */
static void CLASSLIB_CDECL PreparePort(int port) {
  (void)port;
  DiscardInput();
}

/* [9] mode 1 acquires the line, mode 0 releases it. */
static int CLASSLIB_CDECL LockPort(int port, int mode, int reserved) {
  (void)port;
  (void)reserved;
  if (mode == 1) {
    if (g_lineHeld) return 0;
    g_lineHeld = 1;
    return 1;
  }
  g_lineHeld = 0;
  return 1;
}

/* --- Loading the module and looking up its exports --------------------------------- */
#if defined(_WIN32)
typedef HMODULE Module;
static Module OpenModule(const char* path) { return LoadLibraryA(path); }
typedef FARPROC Export;
static Export FindExport(Module module, const char* name) { return GetProcAddress(module, name); }
static void CloseModule(Module module) { FreeLibrary(module); }
#else
typedef void* Module;
static Module OpenModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
typedef void* Export;
static Export FindExport(Module module, const char* name) { return dlsym(module, name); }
static void CloseModule(Module module) { dlclose(module); }
#endif

/* What the lookup gives (a data pointer from dlsym) made the export's pointer type
   through memcpy, which C89 allows where a cast between the two does not. */
#define LOOK_UP(module, name, target)                                 \
  do {                                                                \
    Export found_ = FindExport(module, name);                         \
    if (found_ == NULL) {                                             \
      fprintf(stderr, "c_host: the module has no export %s\n", name); \
      return 1;                                                       \
    }                                                                 \
    memcpy(&(target), &found_, sizeof(target));                       \
  } while (0)

int main(int argc, char** argv) {
  const char* modulePath;
  Module module;
  AsciidrvStartupExport startup;
  AsciidrvShutdownExport shutdown;
  AsciidrvGetVerExport getVer;
  AsciidrvAppendReadExport appendRead;
  AsciidrvDoReadExport doRead;
  int cycle;

  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: c_host LINE [MODULE-FILE]\n");
    return 2;
  }
  modulePath = argc == 3 ? argv[2] : ASCIIDRV_MODULE_FILE;
  if (!OpenLine(argv[1])) {
    fprintf(stderr, "c_host: cannot open %s\n", argv[1]);
    return 1;
  }
  module = OpenModule(modulePath);
  if (module == NULL) {
    fprintf(stderr, "c_host: cannot load the module %s\n", modulePath);
    return 1;
  }
  LOOK_UP(module, "Startup", startup);
  LOOK_UP(module, "Shutdown", shutdown);
  LOOK_UP(module, "GetVer", getVer);
  LOOK_UP(module, "AppendRead", appendRead);
  LOOK_UP(module, "DoRead", doRead);
  printf("module %s, version %.1f\n", modulePath, getVer());

  startup(DeliverData, GetTime, ReportError, NULL, WritePort, NULL, ReadPortUntil, PreparePort,
          LockPort, NULL, NULL);
  /* Code 300 with the write flag: write "321" to parameter 2020 of device 1, which the
     module reads back and delivers. Texts are copied before AppendRead returns. */
  appendRead(PORT, 2, 1, 300, 2020, 0, 0, 0, 0, "321", "", 1, "", "SP1");
  for (cycle = 1; cycle <= 3; ++cycle) {
    /* Code 500: the value of channel 2006 of device 1, queued again every cycle. */
    appendRead(PORT, 1, 1, 500, 2006, 0, 0, 0, 0, "", "", 0, "", "T1");
    printf("cycle %d\n", cycle);
    if (doRead(PORT) == 0) printf("the module was busy\n");
    fflush(stdout);
  }
  shutdown();
  CloseModule(module);
  CloseLine();
  return 0;
}
