// Screens as literal text, for tests that compare a whole screen.
//
// screen_shown turns the headless screen (plat_screen_text: 25 rows of CP437
// bytes) into UTF-8 text with each row's trailing blanks cut, so that a test
// can hold the screen it expects as a raw string literal that reads like the
// screen itself; screen_picture completes such a literal, given as its first
// rows, with the blank rows below them.
#pragma once

#include <map>
#include <string>
#include <vector>

// The screen as UTF-8, one line a row (25 lines), trailing blanks cut.
std::string screen_shown(const std::string& screen_text);

// The headless screen as it stands now, shown.
std::string screen_now();

// The screen as a terminal of `rows` rows (24 or 25) shows it; masked: with
// `count` cells from (row, column) of that picture shown as '#'.
std::string screen_now_on(int rows);
std::string screen_now_on_masked(int rows, int row, int column, int count);

// Runs `run` with the keys given as the key script and returns the screen
// at each key wait as a terminal of `rows` rows shows it (the options
// screens' memory figure, row 2, columns 61-66, shown as '#': it changes
// from run to run).
std::vector<std::string> screens_at_key_waits(void (*run)(), const std::vector<int>& keys,
                                              int rows);

// The same with `count` cells from (row, column) shown as '#': a figure that
// changes from run to run (the options screens' memory figure).
std::string screen_now_masked(int row, int column, int count);

// The 25 rows of a picture given as its first rows, each ending with a
// newline (a raw literal R"( followed by a newline starts with a blank row
// 0): the rows missing below are blank.
std::string screen_picture(const char* rows);
// The same for a terminal of `count` rows.
std::string screen_picture_on(int count, const char* rows);

// The letters of a menu's colours: b a background window (yellow on blue),
// . frames and what lies outside (light grey on black), T a title (bright
// white), i the items (yellow on black), k their key letters, H the
// highlighted item.
const std::map<int, char>& menu_colours();

// The attributes of the headless screen as it stands, one letter a cell
// from `letters` ('?' for an attribute not given), 25 lines of 80, each
// ending with a newline: the second picture of a test where colour matters.
std::string screen_attribute_letters(const std::map<int, char>& letters);
