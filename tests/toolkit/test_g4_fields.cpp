// Entry fields without typing: how each type's value is shown (width rules,
// default pictures, literals, delimiters and attributes), and the field pool
// (growth, reuse, freeing by g4release and w4close).
#include <cstring>
#include <functional>

#include "test_g4_support.h"

namespace {

// The variables the fields are bound to. A fresh set is made for each case and has to outlive the
// field, which is given their addresses rather than their values.
struct Vars {
    char text[40] = {};
    int flag = 0;
    int whole = 0;
    int32_t big = 0;
    double real = 0;
};

struct ShowCase {
    const char* name;
    // Any setter called inside acts on the field just defined, so the g4char or similar call has
    // to come first. The field is returned so that the loop can check that it was made.
    std::function<GetField*(Vars&)> define; // defines the field at (0, 0)
    // Its length decides how many columns are compared. A blank after the value, as in "abc ",
    // also proves that the field ends there.
    const char* shown;                      // the screen from column 0
};

} // namespace

class FieldShow : public FormTest {};

TEST_F(FieldShow, EachTypeIsShownByItsRules) {
    const ShowCase cases[] = {
        {"text as stored, as wide as its text",
         [](Vars& v) {
             std::strcpy(v.text, "abc");
             return g4char(0, 0, v.text);
         },
         "abc "},
        {"picture literals replace the stored characters",
         [](Vars& v) {
             std::strcpy(v.text, "abX123");
             GetField* f = g4char(0, 0, v.text);
             // The picture has six positions and its '-' is the third, so it hides the stored 'X'
             // while the other five characters show through.
             g4picture("XX-999");
             return f;
         },
         "ab-123"},
        {"display narrower than the data shows its start",
         [](Vars& v) {
             std::strcpy(v.text, "abcdefghij");
             GetField* f = g4char(0, 0, v.text);
             // Ten characters of data in four columns: "abcd" is shown, and the blank expected
             // after it shows that 'e' is not drawn.
             g4width(10, 4);
             return f;
         },
         "abcd "},
        {"numeric text keeps its decimals",
         [](Vars& v) {
             std::strcpy(v.text, "   12.50");
             return g4numeric(0, 0, v.text);
         },
         "   12.50"},
        {"numeric decimals from the picture put the point in a blank value",
         [](Vars& v) {
             std::strcpy(v.text, "      ");
             GetField* f = g4numeric(0, 0, v.text);
             // The point is the fourth character of the picture, so it appears after three blanks
             // although the stored text has no point at all.
             g4picture("999.99");
             return f;
         },
         "   .  "},
        {"date in the default picture",
         [](Vars& v) {
             std::strcpy(v.text, "19910825");
             return g4date(0, 0, v.text);
         },
         "25/08/91"},
        {"date in its own picture",
         [](Vars& v) {
             std::strcpy(v.text, "19910825");
             GetField* f = g4date(0, 0, v.text);
             g4picture("MM/DD/YY");
             return f;
         },
         "08/25/91"},
        {"blank date shows only the slashes",
         [](Vars& v) {
             std::strcpy(v.text, "        ");
             return g4date(0, 0, v.text);
         },
         "  /  /  "},
        {"logical true as T",
         [](Vars& v) {
             v.flag = 1;
             return g4logical(0, 0, &v.flag);
         },
         "T "},
        {"logical false as F",
         [](Vars& v) {
             v.flag = 0;
             return g4logical(0, 0, &v.flag);
         },
         "F "},
        {"logical with a Y picture",
         [](Vars& v) {
             v.flag = 1;
             GetField* f = g4logical(0, 0, &v.flag);
             g4picture("Y");
             return f;
         },
         "Y "},
        {"real: 8 wide, 2 decimals, rounded",
         [](Vars& v) {
             v.real = 1234.567;
             return g4double(0, 0, &v.real);
         },
         " 1234.57"},
        {"real with a picture takes its width and decimals",
         [](Vars& v) {
             v.real = 3.7;
             GetField* f = g4double(0, 0, &v.real);
             // Four positions without a point give width 4 and no decimals, so 3.7 is rounded to 4
             // and right-aligned.
             g4picture("9999");
             return f;
         },
         "   4"},
        {"16-bit integer: 4 wide",
         [](Vars& v) {
             v.whole = -5;
             return g4int(0, 0, &v.whole);
         },
         "  -5 "},
        {"32-bit integer: 8 wide",
         [](Vars& v) {
             v.big = 123456;
             return g4long(0, 0, &v.big);
         },
         "  123456 "},
        {"integer too wide for its columns",
         [](Vars& v) {
             // Five digits do not fit the 4 columns of this type, so stars are shown instead of a
             // number that has lost a digit.
             v.whole = 12345;
             return g4int(0, 0, &v.whole);
         },
         "****"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Text left by a wider earlier case would otherwise stand in the columns where this case
        // expects blanks.
        w4clear(0);
        Vars v;
        GetField* f = c.define(v);
        ASSERT_NE(f, nullptr);
        g4display();
        EXPECT_EQ(at(0, 0, static_cast<int>(std::strlen(c.shown))), c.shown);
        // Releasing here drops the field before `v` goes out of scope, and leaves the next
        // g4display with one field to draw.
        g4release(1);
    }
}

TEST_F(FieldShow, DelimitersInTheWindowAttributeAndValueInTheFieldAttribute) {
    char text[] = "abc";
    g4delimiters('[', ']');
    g4attribute(0x4F);
    g4char(0, 5, text);
    g4display();
    // The field itself covers columns 5 to 7. The delimiters stand outside it, at 4 and 8, and
    // take no part of its width.
    EXPECT_EQ(at(0, 4, 5), "[abc]");
    EXPECT_EQ(attr_at(0, 4), 0x1E);
    EXPECT_EQ(attr_at(0, 5), 0x4F);
    EXPECT_EQ(attr_at(0, 7), 0x4F);
    EXPECT_EQ(attr_at(0, 8), 0x1E);
}

TEST_F(FieldShow, WidthRulesOfTheNumberTypes) {
    double d = 0;
    int i = 0;
    int32_t l = 0;
    GetField* fd = g4double(0, 0, &d);
    GetField* fd2 = g4double(1, 0, &d);
    // This changes `fd2` only, the last field defined; `fd` keeps the default 8 columns and 2
    // decimals that are checked below.
    g4width(0, 2); // decimals >= width become 0
    GetField* fi = g4int(2, 0, &i);
    GetField* fl = g4long(3, 0, &l);
    // The picture replaces the default width of 8 with its own length, 3.
    g4picture("999");
    char empty[4] = "";
    GetField* fc = g4char(4, 0, empty);
    g4display();
    EXPECT_EQ(fd->display_width, 8);
    EXPECT_EQ(fd->data_width, 8);
    EXPECT_EQ(fd->decimals, 2);
    EXPECT_EQ(fd2->display_width, 2);
    EXPECT_EQ(fd2->decimals, 0);
    EXPECT_EQ(fi->data_width, 4);
    EXPECT_EQ(fl->data_width, 3);
    EXPECT_EQ(fc->data_width, 1); // an empty text is one character wide
}

TEST_F(FieldShow, OversizeWidthsAndPicturesAreCutToTheEditBuffer) {
    static char big[600];
    // The last byte is left zero, which makes this a terminated text of 599 characters.
    std::memset(big, 'x', sizeof big - 1);
    GetField* f = g4char(0, 0, big);
    g4display();
    EXPECT_EQ(f->data_width, G4_MAX_WIDTH);
    // A width set explicitly is cut in the same way as the one taken from the text.
    g4width(5000, 5000);
    EXPECT_EQ(f->data_width, G4_MAX_WIDTH);
    static std::string long_picture(400, '9');
    GetField* n = g4numeric(1, 0, big);
    g4picture(long_picture.c_str());
    g4display();
    EXPECT_EQ(n->data_width, G4_MAX_WIDTH);
}

class FieldPool : public FormTest {};

// The pointers handed out for earlier fields must stay valid as more are defined, since callers
// keep them. Thirty fields are made, and the chain is then compared with the saved pointers one by
// one.
TEST_F(FieldPool, FieldsChainInOrderAndStayPutWhileThePoolGrows) {
    static char text[30][4];
    std::vector<GetField*> made;
    for (int k = 0; k < 30; ++k) {
        std::strcpy(text[k], "ab");
        // Rows repeat after eight to stay inside the ten-row window, while the column equals `k`
        // and so identifies each field: field 29 is at row 5, column 29.
        made.push_back(g4char(k % 8, k, text[k]));
        ASSERT_NE(made.back(), nullptr);
    }
    EXPECT_EQ(g4count(-1), 30);
    int k = 0;
    for (GetField* f = g4first_field(-1); f; f = g4next_field(f), ++k) {
        EXPECT_EQ(f, made[static_cast<size_t>(k)]);
        EXPECT_EQ(f->column, k);
        EXPECT_EQ(f->window, window);
    }
    EXPECT_EQ(g4last_field(), made.back());
}

TEST_F(FieldPool, ReleaseAndCloseFreeFieldsForReuse) {
    char a[] = "a";
    GetField* first = g4char(0, 0, a);
    // The number is copied before the release, because the record must not be read through `first`
    // once it is freed.
    int number = first->number;
    g4release(1);
    EXPECT_EQ(g4count(-1), 0);
    EXPECT_EQ(g4record(number), nullptr);
    // A later field takes the freed record.
    GetField* again = g4char(0, 0, a);
    EXPECT_EQ(again->number, number);

    int other = w4define(0, 0, 3, 20);
    // w4define has selected the new window, so these two fields belong to it and not to the form
    // window.
    g4char(0, 0, a);
    g4char(1, 0, a);
    EXPECT_EQ(g4count(other), 2);
    w4close(other);
    // Closing the other window frees its two fields only; `again` is still there.
    EXPECT_EQ(g4count(window), 1);
    // New fields go to the selected window, so the form window is selected again before the next
    // one is defined.
    w4select(window);
    GetField* reused = g4char(1, 0, a);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(g4count(window), 2);
}

TEST_F(FieldPool, SettersActOnTheLastFieldOnly) {
    char a[] = "abc", b[] = "def";
    GetField* fa = g4char(0, 0, a);
    GetField* fb = g4char(1, 0, b);
    g4picture("!!!");
    g4upper();
    g4message("help");
    g4width(3, 2);
    EXPECT_EQ(fa->picture, nullptr);
    EXPECT_EQ(fa->upper, 0);
    EXPECT_STREQ(fb->picture, "!!!");
    EXPECT_EQ(fb->upper, 1);
    EXPECT_STREQ(fb->message, "help");
    EXPECT_EQ(fb->data_width, 3);
    EXPECT_EQ(fb->display_width, 2);
}

TEST_F(FieldPool, NoWindowNoField) {
    // Undoes the w4init and the window made by the fixture's SetUp.
    w4reset();
    char a[] = "a";
    // Only the whole-screen window could be selected after w4init; before
    // it nothing is, and nothing is defined.
    EXPECT_EQ(g4char(0, 0, a), nullptr);
    EXPECT_EQ(g4read(), 0);
}

TEST_F(FieldPool, AFullPoolDefinesNothing) {
    char a[] = "a";
    int made = 0;
    // The fields may share one position and one variable, as nothing is displayed or read; the
    // loop ends when g4char returns null.
    while (g4char(0, 0, a))
        ++made;
    EXPECT_EQ(made, 32767); // field numbers are 16-bit
    EXPECT_EQ(g4count(-1), made);
    g4release(1);
    EXPECT_NE(g4char(0, 0, a), nullptr); // freed records are reused
}

TEST_F(FieldShow, AnOverlongDatePictureIsCutToTheDateText) {
    static std::string picture = "DD/MM/YY" + std::string(300, '-');
    char date[] = "19910825";
    GetField* f = g4date(0, 0, date);
    g4picture(picture.c_str());
    g4display();
    // The picture is 308 characters long and is cut to 128. The date part comes first, so it
    // survives, followed by the first dashes.
    EXPECT_EQ(f->data_width, 128);
    EXPECT_EQ(at(0, 0, 10), "25/08/91--");
    g4release(1);
}
