// PausedPage on Windows: a committed page without access. The first touch raises an access
// violation; a vectored exception handler, which runs on the touching thread, signals the
// test and blocks there until Release has made the page readable, then lets the touching
// instruction run again. Included through paused_page.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

class PausedPage {
 public:
  PausedPage() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    size_ = system.dwPageSize;
    page_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    touched_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    released_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (page_ == nullptr || touched_ == nullptr || released_ == nullptr) return;
    current_ = this;
    handler_ = AddVectoredExceptionHandler(1, &OnException);
    usable_ = handler_ != nullptr;
  }

  ~PausedPage() {
    if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
    current_ = nullptr;
    if (page_ != nullptr) VirtualFree(page_, 0, MEM_RELEASE);
    if (touched_ != nullptr) CloseHandle(touched_);
    if (released_ != nullptr) CloseHandle(released_);
  }

  PausedPage(const PausedPage&) = delete;
  PausedPage& operator=(const PausedPage&) = delete;

  bool Usable() const { return usable_; }
  void* Address() const { return page_; }

  // Waits (up to 20 s) until a thread touches the page; that thread stays blocked in its
  // access until Release. False when nobody touched it in time.
  bool WaitUntilTouched() { return WaitForSingleObject(touched_, 20000) == WAIT_OBJECT_0; }

  // Makes the page readable with `contents` at its start (a committed page is zero
  // elsewhere) and wakes the thread that touched it.
  void Release(const void* contents, std::size_t length) {
    DWORD previous = 0;
    VirtualProtect(page_, size_, PAGE_READWRITE, &previous);
    std::memcpy(page_, contents, length);
    SetEvent(released_);
  }

 private:
  static LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
    PausedPage* const page = current_;
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (page == nullptr || record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        record.NumberParameters < 2) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
    // ExceptionInformation[1]: the address the access went to.
    const std::uintptr_t address = record.ExceptionInformation[1];
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(page->page_);
    if (address < start || address - start >= page->size_) return EXCEPTION_CONTINUE_SEARCH;
    SetEvent(page->touched_);
    WaitForSingleObject(page->released_, INFINITE);
    return EXCEPTION_CONTINUE_EXECUTION;
  }

  static inline PausedPage* current_ = nullptr;
  void* page_ = nullptr;
  std::size_t size_ = 0;
  HANDLE touched_ = nullptr;
  HANDLE released_ = nullptr;
  PVOID handler_ = nullptr;
  bool usable_ = false;
};
