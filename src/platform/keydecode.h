// Internal: turning the bytes a terminal sends into PC key codes.
//
// The decoder is fed the terminal's bytes one at a time and hands back key
// codes in order. Escape sequences of the common terminals (xterm, PuTTY,
// rxvt, screen/tmux, the Linux console) are understood without terminfo;
// the backend adds the terminfo entry's own key strings, which win where
// they match. A sequence it does not know is dropped whole, never as stray
// letters. UTF-8 characters become CP437 bytes; those CP437 lacks are
// refused (counted in refused(), the backend rings the bell).
//
// An Esc byte alone is ambiguous (Esc key, or the start of a sequence or an
// Alt key): while waiting() is true the caller waits a short delay for more
// bytes and then calls timeout(), which settles what is held.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

// A mouse click as the terminal reported it: 0-based terminal row and column.
struct MouseClick {
    int row = -1, col = -1;
};

class KeyDecoder {
  public:
    // A key string (from terminfo) and its code; exact matches win over the
    // built-in rules. Strings shorter than 2 bytes are ignored.
    void add_sequence(const std::string& seq, int code);

    // Whether mouse reports are taken (the terminal was asked for them);
    // otherwise, as at first, they are dropped like any unknown sequence.
    void take_mouse(bool on) { mouse_ = on; }

    void feed(unsigned char byte);
    void timeout();
    bool waiting() const { return !pending_.empty(); }
    // Pops a key; for PLAT_KEY_MOUSE the click it stands for goes to *click.
    bool pop(int* key, MouseClick* click = nullptr);
    bool ready() const { return !keys_.empty(); }
    int refused() const { return refused_; }

  private:
    enum class Result { need_more, done };
    Result step(bool final);
    int parse_csi(std::size_t& used, bool final, bool& need_more);
    int parse_ss3(std::size_t& used, bool final, bool& need_more);
    void emit(int code) {
        if (code > 0) keys_.push_back(code);
    }
    void meta_byte(unsigned char b);

    std::string pending_;
    std::deque<int> keys_;
    std::deque<MouseClick> clicks_; // one for each PLAT_KEY_MOUSE in keys_
    std::vector<std::pair<std::string, int>> extra_;
    int refused_ = 0;
    bool mouse_ = false;
    bool discarding_ = false; // inside an overlong sequence, up to its final byte
};

// For tests and tools: decodes a whole byte string (a timeout after it).
// Refused characters are counted into *refused when it is not null.
std::vector<int> plat_decode_keys(const std::string& bytes, int* refused = nullptr);
