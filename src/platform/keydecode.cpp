// The terminal byte decoder: escape sequences, Alt keys, UTF-8.
//
// Forms understood (ESC is 1Bh, CSI is "ESC ["):
//   CSI A/B/C/D/H/F          cursor keys, Home, End (xterm normal mode)
//   ESC O A/B/C/D/H/F        the same in application mode (xterm, PuTTY, tmux)
//   ESC O P/Q/R/S            F1-F4 (xterm, tmux, PuTTY in xterm mode)
//   CSI 1;m P/Q/R/S, CSI 1;m A... with modifiers m (2 shift, 3 alt, 5 ctrl)
//   CSI n ~                  1 Home 2 Ins 3 Del 4 End 5 PgUp 6 PgDn 7 Home
//                            8 End, 11-15 F1-F5 (PuTTY, rxvt), 17-21 F6-F10,
//                            23/24 F11/F12; "CSI n;m ~" with modifiers
//   CSI n ^ / CSI n $        rxvt's Ctrl and Shift forms of the above
//   CSI [ A-E                F1-F5 on the Linux console
//   ESC O a-d, CSI a-d       rxvt's Ctrl and Shift with the cursor keys
//   ESC O j-y, M ...         the keypad in application mode
//   CSI Z                    Shift-Tab
//   ESC x, or x with the 80h (meta) bit set: Alt-x
//   CSI < b;x;y M            an SGR (1006) mouse report: a press of the left
//                            button is PLAT_KEY_MOUSE with its cell, the
//                            wheel Up and Down; releases, other buttons and
//                            motion are dropped
// Anything else that starts like a sequence (private CSI forms such as
// mouse or focus reports, unknown finals or numbers) is dropped whole.
#include "platform/keydecode.h"

#include "platform/cp437.h"
#include "platform/keys.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr std::size_t kMaxSequence = 32;

enum Mod { SHIFT = 1, ALT = 2, CTRL = 4 };

// PC codes of the keys a sequence can name: plain, Shift, Ctrl, Alt.
struct KeyCodes {
    int plain, shift, ctrl, alt;
};

// clang-format off
enum Named { HOME, UP, PGUP, LEFT, RIGHT, END, DOWN, PGDN, INS, DEL,
             F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, NAMED_COUNT };

constexpr KeyCodes kNamed[NAMED_COUNT] = {
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};
// clang-format on

// Ctrl wins over Alt, Alt over Shift, as on the PC keyboard.
int with_mods(int named, int mods) {
    const KeyCodes& k = kNamed[named];
    if (mods & CTRL) return k.ctrl;
    if (mods & ALT) return k.alt;
    if (mods & SHIFT) return k.shift;
    return k.plain;
}

// The named key of "CSI n ~" (-1: none).
int tilde_key(int n) {
    switch (n) {
    case 1:
    case 7:
        return HOME;
    case 2:
        return INS;
    case 3:
        return DEL;
    case 4:
    case 8:
        return END;
    case 5:
        return PGUP;
    case 6:
        return PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return F1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return F6 + (n - 17);
    case 23:
        return F11;
    case 24:
        return F12;
    default:
        return -1;
    }
}

// The named key of a letter final (CSI or SS3), -1 none.
int letter_key(unsigned char f) {
    switch (f) {
    case 'A':
        return UP;
    case 'B':
        return DOWN;
    case 'C':
        return RIGHT;
    case 'D':
        return LEFT;
    case 'H':
        return HOME;
    case 'F':
        return END;
    case 'P':
        return F1;
    case 'Q':
        return F2;
    case 'R':
        return F3;
    case 'S':
        return F4;
    default:
        return -1;
    }
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl; 8 meta as alt).
int mods_of(int param) {
    if (param < 2) return 0;
    int bits = param - 1;
    int m = bits & 7;
    if (bits & 8) m |= ALT;
    return m;
}

} // namespace

int plat_alt_key(int ch) {
    static const char* const rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const int starts[] = {0x10, 0x1E, 0x2B};
    static const char shifted[] = "!@#$%^&*()_+{}:\"~|<>?";
    static const char base[] = "1234567890-=[];'`\\,./";
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    for (int i = 0; shifted[i]; ++i)
        if (ch == shifted[i]) ch = base[i];
    if (ch >= '1' && ch <= '9') return (0x78 + ch - '1') << 8;
    if (ch == '0') return 0x8100;
    if (ch == '-') return 0x8200;
    if (ch == '=') return 0x8300;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (ch == rows[r][i]) return (starts[r] + i) << 8;
    return 0;
}

void KeyDecoder::add_sequence(const std::string& seq, int code) {
    if (seq.size() < 2 || code <= 0) return;
    for (auto& e : extra_)
        if (e.first == seq) {
            e.second = code;
            return;
        }
    extra_.emplace_back(seq, code);
}

