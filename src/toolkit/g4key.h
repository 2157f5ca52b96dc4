// Keyboard input for the toolkit and the programs: g4key() and the named key
// codes they compare against.
//
// A key code is 16-bit: an ordinary key gives its character (1..255, Ctrl-A
// = 1 ... Ctrl-Z = 26), an extended key its PC scan code times 256. Menus,
// entry fields, message boxes, the browser and the report pauses all read
// their keys here (menus and fields may be given another key routine).
#pragma once

// Waits for one key (the screen is brought up to date first) and returns
// its code. Keys typed ahead come back in order; nothing is echoed.
int g4key();

// The PC scan code times 256 of Alt with a letter or digit ('a'/'A' gives
// 1E00h, 'x' 2D00h, '1' 7800h); 0 for any other character.
int g4alt_key(int ch);

// clang-format off
enum : int {
    K4_CTRL_A = 1,  K4_CTRL_B = 2,  K4_CTRL_C = 3,  K4_CTRL_D = 4,
    K4_CTRL_E = 5,  K4_CTRL_F = 6,  K4_CTRL_G = 7,  K4_BACKSPACE = 8,
    K4_TAB = 9,     K4_CTRL_L = 12, K4_ENTER = 13,  K4_CTRL_N = 14,
    K4_CTRL_Q = 17, K4_CTRL_R = 18, K4_CTRL_S = 19, K4_CTRL_V = 22,
    K4_CTRL_W = 23, K4_CTRL_X = 24, K4_CTRL_Y = 25, K4_CTRL_Z = 26,
    K4_ESC = 27,    K4_SLASH = 47,

    K4_SHIFT_TAB = 0x0F00,
    K4_F1 = 0x3B00, K4_F2 = 0x3C00, K4_F3 = 0x3D00, K4_F4 = 0x3E00,
    K4_F5 = 0x3F00, K4_F6 = 0x4000, K4_F7 = 0x4100, K4_F8 = 0x4200,
    K4_F9 = 0x4300, K4_F10 = 0x4400, K4_F11 = 0x8500, K4_F12 = 0x8600,
    K4_HOME = 0x4700, K4_UP = 0x4800, K4_PGUP = 0x4900,
    K4_LEFT = 0x4B00, K4_RIGHT = 0x4D00,
    K4_END = 0x4F00, K4_DOWN = 0x5000, K4_PGDN = 0x5100,
    K4_INS = 0x5200, K4_DEL = 0x5300,
    K4_CTRL_LEFT = 0x7300, K4_CTRL_RIGHT = 0x7400,
    K4_CTRL_END = 0x7500, K4_CTRL_PGDN = 0x7600, K4_CTRL_HOME = 0x7700,
    K4_CTRL_PGUP = 0x8400,
    K4_ALT_X = 0x2D00,
    // A click of the mouse's left button (the wheel comes as Up and Down):
    // w4mouse_row() and w4mouse_col() in w4.h say which screen cell.
    K4_MOUSE = 0xFE00,
};
// clang-format on
