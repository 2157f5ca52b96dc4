// The window record, for the toolkit's own modules (menus, entry fields,
// the error window) and its tests; callers above the toolkit use the calls
// of w4.h.
#pragma once

#include "toolkit/w4.h"

#include <vector>

// One window. Pointers are caller-owned (kept, never copied or freed);
// contents and beneath are the toolkit's own screen copies of the frame
// (empty = none). top/left/width/height are the inner area; with a border
// the frame is one cell larger on every side. -1 in top/left/width/height
// means "not known yet" (a menu layout or the first activation sets it).
struct WindowRecord {
    int next = -1;     // next window up the stacking list, -1 none
    int previous = -1; // next window down, -1 none
    int handle = -1;   // -1: the screen; else the DOS handle written to
    int top = 0, left = 0;
    int row = 0, column = 0; // current output position
    int width = 0;
    int area_bytes = 0; // rows x columns x 2 of the frame
    int height = 0;
    int active = 0;               // 1 while shown
    const char* border = nullptr; // 8 characters, null = no border
    long border_attribute = 0;
    long attribute = W4_TEXT_ATTRIBUTE;
    std::vector<unsigned char> contents; // image kept while covered (w4retain)
    std::vector<unsigned char> beneath;  // screen under it while shown (w4popup)
    int title_row = 0, title_column = 0; // on the frame; column -1 = centred
    const char* title = nullptr;
    long title_attribute = 0;
    int first_field = -1, last_field = -1; // entry-field chain
    int release_fields = -1;               // non-zero: fields are freed when a read ends
    char delimiters[2] = {0, 0};           // shown left and right of each field, 0 none
    long field_attribute = W4_FIELD_ATTRIBUTE;
    int first_item = -1, last_item = -1; // menu-item chain
    int start_item = -1;                 // item highlighted first, -1 = the first
    int horizontal = 0;                  // menu moves with Left/Right
    int item_width = 0;                  // width of placed items, 0 = width - 2
    int key_mode = 1;
    int ignore_case = 1;
    long item_attribute = W4_ITEM_ATTRIBUTE;
    long selected_attribute = W4_SELECTED_ATTRIBUTE;
    int redraw = 0;
    int arrow_exit = 0;
    int exit_key1 = 27, exit_key2 = 3; // keys that end the menu
    int exit_low = 0, exit_high = 0;   // range of unmatched keys that end it

    bool in_use = false; // the record holds a defined window
};

// The record of a defined window, or null. The pointer stays valid until
// the window is closed (the pool never moves its records).
WindowRecord* w4record(int window);
