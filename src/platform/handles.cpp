// DOS handles 0, 1 and 4: standard error, standard output (or the screen's
// teletype) and the printer.
#include "platform/handles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/exit.h"
#include "platform/printer.h"
#include "platform/video.h"

namespace {

bool g_capture = false;
std::string g_captured[5];
bool g_teletype = false;
// Set when a write to standard output failed (a pipe whose reader has gone,
// a full disk): the rest of the report is dropped instead of being tried
// line by line. Cleared by closing the handle, so the next report tries again.
bool g_stdout_broken = false;

bool write_fd(int fd, const char* bytes, int n) {
    while (n > 0) {
        ssize_t w = ::write(fd, bytes, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += w;
        n -= static_cast<int>(w);
    }
    return true;
}

// The BIOS teletype: characters at the cursor, keeping the cell's
// attribute; the screen scrolls up when a line feed leaves row 24.
void teletype(const char* bytes, int n) {
    unsigned char* video = plat_video();
    int row = plat_cursor_row(), col = plat_cursor_col();
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (row >= PLAT_ROWS) row = PLAT_ROWS - 1;
    auto line_feed = [&] {
        if (++row >= PLAT_ROWS) {
            plat_scroll(0, 0, PLAT_ROWS - 1, PLAT_COLS - 1, 1, 0x07);
            row = PLAT_ROWS - 1;
        }
    };
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\r':
            col = 0;
            continue;
        case '\n':
            line_feed();
            continue;
        case 0x07:
            plat_bell();
            continue;
        case 0x08:
            if (col > 0) --col;
            continue;
        case 0x0C:
            continue; // a form feed has no place on the screen
        case '\t': {
            int next = (std::min(col, PLAT_COLS) / 8 + 1) * 8;
            while (col < next) {
                if (col >= PLAT_COLS) {
                    col = 0;
                    line_feed();
                    break;
                }
                video[(row * PLAT_COLS + col) * 2] = ' ';
                ++col;
            }
            continue;
        }
        default:
            break;
        }
        if (col >= PLAT_COLS) {
            col = 0;
            line_feed();
        }
        video[(row * PLAT_COLS + col) * 2] = c;
        ++col;
    }
    plat_cursor(row, col >= PLAT_COLS ? PLAT_COLS - 1 : col);
}

} // namespace

int plat_write(int handle, const char* bytes, int n) {
    // A long report to the printer is a safe point to end on SIGTERM.
    if (exitctl::signal_pending() && !plat_exiting()) exitctl::handle_pending_signal();
    if (n < 0 || (n > 0 && !bytes)) return -1;
    if (handle < 0 || handle > 4 || handle == 3) return -1;
    if (g_capture) {
        g_captured[handle].append(bytes, static_cast<size_t>(n));
        return n;
    }
    if (n == 0) return 0;
    switch (handle) {
    case 0:
    case 2:
        return write_fd(2, bytes, n) ? n : -1;
    case 1:
        if (g_teletype || backend::stdout_is_terminal()) {
            teletype(bytes, n);
            return n;
        }
        if (g_stdout_broken) return -1;
        std::fflush(stdout);
        if (write_fd(1, bytes, n)) return n;
        g_stdout_broken = true;
        return -1;
    case 4:
        return printer_write(bytes, n);
    }
    return -1;
}

void plat_close_handle(int handle) {
    if (handle == 1) {
        std::fflush(stdout);
        g_stdout_broken = false;
    }
    if (handle == 4) printer_close();
}

bool plat_output_broken(int handle) {
    return handle == 1 && g_stdout_broken;
}

void plat_capture_output(bool on) {
    g_capture = on;
    if (!on)
        for (auto& s : g_captured)
            s.clear();
}

std::string plat_take_output(int handle) {
    if (handle < 0 || handle > 4) return {};
    std::string s;
    s.swap(g_captured[handle]);
    return s;
}

void plat_stdout_teletype(bool on) {
    g_teletype = on;
}
