// Whether the terminal has changed its size since the live view last looked. The signal
// watcher notes it when SIGWINCH comes (stop_signals.h: the signal is taken by the
// watching thread, as ordinary code, never by a handler that could cut another thread's
// wait short); the live view takes it at its next event and redraws the whole screen at
// the new size, which it reads afresh at every draw. On Windows nothing notes it: the
// console's size is read at every draw alone.
#pragma once

void NoteTerminalResized() noexcept;
// True once for every series of notes since the last call.
bool TakeTerminalResized() noexcept;