bool KeyDecoder::pop(int* key, MouseClick* click) {
    if (keys_.empty()) return false;
    *key = keys_.front();
    keys_.pop_front();
    if (*key == PLAT_KEY_MOUSE && !clicks_.empty()) {
        if (click) *click = clicks_.front();
        clicks_.pop_front();
    }
    return true;
}

void KeyDecoder::feed(unsigned char byte) {
    if (discarding_) {
        if (byte >= 0x20) {
            if (byte >= 0x40 && byte <= 0x7E) discarding_ = false;
            return;
        }
        discarding_ = false; // a control byte ends it and is a key itself
    }
    pending_.push_back(static_cast<char>(byte));
    while (!pending_.empty() && step(false) == Result::done) {
    }
}

void KeyDecoder::timeout() {
    while (!pending_.empty())
        step(true);
}

// A byte with the 80h bit that is not UTF-8: the meta bit on a key.
void KeyDecoder::meta_byte(unsigned char b) {
    int alt = plat_alt_key(b & 0x7F);
    if (alt)
        emit(alt);
    else
        ++refused_;
}

// Settles the start of pending_: consumes one key's bytes and returns done,
// or returns need_more when the bytes so far may still grow into a sequence
// (only when !final).
KeyDecoder::Result KeyDecoder::step(bool final) {
    const auto* p = reinterpret_cast<const unsigned char*>(pending_.data());
    const std::size_t n = pending_.size();
    auto consume = [&](std::size_t k) {
        pending_.erase(0, k);
        return Result::done;
    };
    const unsigned char b0 = p[0];

    if (b0 == ESC) {
        // The terminfo entry's own strings first.
        bool prefix = false;
        for (const auto& e : extra_) {
            if (n >= e.first.size() && pending_.compare(0, e.first.size(), e.first) == 0) {
                emit(e.second);
                return consume(e.first.size());
            }
            if (e.first.compare(0, n, pending_) == 0) prefix = true;
        }
        if (prefix && !final) return Result::need_more;
        if (n == 1) {
            if (!final) return Result::need_more;
            emit(27);
            return consume(1);
        }
        const unsigned char b1 = p[1];
        if (b1 == '[' || b1 == 'O') {
            if (n == 2 && !final) return Result::need_more;
            if (n == 2) { // ESC [ or ESC O alone: Alt with that key
                emit(plat_alt_key(b1));
                return consume(2);
            }
            std::size_t used = 0;
            bool need_more = false;
            int code =
                b1 == '[' ? parse_csi(used, final, need_more) : parse_ss3(used, final, need_more);
            if (need_more) return Result::need_more;
            emit(code);
            return consume(used);
        }
        if (b1 == ESC) { // Esc typed twice, or Esc before a sequence
            emit(27);
            return consume(1);
        }
        if (b1 >= 0x20 && b1 < 0x7F) {
            emit(plat_alt_key(b1)); // 0 (dropped) for Alt with no key code
            return consume(2);
        }
        if (b1 == 0x7F || b1 == 0x08) {
            emit(0x0E00); // Alt-Backspace
            return consume(2);
        }
        if (b1 == 0x0D) {
            emit(0x1C00); // Alt-Enter
            return consume(2);
        }
        if (b1 == 0x09) {
            emit(0xA500); // Alt-Tab
            return consume(2);
        }
        emit(27); // Esc, then whatever follows on its own
        return consume(1);
    }

    if (b0 < 0x80) {
        switch (b0) {
        case 0x00:
            emit(0x0300);
            break; // Ctrl-@ (Ctrl-Space)
        case 0x0A:
            emit(13);
            break; // some terminals send LF for Enter
        case 0x7F:
            emit(8);
            break; // Backspace as DEL
        default:
            emit(b0);
            break;
        }
        return consume(1);
    }

    // UTF-8, or a byte with the meta bit.
    const Utf8Char u = plat_utf8_decode(pending_);
    if (u.length < 0 && !final) return Result::need_more;
    if (u.length <= 0) {
        meta_byte(b0);
        return consume(1);
    }
    int byte = plat_unicode_to_cp437(u.code);
    if (byte >= 0x80)
        emit(byte);
    else
        ++refused_; // not in CP437 (or an overlong form of ASCII)
    return consume(static_cast<std::size_t>(u.length));
}

