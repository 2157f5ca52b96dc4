// The entry-field form of the demo: one field of each type on a bordered
// window, edited with g4read; afterwards the stored values are shown as the
// variables hold them, until a key is pressed.
//
// form_demo() is called from the demo's menu with the toolkit set up; it
// leaves no window behind and returns the key that ended the read.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "toolkit/g4.h"
#include "toolkit/g4key.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

namespace {

// The code may not start with a blank: leaving it so keeps the user in the
// field (Esc still ends the form).
int code_not_blank(GetField* field) {
    const char* code = static_cast<const char*>(field->data);
    return code[0] == ' ' ? 1 : 0;
}

} // namespace

int form_demo() {
    static char name[21];
    static char code[7];
    static char amount[9];
    static char date[9];
    static char colour[7];
    static int paid;
    static int count;
    static int32_t number;
    static double rate;
    std::strcpy(name, "                    ");
    std::strcpy(code, "AB-123");
    std::strcpy(amount, "   12.50");
    std::strcpy(date, "19910825");
    std::strcpy(colour, "Red   ");
    paid = 1;
    count = 42;
    number = 123456;
    rate = 7.25;

    int previous = w4select(-1);

    // The list of colours offered for the last field (F1 or Ctrl-L).
    int menu = w4define(-1, -1, -1, -1);
    for (const char* item : {"Red", "Green", "Blue", "Yellow"})
        n4item(item);
    n4calc(menu, 8, 60);

    int form = w4define(3, 5, 20, 74);
    w4border(w4double_border, 0x07);
    w4title(0, -1, " Entry Field Demo ", 0x70);
    w4popup();
    w4activate(form);
    g4delimiters('[', ']');

    struct Prompt {
        int row;
        const char* text;
    };
    const Prompt prompts[] = {
        {1, "Name (C)"},   {2, "Code (!!-999)"}, {3, "Amount (N)"},
        {4, "Date (D)"},   {5, "Paid (L)"},      {6, "Count (i)"},
        {7, "Number (l)"}, {8, "Rate (d)"},      {9, "Colour (F1 list)"},
    };
    for (const Prompt& p : prompts)
        w4say(p.row, 2, p.text);

    g4char(1, 20, name);
    g4width(20, 20);
    g4message("Any text; Ins switches insert mode");
    g4char(2, 20, code);
    g4picture("!!-999");
    g4message("Two letters, then three digits");
    g4valid(code_not_blank);
    g4numeric(3, 20, amount);
    g4message("A number with two decimals: type 12.5");
    g4date(4, 20, date);
    g4message("Day, month and year: DD/MM/YY");
    g4logical(5, 20, &paid);
    g4message("T, F, Y or N");
    g4int(6, 20, &count);
    g4message("A whole number up to 9999");
    g4long(7, 20, &number);
    g4message("A whole number up to 8 digits");
    g4double(8, 20, &rate);
    g4message("A rate with two decimals");
    g4char(9, 20, colour);
    g4routine(g4menu_key, menu);
    g4message("Type a colour, or press F1 for the list");

    w4say(11, 2, "Enter/Tab next field, Up previous, Esc ends the form");
    int key = g4read();

    char line[80];
    w4clear(11);
    std::snprintf(line, sizeof line, "Read ended with key %d", key);
    w4say(11, 2, line);
    std::snprintf(line, sizeof line, "Stored: [%s] [%s] [%s] [%s]", name, code, amount, date);
    w4say(12, 2, line);
    std::snprintf(line, sizeof line, "Stored: paid %d count %d number %ld rate %.2f [%s]", paid,
                  count, static_cast<long>(number), rate, colour);
    w4say(13, 2, line);
    w4say(15, 2, "Press a key to return");
    w4cursor(-1, -1);
    g4key();

    w4deactivate(form);
    w4close(form);
    w4close(menu);
    w4select(previous);
    return key;
}
