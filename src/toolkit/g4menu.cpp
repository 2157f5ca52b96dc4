// Key routines that let an entry field take its value from a menu: g4menu
// opens the menu as soon as the field is entered, g4menu_key when the user
// presses F1 or Ctrl-L. The menu window's number is the field's routine
// value; its items are the values offered.
//
// The menu ends either with the parameter of the chosen item or with a key,
// and both are plain numbers (an item's default parameter is its own number,
// which may equal a key code). While the menu runs, each item that has
// neither action nor reaction is given a parameter no key can have, so the
// two cannot be confused; the parameters are put back before returning.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/error.h"
#include "toolkit/g4internal.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"
#include "toolkit/w4_internal.h"

namespace {

constexpr int kChosenBase = -20000; // item k of the menu ends it with kChosenBase - k
constexpr int kMaxItems = 10000;

// Runs the menu for the field. Returns the key for the read, or 1000000 when
// the menu was left with Esc or Ctrl-Q (the caller decides what that means).
constexpr int kLeftWithEscape = 1000000;

int run_menu(GetField* field, char* buffer, int menu_window) {
    if (field->data_width < 0 || field->data_width > G4_MAX_WIDTH) {
        report_error(DB_ERR_OVERWRITTEN, "g4menu");
        return K4_ESC;
    }
    WindowRecord* menu = w4record(menu_window);
    if (!menu) return 0;

    // Start on the item that shows the current value.
    int form_window = w4select(menu_window);
    std::string value(buffer, strnlen(buffer, static_cast<size_t>(field->data_width)));
    int start = n4find(value.c_str());
    if (start >= 0) n4start(start);
    w4select(form_window);

    std::vector<std::pair<int, int>> saved;
    std::vector<int> items;
    for (int it = menu->first_item; it >= 0 && static_cast<int>(items.size()) < kMaxItems;) {
        MenuItem* m = n4record(it);
        if (!m) break;
        if (!m->action && !m->reaction) {
            saved.emplace_back(it, m->parameter);
            m->parameter = kChosenBase - static_cast<int>(items.size());
        }
        items.push_back(it);
        it = m->next;
    }
    int result = n4activate(menu_window);
    for (auto& [it, parameter] : saved)
        if (MenuItem* m = n4record(it)) m->parameter = parameter;
    w4select(form_window);

    int ordinal = kChosenBase - result;
    if (result <= kChosenBase && ordinal < static_cast<int>(items.size())) {
        const char* text = n4text(items[static_cast<size_t>(ordinal)]);
        int n = field->data_width;
        std::memset(buffer, ' ', static_cast<size_t>(n));
        if (text) {
            size_t len = strnlen(text, static_cast<size_t>(n));
            std::memcpy(buffer, text, len);
        }
        buffer[n] = '\0';
        n4field_help_show(field->message ? field->message : "");
        return K4_ENTER;
    }
    switch (result) {
    case K4_ESC:
    case K4_CTRL_Q:
        return kLeftWithEscape + result;
    case K4_CTRL_B:
    case K4_CTRL_C:
    case K4_CTRL_N:
    case K4_CTRL_R:
    case K4_PGUP:
    case K4_PGDN:
    case K4_CTRL_END:
    case K4_CTRL_HOME:
        return result;
    case K4_CTRL_E:
    case K4_CTRL_S:
    case K4_CTRL_Z:
    case K4_SHIFT_TAB:
    case K4_UP:
    case K4_LEFT:
        return K4_UP;
    default:
        return K4_TAB;
    }
}

} // namespace

int g4menu(GetField* field, char* buffer, int menu_window) {
    if (!field || !buffer) return 0;
    int key = run_menu(field, buffer, menu_window);
    if (key >= kLeftWithEscape) key -= kLeftWithEscape;
    return key;
}

int g4menu_key(GetField* field, char* buffer, int menu_window) {
    if (!field || !buffer) return 0;
    int key = g4key();
    if (key != K4_F1 && key != K4_CTRL_L) return key;
    key = run_menu(field, buffer, menu_window);
    // Esc or Ctrl-Q from the menu goes back to typing.
    if (key >= kLeftWithEscape) return -1;
    return key;
}
