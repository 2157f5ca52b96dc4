// uidemo: tries out the toolkit's menus on the terminal.
//
// The main menu is a bordered box: "Colours" opens a sub-menu (n4submenu as
// the item's action), "Long list" a box of forty items that scrolls,
// "Pull-down bar" a one-line bar whose entries open pull-down boxes, "Form"
// the entry-field form when the program is built with it. Whatever is chosen
// is written on the status line (row 22) so a user, or a test reading the
// screen, can see it. Esc or "Quit" ends the program with status 0.
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "platform/terminal.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

// The entry-field form (form_demo.cpp); this default stands in for it until
// that file is part of the program.
__attribute__((weak)) int form_demo() {
    return 0;
}

namespace {

constexpr int STATUS_ROW = 22;

void status(const char* text) {
    char line[81];
    std::snprintf(line, sizeof line, "%-80s", text);
    w4write_at(STATUS_ROW, 0, line, 80, 0x07);
}

// --- Colours: a sub-menu opened with Enter ------------------------------------

int colour_menu = -1;

int choose_colour(int item) {
    char text[80];
    std::snprintf(text, sizeof text, "Colour: %s", n4text(item));
    status(text);
    return 0; // stay in the sub-menu; Esc goes back
}

// --- Long list: scrolls by one at its edges, pages with PgUp/PgDn --------------

char list_texts[40][16];

int long_list(int) {
    int main_menu = w4select(-1);
    int list = w4define(-1, -1, -1, -1);
    w4title(0, -1, " Forty items ", 15);
    for (int i = 0; i < 40; ++i) {
        std::snprintf(list_texts[i], sizeof list_texts[i], "List item %02d", i + 1);
        n4item(list_texts[i]);
        n4key(0, 0, -1);
        n4parameter(i + 1);
    }
    n4calc(list, 8, 44);
    w4select(list);
    w4height(10); // frame rows 8..19: ten rows of items, so the list scrolls
    int chosen = n4activate(list);
    w4close(list);
    w4select(main_menu);
    char text[80];
    if (chosen >= 1 && chosen <= 40)
        std::snprintf(text, sizeof text, "List: %s", list_texts[chosen - 1]);
    else
        std::snprintf(text, sizeof text, "List: none");
    status(text);
    return 0;
}

// --- Pull-down bar ----------------------------------------------------------------

int file_box = -1, edit_box = -1, view_box = -1;

int pulled(int item) {
    char text[80];
    std::snprintf(text, sizeof text, "Bar: %s", n4text(item));
    status(text);
    return 0;
}

void box_item(const char* text, const char* help) {
    n4item(text);
    n4message(help);
    n4action(pulled);
}

int bar_demo(int) {
    int main_menu = w4select(-1);
    w4deactivate(main_menu); // the bar and its boxes have the screen to themselves

    int bar = w4define(0, 0, 0, 79);
    n4item("File");
    n4reaction(n4submenu);
    n4pointer(&file_box);
    n4item("Edit");
    n4reaction(n4submenu);
    n4pointer(&edit_box);
    n4item("View");
    n4reaction(n4submenu);
    n4pointer(&view_box);

    file_box = w4define(-1, -1, -1, -1);
    box_item("New file", "Start an empty file");
    box_item("Open file", "Open a file from disk");
    box_item("Save file", "Save the file");
    edit_box = w4define(-1, -1, -1, -1);
    box_item("Cut", "Cut the selection");
    box_item("Copy", "Copy the selection");
    box_item("Paste", "Paste what was cut or copied");
    view_box = w4define(-1, -1, -1, -1);
    box_item("Zoom in", "Larger text");
    box_item("Zoom out", "Smaller text");

    n4pulldown(bar);
    status("Bar: Left/Right move along the bar, Esc leaves it");
    n4activate(bar);
    w4deactivate(bar);
    for (int w : {view_box, edit_box, file_box, bar})
        w4close(w);
    status("Bar: closed");
    w4select(main_menu);
    n4refresh(main_menu);
    return 0;
}

// --- Form ----------------------------------------------------------------------

int form(int) {
    int main_menu = w4select(-1);
    w4deactivate(main_menu);
    form_demo();
    w4clear(-1);
    status("Form: done");
    w4select(main_menu);
    n4refresh(main_menu);
    return 0;
}

// --- Main menu ----------------------------------------------------------------

int run_main_menu() {
    int menu = w4define(-1, -1, -1, -1);
    w4title(0, -1, " Menu demo ", 15);
    n4skip(n4item("Use the cursor keys or a letter"), 1);
    n4skip(n4item(""), 1);
    n4item("Colours                        ");
    n4key('C', 0, 0);
    n4action(n4submenu);
    n4pointer(&colour_menu);
    n4message("A sub-menu: Enter opens it, Esc comes back");
    n4item("Long list                      ");
    n4key('L', 0, 0);
    n4action(long_list);
    n4message("Forty items that scroll; PgUp and PgDn page");
    n4item("Pull-down bar                  ");
    n4key('P', 0, 0);
    n4action(bar_demo);
    n4message("A bar whose entries open pull-down boxes");
    n4item("Form                           ");
    n4key('F', 0, 0);
    n4action(form);
    n4message("Entry fields of every type");
    n4skip(n4item(""), 1);
    n4item("Quit                           ");
    n4key('Q', 0, 0);
    n4parameter(-1);
    n4message("Leave the demo");

    colour_menu = w4define(-1, -1, -1, -1);
    for (const char* c : {"Red", "Green", "Blue", "Grey"}) {
        n4item(c);
        n4action(choose_colour);
    }

    n4calc(menu, 2, 20);
    int result = n4activate(menu);
    w4close(colour_menu);
    w4close(menu);
    return result;
}

} // namespace

int main() {
    plat_terminal_start();
    w4init(10, 20, 40);
    w4clear(-1);
    w4cursor(-1, -1);
    status("Ready");
    run_main_menu();
    w4clear(-1);
    w4exit(0);
}
