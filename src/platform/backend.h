// Internal: how the video, key and handle code reaches the terminal backend.
//
// The backend (terminal.cpp, and termcaps.cpp for terminfo look-ups) is the
// only code that talks to ncursesw; the rest of the platform calls it through
// these functions, which do nothing
// (or report "no terminal") while the platform is headless.
#pragma once

#include <vector>

namespace backend {

bool active();  // the ncursesw backend is running
void refresh(); // push changed cells and the cursor to the terminal
void bell();
int read_key();   // waits for one decoded key (refreshes first)
bool key_ready(); // a decoded key, or bytes for one, are waiting
// The screen cell of the click that read_key last returned as
// PLAT_KEY_MOUSE (terminal cells mapped back through the 24-row fold).
void mouse_cell(int* row, int* col);
bool stdout_is_terminal(); // handle 1 is the terminal the screen is on
void restore_for_exit();   // restore the terminal; safe to call repeatedly

// The number of colours the terminfo entry of $TERM gives, 0 when the type
// is unknown or says nothing (termcaps.cpp; fd is the terminal written to).
int terminal_colours(int fd);
// Whether the terminfo database here has an entry for the type.
bool terminal_known(const char* type, int fd);

} // namespace backend

namespace exitctl {

// The signals whose default action ends the process and that are not
// crashes (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, ...).
std::vector<int> terminating_signals();
// True when sig has its default action: neither ignored nor handled by
// someone else, so the platform may take it.
bool signal_is_default(int sig);
// Installs the handlers of the terminating signals (once; see exit.cpp).
void install_signal_handlers();
// Installs handlers that restore the terminal on a crash (once).
void install_crash_handlers();
// Ends the program at the next safe point as if sig had arrived, whatever
// its disposition (the terminal has gone).
void request_end(int sig);
// A terminating signal has arrived and waits to be handled.
bool signal_pending();
// Ends the program for the pending signal (call where it is safe to).
void handle_pending_signal();

} // namespace exitctl
