// The manual viewer driven with scripted console input and no page pause:
// menu screens, choices, questions, pages of every topic, and where the two
// manuals differ.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual/manual.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

// The last text of a page, compared byte for byte: the blank in front counts, and no new line
// follows it.
const char* const kPrompt = " << Press a key to continue or Prtsc to print page  >>";

// One run of the viewer, kept twice: output is the raw capture, where clears and the attribute can
// still be checked, and screens is the same text cut at the clears, for tests that count or index
// screens.
struct ViewerRun {
    int status;
    std::string output;               // CP437 with clear and colour markers
    std::vector<std::string> screens; // non-empty screens between clears
};

// Runs a book from its main menu until the viewer returns by itself, so the input must either quit
// or run out. The console's script and capture are shared by all runs, so they are set before the
// run and ended after it.
ViewerRun run_manual(const ManualBook& book, const std::string& input) {
    plat_set_pause_scale(0);
    con_capture(true);
    con_script_end();
    con_script_input(input);
    ViewerRun r;
    r.status = manual_run(book);
    r.output = con_take_output();
    con_script_end();
    con_capture(false);
    // The attribute is set before the first clear; the screens follow it.
    const std::string attr = "\x1b[1Em";
    std::string cur;
    // The skip applies only when the attribute stands at the very front: rfind with position 0 is
    // a starts-with test. For the attribute, a clear, the menu and an echoed z, the five attribute
    // bytes are passed over, the clear finds cur empty, and the menu with its echo becomes
    // screens[0].
    for (char c : r.output.substr(r.output.rfind(attr, 0) == 0 ? attr.size() : 0)) {
        if (c == '\f') {
            // A clear with nothing before it adds no screen, so indexes count only screens that
            // showed text.
            if (!cur.empty()) r.screens.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last screen has no clear after it, as when z quits at the menu, so it must be added
    // here.
    if (!cur.empty()) r.screens.push_back(cur);
    return r;
}

// Without a new line find gives npos and the whole text comes back. The question screens depend on
// this: they are one unfinished line, so the question and the echoed answer are compared together.
std::string first_line(const std::string& screen) {
    return screen.substr(0, screen.find('\n'));
}

// The main menu as both manuals show it; only the title and the line for choice 2 vary. F and 3
// are missing from the list, and the tests of keys with no entry use them. The text ends in a new
// line, so the echo of a choice can be appended directly.
std::string main_menu(const char* title, const char* notes) {
    return std::string(title) + "\n" +
           "A) Installing\n"
           "B) Introduction\n"
           "C) Reports\n"
           "D) Examples on Disk\n"
           "E) When to delete records\n"
           "G) Year end Audits\n"
           "H) Keeping Records and other hints\n"
           "I) Indexes & Reindexing Data\n"
           "L) Every debit has a credit\n"
           "M) Whats on the disk\n"
           "Z) Quit\n"
           "1) Entering & Browsing Data (Separate help menu & screens)\n" +
           notes + "\n" +
           "NB. You can print out the help pages by using the PrtSc key\n"
           "Enter  key and return.\n";
}

// The menu behind choice 1. It has no A and no O, which the tests use as keys with no entry.
const std::string kHelpMenu = "Help Menu.. Editing and using browse facility\n"
                              "B) Introduction\n"
                              "C) Entry Areas\n"
                              "D) Menu Selections\n"
                              "E) Scrolling\n"
                              "F) Help\n"
                              "G) Modify Menu\n"
                              "H) Add Menu\n"
                              "I) Position Menu\n"
                              "J) Find Menu\n"
                              "K) Edit/Browse Switch\n"
                              "L) Exiting Browse\n"
                              "M) Error Messages\n"
                              "N) Summary of Commands\n"
                              "Z) Return to main menu\n"
                              "NB. You can print out the help pages by using the PrtSc key\n"
                              "Enter  key and return.\n";

// No new line ends either question: one key answers it without Enter, and its echo lands on the
// same line, as in kQuitQ + "n".
const std::string kQuitQ = "Do you want to quit program Y or N  ?";
const std::string kReturnQ = "Do you want to return to main menu Y or N ?";

} // namespace

TEST(ManualMenus, MainMenuOfEachManualAndQuitWithZ) {
    struct Case {
        const ManualBook& book;
        const char* title;
        const char* notes;
    } cases[] = {
        {jobcost_manual(), " Costrel v4", "2) Entering WIP Other notes"},
        {timecost_manual(), " Hourlet v1", "2) Entering Time Other notes"},
    };
    for (const Case& c : cases) {
        ViewerRun r = run_manual(c.book, "z\n");
        EXPECT_EQ(r.status, 0);
        // Comparing the whole output also shows that z quits without a question and writes nothing
        // after its echo.
        ASSERT_EQ(r.screens.size(), 1u);
        // The attribute is set once, before the first clear, and the menu
        // shows with the echo of what was typed.
        EXPECT_EQ(r.output, "\x1b[1Em\f" + main_menu(c.title, c.notes) + "z\n");
    }
}

TEST(ManualMenus, LowerCaseChoiceShowsTheSamePagesAsUpperCase) {
    ViewerRun lower = run_manual(jobcost_manual(), "a\n...z\n");
    ViewerRun upper = run_manual(jobcost_manual(), "A\n...z\n");
    ASSERT_EQ(lower.screens.size(), 5u); // menu, three pages, menu
    ASSERT_EQ(upper.screens.size(), 5u);
    // Screen 0 is left out because it ends in the echo of the choice, a in one run and A in the
    // other.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(lower.screens[i], upper.screens[i]);
    EXPECT_EQ(first_line(lower.screens[1]), "A) INSTALLING");
}

// In the input, L with Enter opens the page, the blank answers its prompt and z with Enter quits.
// The page text ends at the prompt, so the blank is not echoed.
TEST(ManualMenus, PageEndsWithEmptyLineAndPromptThenClears) {
    ViewerRun r = run_manual(jobcost_manual(), "L\n z\n");
    ASSERT_EQ(r.screens.size(), 3u);
    const std::string& page = r.screens[1];
    std::string tail = std::string("\n\n") + kPrompt;
    // The sizes are unsigned: for a page shorter than tail the subtraction below would wrap round
    // to a huge position and substr would throw.
    ASSERT_GE(page.size(), tail.size());
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
    EXPECT_EQ(first_line(page), "Every debit has a credit.");
    // The page is followed by a clear before the menu comes back.
    EXPECT_NE(r.output.find(std::string(kPrompt) + "\f"), std::string::npos);
}

TEST(ManualMenus, EnterAloneIsTakenAsTheChoiceAndAsksToQuit) {
    // Enter alone, then the next line's first character is the one discarded.
    ViewerRun r = run_manual(jobcost_manual(), "\nq\nn");
    // After n the menu is back and the input is used up, so this status comes from the end of
    // input, not from a quit.
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.screens.size(), 3u);
    EXPECT_EQ(r.screens[1], kQuitQ + "n");
    EXPECT_EQ(first_line(r.screens[2]), " Costrel v4");
}

