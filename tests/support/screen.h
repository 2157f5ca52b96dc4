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

// The screen as UTF-8, one line a row (25 lines), trailing blanks cut.
std::string screen_shown(const std::string& screen_text);

// The headless screen as it stands now, shown.
std::string screen_now();

// The same with `count` cells from (row, column) shown as '#': a figure that
// changes from run to run (the options screens' memory figure).
std::string screen_now_masked(int row, int column, int count);

// The 25 rows of a picture given as its first rows, each ending with a
// newline (a raw literal R"( followed by a newline starts with a blank row
// 0): the rows missing below are blank.
std::string screen_picture(const char* rows);

// The letters of a menu's colours: b a background window (yellow on blue),
// . frames and what lies outside (light grey on black), T a title (bright
// white), i the items (yellow on black), k their key letters, H the
// highlighted item.
const std::map<int, char>& menu_colours();

// The attributes of the headless screen as it stands, one letter a cell
// from `letters` ('?' for an attribute not given), 25 lines of 80, each
// ending with a newline: the second picture of a test where colour matters.
std::string screen_attribute_letters(const std::map<int, char>& letters);
