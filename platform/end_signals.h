// The signals that ask a program to end — SIGTERM (a session manager at logout, systemd at
// shutdown, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went away) — turned into
// bytes on a pipe, so that the program's event loop can save everything and end as its own
// shutdown does instead of dying where it stands. A signal handler may do next to nothing safely;
// writing one byte to a pipe is one of the things it may do.
#pragma once

namespace qx::platform {

// Installs the handlers (once; later calls return the same descriptor) and returns the reading
// end of the pipe, which becomes readable when one of the signals arrives. -1 when no pipe could
// be made; the signals then keep their default action.
int watchEndSignals();
// Reads what arrived: the number of the first signal waiting, or 0 when none is.
int takeEndSignal();

}  // namespace qx::platform
