// PausedPage on Linux: built on the kernel's userfaultfd; where that is not available,
// Usable() is false and the test skips. Included through paused_page.h.
#pragma once

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

class PausedPage {
 public:
  PausedPage() {
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#ifdef UFFD_USER_MODE_ONLY
    // Faults from user code only: allowed without privileges on current kernels.
    descriptor_ = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY));
#endif
    if (descriptor_ < 0) descriptor_ = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC));
    if (descriptor_ < 0) return;
    uffdio_api api{};
    api.api = UFFD_API;
    if (ioctl(descriptor_, UFFDIO_API, &api) != 0) return;
    void* page = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    page_ = page;
    uffdio_register registration{};
    registration.range.start = reinterpret_cast<std::uintptr_t>(page_);
    registration.range.len = size_;
    registration.mode = UFFDIO_REGISTER_MODE_MISSING;
    usable_ = ioctl(descriptor_, UFFDIO_REGISTER, &registration) == 0;
  }

  ~PausedPage() {
    if (page_ != nullptr) munmap(page_, size_);
    if (descriptor_ >= 0) close(descriptor_);
  }

  PausedPage(const PausedPage&) = delete;
  PausedPage& operator=(const PausedPage&) = delete;

  bool Usable() const { return usable_; }
  void* Address() const { return page_; }

  // Waits (up to 20 s) until a thread touches the page; that thread stays blocked in its
  // access until Release. False when nobody touched it in time.
  bool WaitUntilTouched() {
    pollfd ready{descriptor_, POLLIN, 0};
    if (poll(&ready, 1, 20000) != 1) return false;
    uffd_msg message{};
    if (read(descriptor_, &message, sizeof message) != static_cast<ssize_t>(sizeof message)) {
      return false;
    }
    return message.event == UFFD_EVENT_PAGEFAULT;
  }

  // Maps the page in with `contents` at its start (zero bytes after them) and wakes the
  // thread that touched it.
  void Release(const void* contents, std::size_t length) {
    std::vector<unsigned char> bytes(size_ * 2, 0);
    // UFFDIO_COPY wants a page-aligned source.
    unsigned char* source =
        bytes.data() + (size_ - reinterpret_cast<std::uintptr_t>(bytes.data()) % size_) % size_;
    std::memcpy(source, contents, length);
    uffdio_copy copy{};
    copy.dst = reinterpret_cast<std::uintptr_t>(page_);
    copy.src = reinterpret_cast<std::uintptr_t>(source);
    copy.len = size_;
    ioctl(descriptor_, UFFDIO_COPY, &copy);
  }

 private:
  int descriptor_ = -1;
  void* page_ = nullptr;
  std::size_t size_ = 0;
  bool usable_ = false;
};
