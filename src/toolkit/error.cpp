// The error window: report_error and the table of error messages.
//
// The window is the whole-screen window of the first w4init. While it shows
// it covers everything; afterwards the screen, the cursor and the selected
// window are exactly as before, whether or not the covered windows keep
// their own images, so an interrupted browse, menu or report carries on.
#include "toolkit/error.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/exit.h"
#include "platform/handles.h"
#include "platform/video.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace {

struct ErrorText {
    int number;
    const char* message;
};

// The table is searched from the top by error_message, so its order does not matter: 595 stands
// between 380 and 400. A number should appear once, because a second entry with the same number
// would not be reached.
const ErrorText kErrors[] = {
    {100, "Creating File"},
    {120, "Opening File"},
    {140, "Reading from File"},
    {150, "Seeking to File Position"},
    {160, "Writing to File"},
    {180, "Closing File"},
    {190, "Removing File"},
    {200, "File is not a Database:"},
    {240, "No Open Database"},
    {260, "Record Length is Too Large"},
    {270, "Unrecognized Field"},
    {300, "Building Index File"},
    {310, "Closing Index File"},
    {320, "File is not an Index File"},
    {330, "Index File is out of Date"},
    {335, "Index File Record does not Exist"},
    {340, "Key is not Unique"},
    {350, "Key Evaluates to Logical Result"},
    {360, "Key Length or Type has Changed"},
    {370, "Key Length over 100 Characters"},
    {380, "Seek on Database with no Index File"},
    {595, "Wrong Number of Parameters in Expression"},
    {400, "Locking a File"},
    {450, "Unlocking a File"},
    {500, "Database not Located while Evaluating Expression"},
    {510, "Executing Null Expression"},
    {520, "Expecting \",\" or \")\" while Evaluating Expression"},
    {530, "Expression is not Complete"},
    {515, "Illegal Date"},
    {540, "Overflow while Evaluating Expression"},
    {550, "Parameter or Operator has the Wrong Type"},
    {560, "Right Bracket Missing in Expression"},
    {570, "Unrecognized Function in Expression"},
    {575, "Unrecognized Operator in Expression"},
    {580, "Unrecognized Value in Expression"},
    {590, "Unterminated String in Expression"},
    {600, "Editing Memo File with Editor"},
    {620, "Memo File Name Inconsistency"},
    {640, "Memo File Entry is over 32767 Bytes"},
    {700, "Illegal Window Reference Number"},
    {840, "Relating Databases"},
    {820, "No Controlling Database"},
    {800, "Illegal Related Database"},
    {900, "Out of Memory"},
    {920, "Memory Allocation Error"},
    {950, "Overwritten Memory"},
    {1000, "Not Enough Memory to Sort"},
    {1010, "Too Many Records in Sort"},
};

// Left edge of all text in the window. It also limits the room for a line: on an 80-column screen,
// 80 - 10 leaves 70 characters.
constexpr int kColumn = 10;

} // namespace

// A linear search; the null result for an unknown number makes report_error_lines leave out the
// message row instead of failing.
const char* error_message(int number) {
    for (const ErrorText& e : kErrors)
        if (e.number == number) return e.message;
    return nullptr;
}

// Gathers the arguments into an array and hands over to report_error_lines. Arguments are read as
// const char* until a null pointer, so a call without context texts still has to pass that null.
// The texts are not copied, only their pointers, which is enough because they are shown before
// this returns.
int report_error(int number, ...) {
    std::vector<const char*> lines;
    va_list ap;
    va_start(ap, number);
    for (const char* t = va_arg(ap, const char*); t; t = va_arg(ap, const char*))
        lines.push_back(t);
    va_end(ap);
    return report_error_lines(number, lines.data(), static_cast<int>(lines.size()));
}

int report_error_lines(int number, const char* const* lines, int count) {
    const int screen = w4screen_window();
    if (screen < 0) {
        // An array rather than a pointer, so that sizeof gives the text's length; the 1 taken off
        // is the terminating NUL.
        static const char kNoWindow[] = "\nError Number: 980, No Error Window";
        plat_write(0, kNoWindow, static_cast<int>(sizeof kNoWindow - 1));
        plat_exit(1);
    }
    // What the window covers, to give it back exactly.
    std::vector<unsigned char> saved(plat_video(), plat_video() + PLAT_VIDEO_BYTES);
    // Read before the window is selected and drawn, since the prompt below moves the cursor.
    const int cursor_row = plat_cursor_row(), cursor_col = plat_cursor_col();

    // The selection that was in force, put back at the end; a negative value means there is
    // nothing to select again.
    const int previous = w4select(screen);
    w4activate(screen);
    w4clear(0);
    w4say(1, kColumn, "Error Number:");
    // "Error Number:" takes 13 characters from column 10, so the number's 7 columns begin right
    // after it, at column 23.
    w4say_int(1, kColumn + 13, number, 7);
    // The message and each context line step the row before writing, so row 2 stays blank and text
    // starts at row 3. With a message and two context lines the rows are 3, 4 and 5, and the
    // prompt lands on row 7.
    int row = 2;
    const int room = w4screen_columns() - kColumn;
    // An unknown number takes no row here, and the context lines then start at row 3. A longer
    // message is cut at the right edge of the screen.
    if (const char* message = error_message(number)) {
        ++row;
        w4say_n(row, kColumn, message,
                static_cast<int>(std::min<size_t>(std::strlen(message), room)));
    }
    for (int i = 0; i < count; ++i) {
        // A null entry, or a null array with a positive count, is shown as an empty line that
        // still takes up its row.
        const char* text = lines && lines[i] ? lines[i] : "";
        ++row;
        w4say_n(row, kColumn, text, static_cast<int>(std::min<size_t>(std::strlen(text), room)));
    }
    row += 2;
    static const char kPress[] = "Press a key ...";
    w4say(row, kColumn, kPress);
    // Puts the cursor just behind the 15 characters of the prompt, at column 25.
    w4cursor(row, kColumn + static_cast<int>(sizeof kPress - 1));
    const int key = g4key();
    w4cursor(-1, -1);

    // The memory errors end the program here, after the user has seen the message and pressed a
    // key, so nothing below runs for them.
    if (number == 900 || number == 920 || number == 950) w4exit(1);

    // The order matters: the saved image is copied back after the window is deactivated, so it
    // overrides whatever deactivating painted. The cursor follows, and the earlier window is
    // selected last.
    w4deactivate(screen);
    std::memcpy(plat_video(), saved.data(), saved.size());
    plat_cursor(cursor_row, cursor_col);
    if (previous >= 0) w4select(previous);
    return key;
}
