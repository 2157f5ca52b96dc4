// The keyboard: 16-bit PC key codes from the terminal or from a test script.
//
// A key code is a character (1..255, code page 437) or, for an extended key,
// its PC keyboard scan code times 256 (F1 3B00h, Up 4800h, Alt-X 2D00h...).
// The named codes are in toolkit/g4key.h.
//
// With the terminal backend running (terminal.h) keys are decoded from the
// terminal's bytes (escape sequences, UTF-8). Otherwise keys come from the
// script queued with plat_script_keys/plat_script_text. When the script runs
// dry a headless read returns Esc (27); after 1000 dry reads in a row the
// program ends with a message on standard error and exit code 2, so a test
// that waits for a key it never scripted cannot hang.
#pragma once

#include <vector>

// The key code of a mouse click (an extended key no keyboard has):
// plat_mouse_row() and plat_mouse_col() then give the screen cell clicked.
constexpr int PLAT_KEY_MOUSE = 0xFE00;
int plat_mouse_row();
int plat_mouse_col();
// For tests: queues a click on a screen cell as the next scripted key.
void plat_script_click(int row, int col);

// Waits for one key and returns its code. Brings the terminal up to date
// first. Nothing is echoed.
int plat_read_key();

// True when a key is waiting (typed ahead, or left in the script).
bool plat_key_ready();

// Puts keys back, in order, in front of every key still to be read (a wait
// that looked at the keys typed meanwhile leaves them for their reader).
void plat_unread_keys(const std::vector<int>& keys);

// Queue keys for the headless backend, after those already queued.
void plat_script_keys(const std::vector<int>& keys);
// Queue each byte of a text as a key (CP437 bytes; '\r' is Enter).
void plat_script_text(const char* text);
// Drops whatever is left in the script and resets the dry-read count.
void plat_script_clear();

// The code of Alt with a character: the PC scan code of its key times 256
// (letters in either case, digits, punctuation by the key it is on; 'x'
// gives 2D00h); 0 for a character with no key of its own.
int plat_alt_key(int ch);

// For tests: a routine called at every headless key read, before the key is
// taken from the script, so a test can look at the screen as the program
// waits (null removes it).
void plat_set_key_wait_hook(void (*hook)());
