/* module-reload-memory: what loading and unloading the module (with its class library)
   costs in private memory on Windows, per cycle. A program that prints figures:

     wine module-reload-memory.exe [CYCLES]    (beside asciidrv.dll and its DLLs)

   Two runs of CYCLES load/unload cycles of asciidrv.dll (default 1000): first with
   nothing kept loaded, so that the class library and the runtime DLLs come and go with
   the module; then with the runtime DLLs held loaded by the program, so that only the
   module and the class library come and go. For each it prints the private bytes
   (PrivateUsage) before and after, and their growth per cycle. 100 cycles before each
   run let the process settle (heap arenas, loader caches). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

/* The committed private memory of the process: the sum of its committed MEM_PRIVATE
   regions, walked with VirtualQuery (wine answers PrivateUsage of GetProcessMemoryInfo
   with a constant). */
static SIZE_T PrivateBytes(void) {
  SIZE_T total = 0;
  const char* address = NULL;
  MEMORY_BASIC_INFORMATION region;
  while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if ((const char*)region.BaseAddress + region.RegionSize <= address) break;
    address = (const char*)region.BaseAddress + region.RegionSize;
  }
  return total;
}

static int Cycles(int count) {
  int i;
  for (i = 0; i < count; ++i) {
    HMODULE module = LoadLibraryA("asciidrv.dll");
    if (module == NULL) {
      fprintf(stderr, "module-reload-memory: cannot load asciidrv.dll (%lu)\n",
              (unsigned long)GetLastError());
      return 0;
    }
    FreeLibrary(module);
  }
  return 1;
}

static int Run(const char* what, int cycles) {
  SIZE_T before, after;
  if (!Cycles(100)) return 0;
  before = PrivateBytes();
  if (!Cycles(cycles)) return 0;
  after = PrivateBytes();
  printf("%s: %d cycles, private bytes %lu -> %lu, %.2f KiB per cycle\n", what, cycles,
         (unsigned long)before, (unsigned long)after,
         ((double)after - (double)before) / 1024.0 / cycles);
  return 1;
}

int main(int argc, char** argv) {
  static const char* const runtime[] = {"libgcc_s_dw2-1.dll", "libstdc++-6.dll",
                                        "libwinpthread-1.dll"};
  int cycles = argc > 1 ? atoi(argv[1]) : 1000;
  unsigned i;
  if (cycles <= 0) {
    fprintf(stderr, "usage: module-reload-memory [CYCLES]\n");
    return 2;
  }
  if (!Run("nothing kept loaded", cycles)) return 1;
  for (i = 0; i < sizeof runtime / sizeof runtime[0]; ++i) {
    if (LoadLibraryA(runtime[i]) == NULL) {
      fprintf(stderr, "module-reload-memory: cannot load %s\n", runtime[i]);
      return 1;
    }
  }
  if (!Run("runtime DLLs kept loaded", cycles)) return 1;
  return 0;
}
