// Every descriptor pollhost holds is closed on exec (O_CLOEXEC, see open_flags.h), so
// that a program started meanwhile inherits none of its files, lines or connections.
// Most are opened so; libmosquitto opens its sockets (a socket pair when a client is
// made, the broker connection when it connects) without, and does not show them all;
// and what pollhost inherited from whoever started it is marked at its start. POSIX
// only.
#pragma once

// Marks every open descriptor above the standard streams close-on-exec (from
// /proc/self/fd; where there is none, nothing is done). Harmless to the others, which are
// all close-on-exec already. Call it right after the library call that opened them.
void MarkDescriptorsCloseOnExec();
