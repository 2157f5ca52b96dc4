// The code page 437 glyph table, its reverse for typed characters, and the
// UTF-8 encoding and decoding both directions need.
#include "platform/cp437.h"

#include <unordered_map>

namespace {

// Glyphs of the bytes 00h-1Fh (00h is drawn blank), then 7Fh, then 80h-FFh.
// clang-format off
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

const std::unordered_map<char32_t, int>& reverse_table() {
    static const std::unordered_map<char32_t, int> table = [] {
        std::unordered_map<char32_t, int> t;
        for (int b = 0x20; b < 0x7F; ++b)
            t[static_cast<char32_t>(b)] = b;
        for (int b = 0x80; b < 0x100; ++b)
            t[kHigh[b - 0x80]] = b;
        // Look-alikes people type for the same glyph.
        t[0x03B2] = 0xE1; // Greek beta for the sharp s
        t[0x03BC] = 0xE6; // Greek mu for the micro sign
        t[0x2211] = 0xE4; // n-ary summation for capital sigma
        t[0x2126] = 0xEA; // ohm sign for capital omega
        t[0x2208] = 0xEE; // element-of for epsilon
        return t;
    }();
    return table;
}

} // namespace

char32_t plat_cp437_to_unicode(unsigned char byte) {
    if (byte < 0x20) return kLow[byte];
    if (byte == 0x7F) return 0x2302;
    if (byte < 0x80) return byte;
    return kHigh[byte - 0x80];
}

int plat_unicode_to_cp437(char32_t ch) {
    const auto& t = reverse_table();
    auto it = t.find(ch);
    return it == t.end() ? -1 : it->second;
}

void plat_utf8_append(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += char(0xE0 | (ch >> 12));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    } else {
        out += char(0xF0 | (ch >> 18));
        out += char(0x80 | ((ch >> 12) & 0x3F));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    }
}

std::string plat_cp437_glyph(unsigned char byte) {
    std::string s;
    plat_utf8_append(s, plat_cp437_to_unicode(byte));
    return s;
}

std::string plat_cp437_to_utf8(std::string_view bytes, std::string_view kept) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (kept.find(c) != std::string_view::npos)
            out += c;
        else
            plat_utf8_append(out, plat_cp437_to_unicode(static_cast<unsigned char>(c)));
    }
    return out;
}

Utf8Char plat_utf8_decode(std::string_view text) {
    if (text.empty()) return {0, -1};
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return {b0, 1};
    // C0h and C1h could only start overlong forms of ASCII, F5h-FFh only
    // characters beyond U+10FFFF: no UTF-8 text holds them.
    const int length = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                       : b0 >= 0xE0 && b0 <= 0xEF ? 3
                       : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                  : 0;
    if (length == 0) return {0, 0};
    char32_t code = b0 & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= text.size()) return {0, -1};
        const auto b = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (b & 0x3F);
    }
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    return {code, length};
}

char plat_cp437_ascii(unsigned char byte) {
    // clang-format off
    static const char kLowAscii[33] =
        " oo****o#o#oodd*><|!PS_|^v><L-^v";
    static const char kHighAscii[129] =
        "CueaaaaceeeiiiAA"   // 80h
        "EaAooouuyOUcLYPf"   // 90h
        "aiounNao?--%%!<>"   // A0h
        "###|++++++|+++++"   // B0h
        "++++-++++++++-++"   // C0h
        "+++++++++++#####"   // D0h
        "aBGpSsutFOOd8fen"   // E0h
        "=+><()/~o..vn2# ";  // F0h
    // clang-format on
    if (byte < 0x20) return kLowAscii[byte];
    if (byte == 0x7F) return '^';
    if (byte < 0x80) return static_cast<char>(byte);
    return kHighAscii[byte - 0x80];
}
