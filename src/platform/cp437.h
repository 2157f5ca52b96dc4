// Code page 437 and Unicode.
//
// Every byte of the PC character set has a glyph, the control bytes 01h-1Fh
// and 7Fh included (smiley faces, arrows, the house); the terminal backend
// draws them as these Unicode characters. Typed UTF-8 characters become
// CP437 bytes where the character exists there.
#pragma once

// The Unicode character drawn for a CP437 byte (00h draws as a blank).
char32_t plat_cp437_to_unicode(unsigned char byte);

// The CP437 byte for a Unicode character, or -1 when there is none. Only
// bytes 20h-7Eh and 80h-FFh are returned; the control glyphs are not typed.
int plat_unicode_to_cp437(char32_t ch);
