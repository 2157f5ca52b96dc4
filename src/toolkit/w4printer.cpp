// The printer's failures and waits on the screen.
//
// The platform checks every print job (platform/printer.cpp) and tells two
// things: a job that failed, shown here in the error window with the
// destination and the reason, and a wait for a slow printer command, shown
// as a notice that stays until the command has finished; Esc gives up the
// wait and ends the command (other keys typed meanwhile are kept for what
// reads keys next). Both programs print through this one path.
#include <string>

#include "platform/handles.h"
#include "toolkit/error.h"
#include "toolkit/w4.h"

namespace {

// The error window writes its lines from column 10 of an 80-column screen.
constexpr size_t kLineWidth = 70;

std::string fitted(const std::string& text) {
    return text.size() <= kLineWidth ? text : text.substr(0, kLineWidth);
}

void printer_failed(int error, const char* destination, const char* reason) {
    const std::string where = fitted(std::string("Printer: ") + destination);
    const std::string why = fitted(reason);
    report_error(error, where.c_str(), why.c_str());
}

std::string g_where; // the notice keeps a pointer while it is shown

bool printer_waiting(const char* destination, int state) {
    if (state == 1) {
        g_where = fitted(destination);
        const char* texts[] = {" Printer ",
                               "Waiting for the printer command to finish:", g_where.c_str(), "",
                               "Press Esc to stop waiting and end it."};
        w4wait_begin(texts, 5);
        return false;
    }
    if (state == -1) {
        w4wait_end();
        return false;
    }
    return w4wait_esc();
}

} // namespace

void w4printer_install() {
    PrinterHooks hooks;
    hooks.report = printer_failed;
    hooks.waiting = printer_waiting;
    plat_set_printer_hooks(hooks);
}
