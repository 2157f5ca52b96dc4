// Fields that take their value from a menu: g4menu opens the menu on entry,
// g4menu_key on F1 or Ctrl-L; the chosen item's text becomes the value, and
// the keys that end the menu move between fields or end the read.
#include <cstring>

#include "test_g4_support.h"
#include "toolkit/n4.h"
#include "toolkit/w4_internal.h"

class MenuField : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        // The exit range lets Shift-Tab end the menu, so that its meaning
        // for the read (back to the previous field) can be seen.
        n4exit_keys(27, 3, K4_SHIFT_TAB, K4_SHIFT_TAB);
        menu = w4define(-1, -1, -1, -1);
        n4exit_keys(27, 3, 0, 0);
        for (const char* t : {"Red", "Green", "Blue", "Black"})
            n4item(t);
        n4calc(menu, 1, 50);
        w4select(window);
    }
    int menu = -1;
};

TEST_F(MenuField, TheMenuOpensOnTheCurrentValueAndTheChoiceIsStored) {
    char colour[] = "Green ";
    g4char(0, 0, colour);
    g4routine(g4menu, menu);
    keys({K4_DOWN, K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(colour, "Blue  ");
    EXPECT_EQ(at(0, 0, 6), "Blue  ");
}

TEST_F(MenuField, EveryItemCanBeChosenWhateverItsNumber) {
    // Item numbers are small and may equal key codes (3 is Ctrl-C); the
    // last item must still count as chosen.
    char colour[] = "Red   ";
    g4char(0, 0, colour);
    g4routine(g4menu, menu);
    keys({K4_END, K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(colour, "Black ");
    // The items' own parameters are back.
    for (int it = w4record(menu)->first_item; it >= 0; it = n4record(it)->next)
        EXPECT_EQ(n4record(it)->parameter, it);
}

TEST_F(MenuField, KeysThatEndTheMenuAreHandedToTheRead) {
    char name[] = "ab", colour[] = "Red   ";
    g4char(0, 0, name);
    g4char(1, 0, colour);
    g4routine(g4menu, menu);
    // Enter leaves the first field; Shift-Tab in the menu goes back to it;
    // 'Z' is typed there; Enter opens the menu again; Esc ends the read.
    keys({K4_ENTER, K4_SHIFT_TAB, 'Z', K4_ENTER, K4_ESC});
    EXPECT_EQ(g4read(), K4_ESC);
    EXPECT_STREQ(name, "Zb");
    EXPECT_STREQ(colour, "Red   ");
}

TEST_F(MenuField, MenuOnKeyLetsTheUserTypeAndOpensOnF1OrCtrlL) {
    char colour[] = "Red   ";
    g4char(0, 0, colour);
    g4routine(g4menu_key, menu);
    keys({'X', K4_F1, K4_DOWN, K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(colour, "Green ");

    // Esc from the menu returns to typing.
    g4char(0, 0, colour);
    g4routine(g4menu_key, menu);
    keys({K4_CTRL_L, K4_ESC, 'Q'});
    EXPECT_EQ(g4read(), K4_ESC);
    EXPECT_STREQ(colour, "Qreen ");
}

TEST_F(MenuField, AFieldWiderThanTheEditBufferIsAnError) {
    EXPECT_EXIT(
        {
            GetField f;
            f.type = 'C';
            f.data_width = 300;
            char buffer[400] = {};
            g4menu(&f, buffer, menu);
        },
        ::testing::ExitedWithCode(1), "");
}
