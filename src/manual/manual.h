// The manual viewer: menus of lettered topics, each shown as pages of fixed
// text on the console (platform/console.h), and the two manuals' pages.
//
// A manual is plain data: a title line, its topics in menu order, and the
// field-notes topic reached with "2". The browse help topics, reached with
// "1", are the same in both manuals. manual_run() shows the main menu and
// returns the exit status when the user leaves (always 0). It expects the
// console to be open; it sets the console attribute itself.
#pragma once

#include <vector>

// One screenful: lines[0] is the page heading; every line is CP437 text
// shown on its own row, at most 79 characters.
struct ManualPage {
    std::vector<const char*> lines;
};

// A topic: the key that chooses it, its menu entry, and its pages in order.
struct ManualTopic {
    char key;
    const char* entry;
    std::vector<ManualPage> pages;
};

struct ManualBook {
    const char* title;               // first line of the main menu
    std::vector<ManualTopic> topics; // "A" to "M", in menu order
    ManualTopic notes;               // key '2': the field notes
};

// The two manuals and the browse help shared by both.
const ManualBook& jobcost_manual();
const ManualBook& timecost_manual();
const std::vector<ManualTopic>& browse_help_topics();

// The console attribute of every manual screen: yellow on blue.
constexpr int MANUAL_ATTR = 0x1E;
// Seconds a page stays up before its prompt.
constexpr double MANUAL_PAGE_SECONDS = 5.0;

// Runs the viewer on a manual from its main menu; returns the exit status.
int manual_run(const ManualBook& book);

// The pieces of the viewer, in the order the loops use them.
// Reads a choice: one character (the next one is discarded), upper-cased;
// -1 at end of input.
int manual_read_choice();
// Shows a page from a cleared screen, pauses, prompts and waits for a key.
void manual_show_page(const ManualPage& page);
// Clears, asks the question and reads the answer: true for "Y" or "y".
bool manual_ask(const char* question);
