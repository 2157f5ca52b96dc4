// The error window: report_error and the table of error messages.
//
// The window is the whole-screen window of the first w4init. While it shows
// it covers everything; afterwards the screen, the cursor and the selected
// window are exactly as before, whether or not the covered windows keep
// their own images, so an interrupted browse, menu or report carries on.
#include "toolkit/error.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbase/errors.h"
#include "platform/exit.h"
#include "platform/handles.h"
#include "platform/video.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace {

// Left edge of all text in the window. It also limits the room for a line: on an 80-column screen,
// 80 - 10 leaves 70 characters.
constexpr int kColumn = 10;

// The error window: from row 1, the heading (the error number, or none),
// then each line at column 10, a row left empty and "Press a key ...";
// waits for a key, and gives the screen back as it was unless the error
// ends the program. Returns the key.
int error_window(int number, const char* const* lines, int count) {
    const int screen = w4screen_window();
    if (screen < 0) {
        static const char kNoWindow[] = "\nError Number: 980, No Error Window";
        plat_write(0, kNoWindow, static_cast<int>(sizeof kNoWindow - 1));
        plat_exit(1);
    }
    // What the window covers, to give it back exactly.
    std::vector<unsigned char> saved(plat_video(), plat_video() + PLAT_VIDEO_BYTES);
    const int cursor_row = plat_cursor_row(), cursor_col = plat_cursor_col();

    const int previous = w4select(screen);
    w4activate(screen);
    w4clear(0);
    int row = 0;
    const int room = w4screen_columns() - kColumn;
    if (number >= 0) {
        w4say(1, kColumn, "Error Number:");
        w4say_int(1, kColumn + 13, number, 7);
        row = 2;
        if (const char* message = db_error_text(number)) {
            ++row;
            w4say_n(row, kColumn, message,
                    static_cast<int>(std::min<size_t>(std::strlen(message), room)));
        }
    }
    for (int i = 0; i < count; ++i) {
        const char* text = lines && lines[i] ? lines[i] : "";
        ++row;
        w4say_n(row, kColumn, text, static_cast<int>(std::min<size_t>(std::strlen(text), room)));
    }
    row += 2;
    static const char kPress[] = "Press a key ...";
    w4say(row, kColumn, kPress);
    w4cursor(row, kColumn + static_cast<int>(sizeof kPress - 1));
    const int key = g4key();
    w4cursor(-1, -1);

    if (number >= 0 && db_error_is_fatal(number)) w4exit(1);

    w4deactivate(screen);
    std::memcpy(plat_video(), saved.data(), saved.size());
    plat_cursor(cursor_row, cursor_col);
    if (previous >= 0) w4select(previous);
    return key;
}

} // namespace

int report_error_lines(int number, const char* const* lines, int count) {
    return error_window(number, lines, count);
}

int report_notice_lines(const char* const* lines, int count) {
    return error_window(-1, lines, count);
}
