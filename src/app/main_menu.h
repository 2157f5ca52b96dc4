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

// One line of a main menu: its text (the menu keeps the pointer), the key
// letter (0 for headings and blank lines, which cannot be chosen), the
// routine it runs and its help line (null for none).
struct MainMenuLine {
    const char* text;
    int key;
    int (*routine)(int);
    const char* help;
};

// Where and how the menu is drawn.
struct MainMenuShape {
    int top, left, bottom, right; // the background window
    const char* title;            // centred on the top border, bright white
    int row, column;              // top-left corner of the menu's frame
};

// Builds the menu on a fresh background window and returns the menu
// window (bordered, selected, not yet running); *background receives the
// background window.
int build_main_menu(const MainMenuLine* lines, int count, const MainMenuShape& shape,
                    int* background);

// Shows the menu and runs the chosen lines' routines until the user leaves
// the menu (or a routine ends the program).
void run_main_menu(const MainMenuLine* lines, int count, const MainMenuShape& shape);

// Closes every window but the whole-screen window, so that the next menu is
// built on a clean stacking list.
void close_stray_windows();