// pending_ starts "ESC [" and holds at least one more byte.
int KeyDecoder::parse_csi(std::size_t& used, bool final, bool& need_more) {
    const auto* p = reinterpret_cast<const unsigned char*>(pending_.data());
    const std::size_t n = pending_.size();
    if (p[2] == '[') { // Linux console F1-F5: ESC [ [ A..E
        if (n < 4) {
            if (!final) need_more = true;
            used = n;
            return 0;
        }
        used = 4;
        return p[3] >= 'A' && p[3] <= 'E' ? kNamed[F1 + (p[3] - 'A')].plain : 0;
    }
    std::size_t i = 2;
    bool priv = false;
    std::vector<int> params{0};
    bool any_digit = false;
    for (; i < n; ++i) {
        unsigned char b = p[i];
        if (b >= '0' && b <= '9') {
            params.back() = params.back() * 10 + (b - '0');
            if (params.back() > 9999) params.back() = 9999;
            any_digit = true;
        } else if (b == ';' || b == ':') {
            params.push_back(0);
        } else if (b >= 0x3C && b <= 0x3F) {
            priv = true; // "<", "=", ">", "?": replies and mouse reports
        } else if (b == '$' && any_digit) {
            break; // rxvt Shift form: "CSI n $" ends the sequence
        } else if (b >= 0x20 && b <= 0x2F) {
            priv = true; // intermediate bytes: nothing we know
        } else {
            break;
        }
        if (i + 1 >= kMaxSequence) { // runaway: drop it up to its final byte
            discarding_ = true;
            used = i + 1;
            return 0;
        }
    }
    if (i >= n) {
        if (!final) need_more = true;
        used = n;
        return 0;
    }
    const unsigned char f = p[i];
    if (f < 0x40 && f != '$') { // a control byte broke the sequence: drop
        used = i;               // up to it, the byte itself is a key
        return 0;
    }
    used = i + 1;
    if (priv) {
        // "CSI < b;x;y M" (press) or "m" (release): an SGR mouse report.
        if (mouse_ && p[2] == '<' && (f == 'M' || f == 'm') && params.size() == 3) {
            const int b = params[0];
            if (f == 'm' || (b & 32)) return 0; // a release, or motion
            if (b & 64) return (b & 1) ? kNamed[DOWN].plain : kNamed[UP].plain; // the wheel
            if ((b & 3) != 0) return 0; // not the left button
            clicks_.push_back({params[2] - 1, params[1] - 1});
            return PLAT_KEY_MOUSE;
        }
        return 0;
    }
    const int first = params[0];
    const int mods = mods_of(params.size() > 1 ? params[1] : 0);
    if (f == '~' || f == '^' || f == '$' || f == '@') {
        int k = tilde_key(first);
        if (k < 0) return 0;
        int m = mods;
        if (f == '^') m |= CTRL;
        if (f == '$') m |= SHIFT;
        if (f == '@') m |= CTRL | SHIFT;
        return with_mods(k, m);
    }
    if (f == 'Z') return 0x0F00; // Shift-Tab
    if (f >= 'a' && f <= 'd' && params.size() == 1 && first == 0) {
        static const int shifted[4] = {UP, DOWN, RIGHT, LEFT}; // rxvt's Shift forms
        return with_mods(shifted[f - 'a'], SHIFT);
    }
    int k = letter_key(f);
    if (k < 0) return 0;
    if (first > 1 && params.size() == 1) return 0; // "CSI 2 A" is no key
    return with_mods(k, mods);
}

// pending_ starts "ESC O" and holds at least one more byte.
int KeyDecoder::parse_ss3(std::size_t& used, bool final, bool& need_more) {
    const auto* p = reinterpret_cast<const unsigned char*>(pending_.data());
    const std::size_t n = pending_.size();
    std::size_t i = 2;
    int param = 0;
    for (; i < n && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';'); ++i) {
        if (p[i] == ';')
            param = 0;
        else
            param = std::min(param * 10 + (p[i] - '0'), 9999);
    }
    if (i >= n) {
        if (!final) need_more = true;
        used = n;
        return 0;
    }
    const unsigned char f = p[i];
    if (f < 0x40 || f > 0x7E) {
        used = i;
        return 0;
    }
    used = i + 1;
    const int mods = mods_of(param);
    int k = letter_key(f);
    if (k >= 0) return with_mods(k, mods);
    switch (f) {
    case 'a':
        return kNamed[UP].ctrl;
    case 'b':
        return kNamed[DOWN].ctrl;
    case 'c':
        return kNamed[RIGHT].ctrl;
    case 'd':
        return kNamed[LEFT].ctrl;
    case 'M':
        return 13; // keypad Enter
    case 'X':
        return '=';
    case 'j':
        return '*';
    case 'k':
        return '+';
    case 'l':
        return ',';
    case 'm':
        return '-';
    case 'n':
        return '.';
    case 'o':
        return '/';
    default:
        break;
    }
    if (f >= 'p' && f <= 'y') return '0' + (f - 'p');
    return 0;
}

std::vector<int> plat_decode_keys(const std::string& bytes, int* refused) {
    KeyDecoder d;
    for (unsigned char b : bytes)
        d.feed(b);
    d.timeout();
    std::vector<int> out;
    int k;
    while (d.pop(&k))
        out.push_back(k);
    if (refused) *refused = d.refused();
    return out;
}
