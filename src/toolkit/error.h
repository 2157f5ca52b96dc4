// The error window: every failure of the engine, the menu layouts, the
// menu-choice field and the memory pools is shown here with its number, its
// message and the caller's context lines.
//
// The window is the toolkit's whole-screen window (made by the first
// w4init), so report_error needs w4init to have run: before that it writes
// "Error Number: 980, No Error Window" to handle 0 and ends the program with
// exit code 1. After memory errors (900, 920, 950) it ends the program with
// exit code 1 once a key is pressed. Otherwise it puts the screen back as it
// was and returns the key.
#pragma once

#include "dbase/errors.h"

#include <type_traits>

// Shows error `number` with the context lines; returns the key the user
// pressed. This is also the engine's error hook.
int report_error_lines(int number, const char* const* lines, int count);

// The same with the context lines as arguments:
// report_error(DB_ERR_WINDOW, "(n4calc)").
template <typename... Lines>
int report_error(int number, Lines... lines) {
    static_assert((std::is_convertible_v<Lines, const char*> && ...), "lines are texts");
    static_assert((!std::is_null_pointer_v<Lines> && ...), "the list needs no end mark");
    const char* const texts[] = {static_cast<const char*>(lines)..., nullptr};
    return report_error_lines(number, texts, static_cast<int>(sizeof...(Lines)));
}

// The engine's notice hook: the lines in the error window from row 1, with
// no error number, until a key; the screen is then given back.
int report_notice_lines(const char* const* lines, int count);

// The engine's wait hook (DbWaitHook, installed by w4init): while the engine
// waits for a lock another program holds, a box names the file and Esc gives
// the wait up (the engine then reports it and the operation fails).
int lock_wait_box(const char* file, int phase);
