// The key decoder fed raw terminal bytes: every common form of the keys the
// programs use, Alt keys, UTF-8, and sequences it must drop whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/keys.h"

namespace {

// One row of a decoding table: the raw bytes go in as one run and must yield exactly these keys in
// this order. An empty key list means that nothing may come out.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
};

// Kept apart from the text after it because a hex escape in C++ takes every hex digit that
// follows: "\x1ba" would be one oversized character, not Esc and then a.
const std::string E = "\x1b";

// Keys without a character are expected as the PC scan code in the high byte with a zero low byte,
// so F1, scan code 3Bh, is 0x3B00; the others are the plain character value. In the xterm forms
// the number after the semicolon is the modifier: 2 is Shift, 5 is Ctrl.
TEST(KeyDecoder, TerminalSequences) {
    const Case cases[] = {
        {"F1 xterm/tmux", E + "OP", {0x3B00}},
        {"F1 PuTTY/rxvt", E + "[11~", {0x3B00}},
        {"F1 Linux console", E + "[[A", {0x3B00}},
        {"F4", E + "OS", {0x3E00}},
        {"F5", E + "[15~", {0x3F00}},
        {"F5 Linux console", E + "[[E", {0x3F00}},
        {"F6..F10",
         E + "[17~" + E + "[18~" + E + "[19~" + E + "[20~" + E + "[21~",
         {0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
        {"Shift-F1 xterm", E + "[1;2P", {0x5400}},
        {"Ctrl-F2", E + "[1;5Q", {0x5F00}},
        {"Home forms",
         E + "[H" + E + "OH" + E + "[1~" + E + "[7~",
         {0x4700, 0x4700, 0x4700, 0x4700}},
        {"End forms",
         E + "[F" + E + "OF" + E + "[4~" + E + "[8~",
         {0x4F00, 0x4F00, 0x4F00, 0x4F00}},
        {"Ctrl-Home xterm", E + "[1;5H", {0x7700}},
        {"Ctrl-End xterm", E + "[1;5F", {0x7500}},
        {"Ctrl-Home rxvt", E + "[7^", {0x7700}},
        {"Ctrl-End PuTTY-style", E + "[4;5~", {0x7500}},
        {"arrows normal",
         E + "[A" + E + "[B" + E + "[C" + E + "[D",
         {0x4800, 0x5000, 0x4D00, 0x4B00}},
        {"arrows application",
         E + "OA" + E + "OB" + E + "OC" + E + "OD",
         {0x4800, 0x5000, 0x4D00, 0x4B00}},
        {"Ctrl-Left/Right", E + "[1;5D" + E + "[1;5C", {0x7300, 0x7400}},
        {"rxvt Ctrl and Shift arrows", E + "Oa" + E + "[d", {0x8D00, 0x4B00}},
        {"PgUp PgDn Ins Del",
         E + "[5~" + E + "[6~" + E + "[2~" + E + "[3~",
         {0x4900, 0x5100, 0x5200, 0x5300}},
        {"Ctrl-PgDn", E + "[6;5~", {0x7600}},
        {"Shift-Tab", E + "[Z", {0x0F00}},
        {"keypad application", E + "OM" + E + "Oq" + E + "Ok", {13, '1', '+'}},
        {"Alt-X by Esc prefix", E + "x", {0x2D00}},
        {"Alt-A either case", E + "a" + E + "A", {0x1E00, 0x1E00}},
        {"Alt-1", E + "1", {0x7800}},
        {"Alt-X by meta bit", "\xf8", {0x2D00}},
        {"lone Esc", E, {27}},
        {"Esc Esc", E + E, {27, 27}},
        {"Esc then sequence", E + E + "[A", {27, 0x4800}},
        {"Esc [ alone is Alt-[", E + "[", {0x1A00}},
        {"Enter, Tab, Backspace both ways", "\r\t\x7f\x08", {13, 9, 8, 8}},
        {"Ctrl-C, Ctrl-S, Ctrl-Q", "\x03\x13\x11", {3, 19, 17}},
        {"LF is Enter", "\n", {13}},
        {"plain text", "ab/", {'a', 'b', '/'}},
    };
    // Whole lists are compared, so a stray extra key fails a row just as a missing one does. The
    // end of the bytes also settles a pending Esc, which is why a lone Esc gives 27 here.
    for (const auto& c : cases)
        EXPECT_EQ(plat_decode_keys(c.bytes), c.keys) << c.what;
}

// The x after most sequences is the marker: if it arrives alone, no byte of the sequence leaked
// out as typing and the decoder is ready for ordinary text again. A control byte inside a sequence
// breaks it off but still counts as a key.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    const Case cases[] = {
        {"unknown tilde number", E + "[99~x", {'x'}},
        {"unknown final", E + "[1;5Yx", {'x'}},
        {"SGR mouse report", E + "[<0;12;5Mx", {'x'}},
        {"focus report", E + "[Ix", {'x'}},
        {"private reply", E + "[?1;2cx", {'x'}},
        {"unknown SS3", E + "O~x", {'x'}},
        {"control inside", E + "[1\rx", {13, 'x'}},
        {"runaway parameters", E + "[" + std::string(40, '1') + "~x", {'x'}},
        {"cut short", E + "[1;5", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat_decode_keys(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, Utf8BecomesCp437OrIsRefused) {
    int refused = 0;
    EXPECT_EQ(plat_decode_keys("\xc2\xa3", &refused), std::vector<int>{0x9C}); // pound sign
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(plat_decode_keys("\xc3\xa9\xc3\x9c\xe2\x95\x94", &refused),
              (std::vector<int>{0x82, 0x9A, 0xC9}));
    // The literal is split so that the a is not read as part of the hex escape. It must still
    // arrive after the refused character.
    EXPECT_EQ(plat_decode_keys("\xe2\x82\xac"
                               "a",
                               &refused),
              std::vector<int>{'a'}); // euro sign: none
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(plat_decode_keys("\xf0\x9f\x98\x80", &refused), std::vector<int>{});
    // Still 1 after an earlier refusal: the count is set afresh by each call, and a four-byte
    // character counts once.
    EXPECT_EQ(refused, 1);
    // A glyph of a control byte is not typed as that control key.
    EXPECT_EQ(plat_decode_keys("\xe2\x98\xba", &refused), std::vector<int>{});
    // The smiling face is byte 01h in CP437, which as a key would be Ctrl-A.
    EXPECT_EQ(refused, 1);
}

// One decoder is carried through all the steps, so each pop must empty the queue before the next
// step feeds it.
TEST(KeyDecoder, EscWaitsForTheRestOfASequence) {
    KeyDecoder d;
    int k = 0;
    d.feed(0x1b);
    EXPECT_TRUE(d.waiting());
    EXPECT_FALSE(d.pop(&k));
    d.feed('[');
    d.feed('6');
    // The 6 is only a parameter; the key, PgDn, is known when the final ~ comes.
    EXPECT_FALSE(d.pop(&k));
    d.feed('~');
    ASSERT_TRUE(d.pop(&k));
    EXPECT_EQ(k, 0x5100);
    EXPECT_FALSE(d.waiting());
    d.feed(0x1b);
    // Only the timeout tells a pressed Esc from the start of a sequence.
    d.timeout();
    ASSERT_TRUE(d.pop(&k));
    EXPECT_EQ(k, 27);
    // Terminfo strings win over the built-in reading.
    d.add_sequence(E + "[25~", 0x5400);
    for (char c : E + "[25~")
        d.feed(static_cast<unsigned char>(c));
    ASSERT_TRUE(d.pop(&k));
    EXPECT_EQ(k, 0x5400);
}

// Letters give the same code in either case, and 0 means that the character has no Alt code.
TEST(KeyDecoder, AltCodes) {
    EXPECT_EQ(plat_alt_key('q'), 0x1000);
    EXPECT_EQ(plat_alt_key('P'), 0x1900);
    EXPECT_EQ(plat_alt_key('l'), 0x2600);
    EXPECT_EQ(plat_alt_key('m'), 0x3200);
    EXPECT_EQ(plat_alt_key('0'), 0x8100);
    EXPECT_EQ(plat_alt_key('='), 0x8300);
    EXPECT_EQ(plat_alt_key('/'), 0x3500);
    EXPECT_EQ(plat_alt_key(' '), 0);
}

} // namespace

// SGR (1006) mouse reports: a left press is a click with its cell (0-based),
// the wheel is Up and Down; releases, other buttons and motion are dropped
// whole; a decoder not taking the mouse (the terminal was not asked for
// it) drops every report.
TEST(KeyDecoder, MouseReports) {
    KeyDecoder d;
    d.take_mouse(true);
    // A final M is a press and a final m a release. Button 0 is left, 2 right, 64 and 65 the
    // wheel, and 32 marks motion.
    for (unsigned char b : std::string("\x1b[<0;12;5M\x1b[<0;12;5m\x1b[<64;1;1M\x1b[<65;1;1M"
                                       "\x1b[<2;3;3M\x1b[<32;4;4Mx"))
        d.feed(b);
    d.timeout();
    std::vector<int> keys;
    MouseClick click;
    int k;
    while (d.pop(&k, &click))
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<int>{PLAT_KEY_MOUSE, 0x4800, 0x5000, 'x'}));
    // The report 0;12;5 gives the column first and counts from 1, so it becomes row 4, column 11.
    // The keys popped afterwards leave the click as it was.
    EXPECT_EQ(click.row, 4);
    EXPECT_EQ(click.col, 11);

    // A new decoder does not take the mouse until told to.
    KeyDecoder off;
    for (unsigned char b : std::string("\x1b[<0;12;5My"))
        off.feed(b);
    off.timeout();
    ASSERT_TRUE(off.pop(&k));
    EXPECT_EQ(k, 'y');
    EXPECT_FALSE(off.pop(&k));
}
