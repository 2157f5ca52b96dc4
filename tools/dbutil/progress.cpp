// The progress line: one line redrawn in place with a carriage return and
// the terminal's erase-to-end-of-line (which every terminal dbutil may run
// in understands). DBUTIL_PROGRESS_AFTER gives the wait before the first
// line in seconds (1 when unset); the tests set it to 0.
#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "dbase/dbase.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
bool g_on = false;
bool g_shown = false;
std::string g_label;
std::string g_what; // the work last drawn
Clock::time_point g_start, g_last;
double g_after = 1.0;

// The engine counts in units of its own (an index's keys read, then its
// tree written): only the percentage means something to the user.
void engine_hook(const char* what, long long done, long long total) {
    progress_show(what, done, total, false);
}

} // namespace

void progress_start(const char* label) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_on = ::isatty(STDERR_FILENO) == 1;
    if (!g_on) return;
    if (const char* e = std::getenv("DBUTIL_PROGRESS_AFTER")) g_after = std::atof(e);
    g_label = label;
    g_start = Clock::now();
    g_last = Clock::time_point{};
    g_shown = false;
    g_what.clear();
    db_set_progress_hook(engine_hook);
}

void progress_show(const char* what, long long done, long long total, bool counts) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_on) return;
    Clock::time_point now = Clock::now();
    if (std::chrono::duration<double>(now - g_start).count() < g_after) return;
    // A new piece of work and the end of one are always drawn.
    if (now - g_last < std::chrono::milliseconds(100) && done < total && g_what == what) return;
    g_last = now;
    g_what = what;
    int pct = total > 0 ? int(done * 100 / total) : 0;
    if (counts)
        std::fprintf(stderr, "\r\033[Kdbutil %s: %s %lld of %lld (%d%%)", g_label.c_str(), what,
                     done, total, pct);
    else
        std::fprintf(stderr, "\r\033[Kdbutil %s: %s (%d%%)", g_label.c_str(), what, pct);
    std::fflush(stderr);
    g_shown = true;
}

void progress_wipe() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    g_shown = false;
}

void progress_end() {
    db_set_progress_hook(nullptr);
    progress_wipe();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_on = false;
}