TEST(ManualMenus, KeysWithNoEntryAskTheMenusQuestion) {
    struct Case {
        const char* input;
        const char* what;
        std::vector<std::string> screens; // first lines of the screens shown
    } cases[] = {
        // Main menu: no entry, then Y ends the program.
        {"f\ny", "F then Y", {" Costrel v4", kQuitQ + "y"}},
        {"3\nY", "3 then Y", {" Costrel v4", kQuitQ + "Y"}},
        // Any answer but Y is no: the main menu again.
        {"f\nxz\n", "F then X", {" Costrel v4", kQuitQ + "x", " Costrel v4"}},
        // Browse help menu: A and O have no entry; Y returns to the main menu.
        {"1\na\ny",
         "1, A, Y",
         {" Costrel v4", "Help Menu.. Editing and using browse facility", kReturnQ + "y",
          " Costrel v4"}},
        {"1\no\nnz\nz\n",
         "1, O, N, Z, Z",
         {" Costrel v4", "Help Menu.. Editing and using browse facility", kReturnQ + "n",
          "Help Menu.. Editing and using browse facility", " Costrel v4"}},
    };
    // The last case, traced: 1 opens the help menu, o asks the question, n answers it and shows
    // the help menu again, the first z returns to the main menu and the second quits, five screens
    // in all.
    for (const Case& c : cases) {
        ViewerRun r = run_manual(jobcost_manual(), c.input);
        EXPECT_EQ(r.status, 0) << c.what;
        std::vector<std::string> firsts;
        for (const std::string& s : r.screens)
            firsts.push_back(first_line(s));
        EXPECT_EQ(firsts, c.screens) << c.what;
    }
}

