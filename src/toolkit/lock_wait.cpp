// The box that shows a wait for a lock another program holds.
//
// The engine waits for locks on its own, retrying; while it does it calls
// the wait hook, which w4init points here. Once a wait has lasted a moment a
// centred box names the file and says that Esc stops waiting; each later call
// looks for Esc among the keys typed meanwhile (the others are kept, in
// order, for whatever reads keys once the wait is over). The
// box saves the screen beneath it and gives it back, with the cursor and the
// selected window, when the wait ends, so whatever was running (a form, a
// report window routed to the printer) carries on as it was.
#include <string>

#include "dbase/error_hook.h"
#include "toolkit/error.h"
#include "toolkit/w4.h"

namespace {

std::string g_line; // the notice keeps a pointer while it is shown

} // namespace

int lock_wait_box(const char* file, int phase) {
    switch (phase) {
    case DB_WAIT_BEGIN: {
        g_line = std::string(file) + " is locked by another program.";
        const char* texts[] = {" Waiting ", g_line.c_str(),
                               "Waiting for it; press Esc to stop waiting."};
        w4wait_begin(texts, 3);
        return w4wait_esc() ? 1 : 0;
    }
    case DB_WAIT_AGAIN:
        return w4wait_esc() ? 1 : 0;
    default:
        w4wait_end();
        return 0;
    }
}
