// Critical sections as POSIX recursive mutexes: a recursive mutex gives the re-entrancy of
// the platform's critical section, and trylock gives a TryEnter that never waits.
#include "platform/kernel/critical_section.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A failing mutex call means a broken REQUIRES (an uninitialised or deleted section, a
// Leave by a thread that does not own it); going on would corrupt the caller's state.
void CheckMutexCall(int result, const char* call) {
  if (result != 0) {
    std::fprintf(stderr, "kernel: %s failed (error %d)\n", call, result);
    std::abort();
  }
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutexattr_t attributes;
  CheckMutexCall(pthread_mutexattr_init(&attributes), "pthread_mutexattr_init");
  CheckMutexCall(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE),
                 "pthread_mutexattr_settype");
  CheckMutexCall(pthread_mutex_init(&section->Mutex, &attributes), "pthread_mutex_init");
  pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  CheckMutexCall(pthread_mutex_destroy(&section->Mutex), "pthread_mutex_destroy");
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  CheckMutexCall(pthread_mutex_lock(&section->Mutex), "pthread_mutex_lock");
}

int TryEnterCriticalSection(CRITICAL_SECTION* section) {
  return pthread_mutex_trylock(&section->Mutex) == 0 ? 1 : 0;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  CheckMutexCall(pthread_mutex_unlock(&section->Mutex), "pthread_mutex_unlock");
}