// The first Z leaves the help menu without asking, the second quits at the main menu.
TEST(ManualMenus, BrowseHelpMenuScreenAndReturnWithZ) {
    ViewerRun r = run_manual(timecost_manual(), "1\nZ\nZ\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.screens.size(), 3u);
    EXPECT_EQ(r.screens[1], kHelpMenu + "Z\n");
    EXPECT_EQ(first_line(r.screens[2]), " Hourlet v1");
}

// The input ends once at the main menu and once inside the browse help menu. Both must end the
// viewer with status 0; a menu that went on asking would keep run_manual from returning.
TEST(ManualMenus, EndOfInputEndsTheViewer) {
    EXPECT_EQ(run_manual(jobcost_manual(), "").status, 0);
    EXPECT_EQ(run_manual(jobcost_manual(), "1\n").status, 0);
}

namespace {

// Every topic with its headings, page by page, as the manuals must show them.
struct TopicCase {
    // A topic behind choice 1 needs one more menu on the way in and one more z on the way out.
    bool browse; // in the browse help menu
    char key;
    // One heading per page, in order, so the size is also the page count the test expects.
    std::vector<std::string> jobcost;
    std::vector<std::string> timecost; // empty: the same as jobcost
};

// Built at the first call and kept to the end of the program, so the returned reference stays
// valid. Each timecost list is empty here, so both manuals are held to the same headings. Two
// pages may share a heading, as under C and M.
const std::vector<TopicCase>& topic_cases() {
    static const std::vector<TopicCase> cases = {
        {false, 'A', {"A) INSTALLING", "A) Installing continued", "A) Introduction continued"}, {}},
        {false, 'B', {"INTRODUCTION", "INTRODUCTION continued"}, {}},
        {false, 'C', {"Reports", "Reports", "Memory needs."}, {}},
        {false, 'D', {"EXAMPLES"}, {}},
        {false, 'E', {"When to delete records."}, {}},
        {false, 'G', {"Year End Audits"}, {}},
        {false, 'H', {"KEEPING RECORDS"}, {}},
        {false, 'I', {"Indexes & Reindexing data"}, {}},
        {false, 'L', {"Every debit has a credit."}, {}},
        {false,
         'M',
         {"The following files should be on the disks supplied:-",
          "The following files should be on the disks supplied:-"},
         {}},
        {false, '2', {"The main input screen allows you to enter most forms of data"}, {}},
        {true,
         'B',
         {"B)   Introduction", "B) continued ---   Basic Terms and Operations",
          "B) Continued ---   Index File  >>", "B) Continued  --- Menu >>",
          "B) Continued --- Escape Key  >>"},
         {}},
        {true, 'C', {"C)  --  Entry Areas >>", " C) Continued"}, {}},
        {true, 'D', {"D)  ---  Menu Selections  >>"}, {}},
        {true, 'E', {"E) -- Scrolling  >>"}, {}},
        {true, 'F', {"F) -- Help (Press H)"}, {}},
        {true, 'G', {"G) -- Modify Menu  >>"}, {}},
        {true, 'H', {"H) -- Add Blank (Press A)"}, {}},
        {true, 'I', {"I) -- Position Menu  >>", "I) continued  ---- Top (Press T)"}, {}},
        {true,
         'J',
         {"J)  --  Find Menu  >>",
          "J) continued --   After the Find command is completed, the found record",
          "J) continued --      Example Menu Contents:"},
         {}},
        {true, 'K', {"K) Edit/Browse Switch >>"}, {}},
        {true, 'L', {"L) Exiting Browse  >>"}, {}},
        {true, 'M', {"M)  Error Messages"}, {}},
        {true, 'N', {"N)  Summary of Commands >>", " N ) continued"}, {}},
    };
    return cases;
}

} // namespace

TEST(ManualTopics, EveryTopicShowsItsPagesWithTheirHeadings) {
    for (int which = 0; which < 2; ++which) {
        const ManualBook& book = which == 0 ? jobcost_manual() : timecost_manual();
        for (const TopicCase& c : topic_cases()) {
            const auto& want = which == 1 && !c.timecost.empty() ? c.timecost : c.jobcost;
            // For help topic C with its two pages the input becomes 1, Enter, C, Enter, two
            // blanks, z, Enter, z, Enter; for main topic D it is D, Enter, one blank, z, Enter.
            std::string input = c.browse ? "1\n" : "";
            input += c.key;
            input += '\n';
            // The count must match the pages: on a page too many, the z meant for the menu would
            // answer its prompt instead.
            input += std::string(want.size(), ' '); // a key after each page
            input += c.browse ? "z\nz\n" : "z\n";
            ViewerRun r = run_manual(book, input);
            std::string what =
                std::string(which ? "timecost " : "jobcost ") + (c.browse ? "help " : "") + c.key;
            EXPECT_EQ(r.status, 0) << what;
            size_t menus = c.browse ? 2 : 1; // menu screens before the pages
            // The menus seen on the way in are seen again on the way out: help topic C gives 2 + 2
            // + 2 = 6 screens, main topic D gives 1 + 1 + 1 = 3. This must hold before pages are
            // indexed below.
            ASSERT_EQ(r.screens.size(), menus + want.size() + menus) << what;
            for (size_t i = 0; i < want.size(); ++i) {
                const std::string& page = r.screens[menus + i];
                EXPECT_EQ(first_line(page), want[i]) << what << " page " << i + 1;
                EXPECT_NE(page.find(kPrompt), std::string::npos) << what;
            }
        }
    }
}

TEST(ManualTopics, EveryPageFitsTheScreenWithItsPrompt) {
    // 25 rows: the page, an empty line and the prompt must not scroll the
    // heading away, and no line may wrap on 80 columns.
    auto check = [](const ManualTopic& t, const char* where) {
        for (const ManualPage& p : t.pages) {
            // The 2 stands for the empty line and the prompt, so a page may have 22 lines at most.
            EXPECT_LE(p.lines.size() + 2, 24u) << where << " " << t.key << " " << p.lines[0];
            for (const char* line : p.lines)
                EXPECT_LT(std::string(line).size(), 80u) << where << " " << line;
        }
    };
    for (const ManualBook* b : {&jobcost_manual(), &timecost_manual()}) {
        for (const ManualTopic& t : b->topics)
            check(t, b->title);
        // The field notes are kept apart from topics, so the loop above does not reach them.
        check(b->notes, b->title);
    }
    for (const ManualTopic& t : browse_help_topics())
        check(t, "help");
}

TEST(ManualTopics, TheTwoManualsDifferExactlyWhereExpected) {
    const ManualBook& j = jobcost_manual();
    const ManualBook& t = timecost_manual();
    ASSERT_EQ(j.topics.size(), t.topics.size());
    const std::string differing = "ABCDGIM";
    for (size_t i = 0; i < j.topics.size(); ++i) {
        const ManualTopic& a = j.topics[i];
        const ManualTopic& b = t.topics[i];
        EXPECT_EQ(a.key, b.key);
        EXPECT_STREQ(a.entry, b.entry);
        // Once same turns false the loops here stop, and the size checks come before any indexing:
        // with 3 pages against 2, no line is compared.
        bool same = a.pages.size() == b.pages.size();
        for (size_t p = 0; same && p < a.pages.size(); ++p) {
            const auto& la = a.pages[p].lines;
            const auto& lb = b.pages[p].lines;
            same = la.size() == lb.size();
            // The lines are C strings; turning one side into std::string compares their text, not
            // their addresses.
            for (size_t k = 0; same && k < la.size(); ++k)
                same = std::string(la[k]) == lb[k];
        }
        bool should_differ = differing.find(a.key) != std::string::npos;
        EXPECT_EQ(!same, should_differ) << "topic " << a.key;
    }
    // The field notes: their headings, and the note after cost and recharge.
    auto lines = [](const ManualBook& b) {
        const auto& v = b.notes.pages.at(0).lines;
        return std::vector<std::string>(v.begin(), v.end());
    };
    std::vector<std::string> jn = lines(j), tn = lines(t);
    ASSERT_GE(jn.size(), 2u);
    ASSERT_GE(tn.size(), 2u);
    EXPECT_EQ(jn[1], "             ENTERING WORK IN PROGRESS DETAILS  NOTES >>");
    EXPECT_EQ(tn[1], "             ENTERING TIME  NOTES >>");
    // Gives the index of the first line that begins with p, or -1 for none; a name in the middle
    // of a line does not count.
    auto find_prefix = [](const std::vector<std::string>& v, const std::string& p) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].rfind(p, 0) == 0) return int(i);
        return -1;
    };
    int recharge = find_prefix(tn, "RECHARGE");
    ASSERT_GE(recharge, 0);
    // COST, RECHARGE and the note must be three lines in a row: with RECHARGE at index 8, COST is
    // at 7 and the note at 9.
    EXPECT_EQ(find_prefix(tn, "COST"), recharge - 1);
    EXPECT_EQ(tn.at(recharge + 1), "NB The program will calculate these amounts for you");
    // The job-costing notes cover the 11 transaction fields and the 4 name fields.
    for (const char* f : {"REF", "PROJ_NO", "DATE", "SALES_EST", "ACT_SALE", "ADJ_SALE", "COST_EST",
                          "ACT_COST", "ADJ_COST", "COST_NO", "SUPP_NO", "ALLNAMES", "PROJECT"})
        EXPECT_GE(find_prefix(jn, f), 0) << f;
    for (const char* f : {"REF", "DATE", "PROJ_NO", "EMPLOYEE", "TIME", "COST", "RECHARGE", "NAME"})
        EXPECT_GE(find_prefix(tn, f), 0) << f;
}

