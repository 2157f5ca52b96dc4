// Reading keys: from the terminal backend when it runs, else from the test
// script.
#include "platform/keys.h"

#include <cstdio>
#include <deque>

#include "platform/backend.h"
#include "platform/exit.h"

namespace {

std::deque<int> g_script;
std::deque<int> g_held; // keys put back, read before any other
int g_dry_reads = 0;
constexpr int kMaxDryReads = 1000;
void (*g_wait_hook)() = nullptr;
// Paired by order with the PLAT_KEY_MOUSE codes in g_script; a mouse code queued through
// plat_script_keys brings no cell and would use up a later click's.
std::deque<std::pair<int, int>> g_script_clicks;
int g_mouse_row = -1, g_mouse_col = -1;

} // namespace

int plat_read_key() {
    // On the way out after a signal nothing waits for a key.
    if (exitctl::signal_pending()) {
        if (!plat_exiting()) exitctl::handle_pending_signal();
        return 27;
    }
    // A click put back carries no cell: reading it again leaves the row and column of the last
    // click read.
    if (!g_held.empty()) {
        int k = g_held.front();
        g_held.pop_front();
        return k;
    }
    if (backend::active()) {
        const int k = backend::read_key();
        if (k == PLAT_KEY_MOUSE) backend::mouse_cell(&g_mouse_row, &g_mouse_col);
        return k;
    }
    // Runs before the script is tested for empty, so keys the hook queues can serve this same
    // read.
    if (g_wait_hook) g_wait_hook();
    if (!g_script.empty()) {
        g_dry_reads = 0;
        int k = g_script.front();
        g_script.pop_front();
        if (k == PLAT_KEY_MOUSE && !g_script_clicks.empty()) {
            g_mouse_row = g_script_clicks.front().first;
            g_mouse_col = g_script_clicks.front().second;
            g_script_clicks.pop_front();
        }
        return k;
    }
    // Dry reads 1 to 999 in a row return Esc; the 1000th ends the program.
    if (++g_dry_reads >= kMaxDryReads) {
        std::fprintf(stderr, "costrel: the key script ran dry %d times; stopping\n", kMaxDryReads);
        plat_exit(2);
    }
    return 27;
}

// False on a dry script, although a headless plat_read_key would still return Esc without
// blocking.
bool plat_key_ready() {
    if (!g_held.empty()) return true;
    if (backend::active()) return backend::key_ready();
    return !g_script.empty();
}

void plat_script_keys(const std::vector<int>& keys) {
    g_script.insert(g_script.end(), keys.begin(), keys.end());
}

void plat_script_text(const char* text) {
    if (!text) return;
    // Read as unsigned so that bytes from 80h up become codes 128 to 255, not negative numbers.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        g_script.push_back(*p);
}

void plat_unread_keys(const std::vector<int>& keys) {
    // Inserted as one block to keep the order: with c held, putting back a, b gives a, b, c.
    g_held.insert(g_held.begin(), keys.begin(), keys.end());
}

void plat_script_click(int row, int col) {
    g_script.push_back(PLAT_KEY_MOUSE);
    g_script_clicks.emplace_back(row, col);
}

int plat_mouse_row() {
    return g_mouse_row;
}
int plat_mouse_col() {
    return g_mouse_col;
}

void plat_script_clear() {
    g_held.clear();
    g_script.clear();
    g_script_clicks.clear();
    g_dry_reads = 0;
}

void plat_set_key_wait_hook(void (*hook)()) {
    g_wait_hook = hook;
}
