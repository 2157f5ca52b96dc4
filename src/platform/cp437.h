// Code page 437 and Unicode: the one codec every conversion goes through.
//
// Every byte of the PC character set has a glyph, the control bytes 01h-1Fh
// and 7Fh included (smiley faces, arrows, the house); the terminal backend
// draws them as these Unicode characters. Typed UTF-8 characters become
// CP437 bytes where the character exists there. The programs keep speaking
// CP437; UTF-8 exists only at the edges that call these routines (the
// terminal, the key decoder, the printer in UTF-8 mode, dbutil's CSV).
#pragma once

#include <string>
#include <string_view>

// The Unicode character drawn for a CP437 byte (00h draws as a blank).
char32_t plat_cp437_to_unicode(unsigned char byte);

// The CP437 byte for a Unicode character, or -1 when there is none. Only
// bytes 20h-7Eh and 80h-FFh are returned; the control glyphs are not typed.
int plat_unicode_to_cp437(char32_t ch);

// The nearest ASCII character for a CP437 byte, for a terminal whose
// character set has neither the glyph nor line drawing: letters lose their
// accents (é e, Ä A, ñ n, æ a, ß B), Greek letters become their Latin
// likeness (α a, π p, Σ S, µ u, Ω O), box lines become + - | (corners,
// joins and crossings +), shades and blocks #, arrows > < ^ v, the card
// suits and dots *, £ L, ¢ c, ¥ Y, ƒ f, ° o, ± +, ≤ <, ≥ >, ÷ /, ≈ ~, ≡ =,
// ² 2, ½ and ¼ %, ¡ !, ¿ ?, « <, » >; bytes 20h-7Eh are themselves and 00h
// and FFh a blank.
char plat_cp437_ascii(unsigned char byte);

// Appends the UTF-8 form of a Unicode character.
void plat_utf8_append(std::string& out, char32_t ch);

// The UTF-8 text of one CP437 byte's glyph.
std::string plat_cp437_glyph(unsigned char byte);

// CP437 text as UTF-8: each byte as its glyph, except the bytes listed in
// `kept`, which pass through as they are (line ends that must keep their
// meaning, for instance).
std::string plat_cp437_to_utf8(std::string_view bytes, std::string_view kept = {});

// The bytes below 20h and 7Fh: given as `kept`, control bytes stay control
// bytes and only the bytes 80h-FFh change.
inline constexpr std::string_view kPlatCp437Controls{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F",
    33};

// One UTF-8 character at the start of a text.
struct Utf8Char {
    // The character; U+FFFD for a well-formed sequence that names no
    // character (an overlong form, a surrogate, beyond U+10FFFF).
    char32_t code = 0;
    // Bytes taken: 1-4; 0 when the first byte cannot start a character or a
    // byte after it does not continue one; -1 when the text ends inside the
    // character (more bytes may complete it).
    int length = 0;
};
Utf8Char plat_utf8_decode(std::string_view text);