TEST(ManualTopics, DifferingTopicsSayWhatEachProgramNeeds) {
    // For each topic that differs: texts each manual's pages must hold.
    struct Case {
        char key;
        // Each piece must lie within one line of the manual, because text_of puts a new line after
        // every line.
        std::vector<std::string> jobcost, timecost;
    } cases[] = {
        {'A', {"~/wip", "spare/jobcost"}, {"~/time", "spare/timecost"}},
        {'B',
         {"9999 project numbers, 9999 cost numbers and 9999", "forecast costs and sales"},
         {"9999 project numbers and 99 employee numbers", "calculates time sheets",
          "alongside Costrel"}},
        {'C',
         {"Work in Progress Analysis", "Cost No order", "Supplier order", "Names in name order",
          "Transactions in reference order"},
         {"\"Project Analysis\"", "\"Project", "Summary\"", "\"Employee Analysis\"",
          "\"Employee Summary\"", "\"Names -\""}},
        {'D',
         {"OPTION4.DBF", "WIP1.DBF", "NAMES4.DBF", "WIP5.NDX", "NAM44.NDX"},
         {"TIME1.DBF", "TIME2.DBF", "TIME3.DBF", "TIM1.NDX", "TIM4.NDX"}},
        {'G', {"your WIP reconciles"}, {"your time reconciles"}},
        {'I',
         {"WIP2", "WIP3", "WIP4", "WIP5", "NAM41", "NAM42", "NAM43", "NAM44", "OPTION4"},
         {"TIM2", "TIM3", "TIM4", "TIME1"}},
        {'M',
         {"jobcost-manual", "WIP1.DBF", "NAMES4.DBF"},
         {"timecost-manual", "TIME2.DBF", "TIME3.DBF"}},
    };
    // A key with no topic gives an empty string, and the wanted texts are then reported as not
    // found.
    auto text_of = [](const ManualBook& b, char key) {
        std::string all;
        for (const ManualTopic& t : b.topics)
            if (t.key == key)
                for (const ManualPage& p : t.pages)
                    for (const char* l : p.lines)
                        all += std::string(l) + "\n";
        return all;
    };
    // Each text is checked for what it must hold and then for the other program's file names. Only
    // those names are barred: the timecost pages for B must even mention Costrel.
    for (const Case& c : cases) {
        std::string j = text_of(jobcost_manual(), c.key), t = text_of(timecost_manual(), c.key);
        for (const std::string& want : c.jobcost)
            EXPECT_NE(j.find(want), std::string::npos) << "jobcost " << c.key << ": " << want;
        for (const std::string& want : c.timecost)
            EXPECT_NE(t.find(want), std::string::npos) << "timecost " << c.key << ": " << want;
        // Neither manual speaks of the other program's files.
        for (const char* other : {"WIP1", "NAMES4"})
            EXPECT_EQ(t.find(other), std::string::npos) << "timecost " << c.key << ": " << other;
        for (const char* other : {"TIME1", "TIME2", "TIME3"})
            EXPECT_EQ(j.find(other), std::string::npos) << "jobcost " << c.key << ": " << other;
    }
}
