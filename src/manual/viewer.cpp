// The manual viewer's loops: the main menu, the browse help menu, the page
// pause and the two questions. Everything goes through the console: lines
// are written one after another from a cleared screen, choices are read from
// line-buffered standard input, and the page pause and the questions read
// single keys.
//
// The console attribute is set once, at the start; every clear after that
// fills the screen with it, so every screen shows yellow on blue.

#include "manual/manual.h"

#include "platform/clock.h"
#include "platform/console.h"

namespace {

const char* const kQuit = "Z) Quit";
const char* const kBrowseEntry = "1) Entering & Browsing Data (Separate help menu & screens)";
const char* const kHints[] = {
    "NB. You can print out the help pages by using the PrtSc key",
    "Enter  key and return.",
};
const char* const kPrompt = " << Press a key to continue or Prtsc to print page  >>";
const char* const kQuitQuestion = "Do you want to quit program Y or N  ?";
const char* const kReturnQuestion = "Do you want to return to main menu Y or N ?";
const char* const kHelpTitle = "Help Menu.. Editing and using browse facility";
const char* const kReturn = "Z) Return to main menu";

void put_line(const char* text) {
    con_puts(text);
    con_puts("\n");
}

void show_hints() {
    for (const char* h : kHints)
        put_line(h);
}

void show_main_menu(const ManualBook& book) {
    con_clear();
    put_line(book.title);
    for (const ManualTopic& t : book.topics)
        put_line(t.entry);
    put_line(kQuit);
    put_line(kBrowseEntry);
    put_line(book.notes.entry);
    show_hints();
}

void show_help_menu() {
    con_clear();
    put_line(kHelpTitle);
    for (const ManualTopic& t : browse_help_topics())
        put_line(t.entry);
    put_line(kReturn);
    show_hints();
}

const ManualTopic* find_topic(const std::vector<ManualTopic>& topics, int key) {
    for (const ManualTopic& t : topics)
        if (t.key == key) return &t;
    return nullptr;
}

void show_topic(const ManualTopic& topic) {
    for (const ManualPage& p : topic.pages)
        manual_show_page(p);
}

// The browse help menu loop. Returns false at end of input.
bool browse_help_loop() {
    con_clear();
    for (;;) {
        show_help_menu();
        int c = manual_read_choice();
        if (c < 0) return false;
        if (c == 'Z') return true;
        if (const ManualTopic* t = find_topic(browse_help_topics(), c)) {
            show_topic(*t);
        } else if (manual_ask(kReturnQuestion)) {
            return true;
        }
    }
}

} // namespace

int manual_read_choice() {
    int c = con_getchar();
    if (c < 0) return -1;
    // The user types the letter and presses Enter: the character after the
    // choice is the Enter and is discarded. When Enter came alone it is the
    // choice itself and the discarded character is the first of the next
    // line. Whatever else is left of that line goes too, so leftover typing
    // never answers a question that has not been shown yet.
    con_getchar();
    con_drop_line();
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c;
}

void manual_show_page(const ManualPage& page) {
    con_clear();
    for (const char* line : page.lines)
        put_line(line);
    plat_pause(MANUAL_PAGE_SECONDS);
    con_puts("\n");
    con_puts(kPrompt);
    con_getch();
    con_clear();
}

bool manual_ask(const char* question) {
    con_clear();
    con_puts(question);
    int c = con_getche();
    return c == 'Y' || c == 'y';
}

int manual_run(const ManualBook& book) {
    con_set_attr(MANUAL_ATTR);
    for (;;) {
        show_main_menu(book);
        int c = manual_read_choice();
        if (c < 0 || c == 'Z') return 0; // end of input ends like "Z"
        if (c == '1') {
            if (!browse_help_loop()) return 0;
        } else if (c == '2') {
            show_topic(book.notes);
        } else if (const ManualTopic* t = find_topic(book.topics, c)) {
            show_topic(*t);
        } else if (manual_ask(kQuitQuestion)) {
            return 0;
        }
    }
}
