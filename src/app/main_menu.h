// The main menu that both programs show between their actions.
//
// Each selectable line's action only records which line was chosen and ends
// the menu run; run_main_menu then removes the background window, runs the
// line's routine with the menu window selected (each routine removes that
// window first, as it would when run from inside the menu), closes whatever
// windows the routine left and builds the menu again. So no menu run is
// nested inside another's action and no window of a finished menu stays.
// Leaving the menu with its exit key (Esc) removes the menu window and
// returns; the caller then closes the tables and ends the program.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

// One line of a main menu: its text (the menu keeps the pointer), the key
// letter (0 for headings and blank lines, which cannot be chosen), the
// routine it runs and its help line (null for none).
struct MainMenuLine {
    const char* text;
    int key;
    int (*routine)(int);
    const char* help;
};

// The help line of the report lines that have one.
extern const char MENU_REPORT_HELP[];

// The lines of a program's main menu: "Use cursor keys and press enter" and
// a blank line; "Enter or Browse:-" with the program's entry lines; a blank
// line and "Reports:-" with its report lines; a blank line and "Other:-"
// with "Reindex Database" (running `reindex`) and "Quit" (quit_action, with
// its reminder to make a backup copy as help line).
std::vector<MainMenuLine> program_menu_lines(std::initializer_list<MainMenuLine> entries,
                                             std::initializer_list<MainMenuLine> reports,
                                             int (*reindex)(int));

// Where and how the menu is drawn.
struct MainMenuShape {
    int top, left, bottom, right; // the background window
    const char* title;            // centred on the top border, bright white
    int row, column;              // top-left corner of the menu's frame
};

// Builds the menu on a fresh background window and returns the menu
// window (bordered, selected, not yet running); *background receives the
// background window.
int build_main_menu(std::span<const MainMenuLine> lines, const MainMenuShape& shape,
                    int* background);

// Shows the menu and runs the chosen lines' routines until the user leaves
// the menu (or a routine ends the program).
void run_main_menu(std::span<const MainMenuLine> lines, const MainMenuShape& shape);

// Closes every window but the whole-screen window, so that the next menu is
// built on a clean stacking list.
void close_stray_windows();
