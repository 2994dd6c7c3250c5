// Critical sections, under the operating system's names for them.
//
// Contract (as the platform's own):
// - A critical section is re-entrant for the thread that owns it: each Enter (or
//   successful TryEnter) must be matched by one Leave from the same thread.
// - TryEnterCriticalSection never waits; it returns non-zero when the caller now owns the
//   section (also when it already did), 0 when another thread owns it.
// - REQUIRES for Enter, TryEnter, Leave and Delete: the section was initialised and not
//   yet deleted. REQUIRES for Leave: the calling thread owns the section.
// This build maps them to POSIX recursive mutexes; a Windows build uses the real calls.
#pragma once

#if defined(_WIN32)

#include <windows.h>  // the real CRITICAL_SECTION and its five calls

#else

#include <pthread.h>

struct CRITICAL_SECTION {
  pthread_mutex_t Mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
int TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

#endif
