/*
 * Keeps one process-wide flag; taking it clears it, so repeated notes merge.
 */
#include "host/outputs/terminal/terminal_resize.h"

#include <atomic>

namespace {

std::atomic<bool> resized{false};

}  // namespace

void NoteTerminalResized() noexcept { resized.store(true); }

bool TakeTerminalResized() noexcept { return resized.exchange(false); }
