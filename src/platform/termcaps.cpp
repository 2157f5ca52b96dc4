// What the terminfo entry of the terminal type in $TERM says, for the code
// that writes to the terminal without running ncurses (the console of the
// manuals and banners).
//
// Kept apart from terminal.cpp because <term.h> defines a macro for every
// capability name (lines, columns, bell...), which would clash there.
#include "platform/backend.h" // before <term.h>, whose macros would rename its functions

#include <cstdlib>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace backend {

int terminal_colours(int fd) {
    const char* term = std::getenv("TERM");
    if (!term || !*term) return 0;
    // setupterm replaces the current terminal description; the one in use
    // before (the ncurses screen's, if any) is put back afterwards.
    TERMINAL* before = cur_term;
    int err = 0;
    if (setupterm(term, fd, &err) != OK) {
        set_curterm(before);
        return 0;
    }
    const int n = tigetnum(const_cast<char*>("colors"));
    TERMINAL* mine = set_curterm(before);
    if (mine && mine != before) del_curterm(mine);
    return n > 0 ? n : 0;
}

bool terminal_known(const char* type, int fd) {
    if (!type || !*type) return false;
    TERMINAL* before = cur_term;
    int err = 0;
    if (setupterm(type, fd, &err) != OK) {
        set_curterm(before);
        return false;
    }
    TERMINAL* mine = set_curterm(before);
    if (mine && mine != before) del_curterm(mine);
    return true;
}

} // namespace backend
