// Ending the program: the registered exit routines, the terminal, signals.
//
// A terminating signal (every signal whose default action ends the process
// without being a crash: SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM,
// the real-time signals, ...) only sets a flag in its handler; the program
// ends at the next safe point: the key wait (which the signal interrupts), a
// refresh or a write. There the terminal is restored and the exit routines
// run (closing the tables), then the signal is raised again with its default
// action so the parent sees it. A second signal while that runs ends the
// process at once. A signal that is ignored or has a handler of its own when
// the handlers are installed (a shell's background job ignores SIGINT and
// SIGQUIT; a test driver may catch SIGUSR1) is left as it is.
//
// SIGPIPE is two things. The kernel sends it to a process whose write found
// the pipe closed (`jobcost | head`): the write then fails with EPIPE and
// the caller deals with it (handle 1 stops the report), so the signal itself
// is dropped. Sent by another process it ends the program as SIGTERM does.
// The kernel's signal reads as sent by this process itself.
#include "platform/exit.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/backend.h"

namespace {

std::vector<void (*)()> g_routines;
bool g_exiting = false;
volatile std::sig_atomic_t g_signal = 0;

void run_routines() {
    // Each routine is taken off before it runs, so a routine that ends the
    // program itself (plat_exit from an error) does not run twice.
    while (!g_routines.empty()) {
        void (*r)() = g_routines.back();
        g_routines.pop_back();
        r();
    }
}

extern "C" void on_terminate(int sig) {
    if (g_signal) { // second signal: no more waiting
        backend::restore_for_exit();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        _exit(128 + sig);
    }
    g_signal = sig;
}

extern "C" void on_pipe(int sig, siginfo_t* info, void*) {
    if (info && info->si_code == SI_USER && info->si_pid == getpid()) return; // a broken pipe
    on_terminate(sig);
}

// The handlers that were there before ours (a sanitizer's, say): after the
// terminal is restored the crash goes on to them.
struct sigaction g_previous_crash[32];

extern "C" void on_crash(int sig) {
    backend::restore_for_exit();
    if (sig > 0 && sig < 32)
        sigaction(sig, &g_previous_crash[sig], nullptr);
    else
        std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void plat_exit(int code) {
    g_exiting = true;
    run_routines();
    backend::restore_for_exit();
    std::fflush(nullptr);
    std::exit(code);
}

void plat_at_exit(void (*routine)()) {
    if (!routine) return;
    exitctl::install_signal_handlers();
    for (auto r : g_routines)
        if (r == routine) return;
    g_routines.push_back(routine);
}

bool plat_exiting() {
    return g_exiting;
}

namespace exitctl {

std::vector<int> terminating_signals() {
    std::vector<int> s = {SIGHUP, SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2,
                          SIGIO,  SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        s.push_back(sig);
    return s;
}

bool signal_is_default(int sig) {
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
           old.sa_handler == SIG_DFL;
}

void install_signal_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int sig : terminating_signals()) {
        if (!signal_is_default(sig)) continue; // kept as it is
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the key wait must wake up
        if (sig == SIGPIPE) {
            sa.sa_sigaction = on_pipe;
            sa.sa_flags |= SA_SIGINFO;
        } else {
            sa.sa_handler = on_terminate;
        }
        sigaction(sig, &sa, nullptr);
    }
}

void install_crash_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigaction(sig, &sa, &g_previous_crash[sig]);
}

void request_end(int sig) {
    if (!g_signal) g_signal = sig;
}

bool signal_pending() {
    return g_signal != 0;
}

void handle_pending_signal() {
    const int sig = g_signal;
    if (!sig) return;
    g_exiting = true;
    backend::restore_for_exit();
    run_routines();
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    _exit(128 + sig);
}

} // namespace exitctl
