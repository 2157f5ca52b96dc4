// Internals shared by the menu module's files: the item pool, the per-window
// close count the running menu uses to notice that an action closed its
// window, the typed prefix, the key routine and the help-line state.
//
// Invariant relied on by n4activate: an item number is valid while
// n4::item_ok() says so; w4close frees every item of the window (through the
// close routine registered with w4on_close) and bumps the window's close
// count, so a running menu compares the count it started with after every
// action, reaction and key routine before it touches the window again.
#pragma once

#include "toolkit/n4.h"
#include "toolkit/w4.h"

namespace n4 {

// The item record of a valid item number, else null.
MenuItem* item(int number);
bool item_ok(int number);

// How many times the window number has been closed so far.
unsigned close_count(int window);

// The window's items in chain order (bounded, so a damaged chain cannot loop).
void chain_of(int window, std::vector<int>& out);

// True when the item opens a sub-menu (action or reaction n4submenu, with a
// pointer to a window number); *window receives that number.
bool submenu_of(const MenuItem& it, int* window);

// Typed prefix shared by all menus (key mode 2).
constexpr int PREFIX_MAX = 20;
extern char prefix[PREFIX_MAX + 1];
extern int prefix_len;

// The key source of menus.
int read_key();

} // namespace n4
