// The banner's output, byte for byte: the clear, the attribute, the panel
// lines in CP437 and as the terminal receives them in UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banner/banner.h"
#include "platform/console.h"

namespace {

std::string capture_run(const BannerPanel& panel, std::string* terminal, int* status) {
    con_capture(true);
    *status = banner_run(panel);
    std::string out = con_take_output();
    *terminal = con_take_terminal();
    con_capture(false);
    return out;
}

// The panel as written: CR LF, 12 blanks, the row; rows written here as the
// UTF-8 glyphs a user sees.
const char* const kJobcost[] = {
    "╔═════════════════════════════════════╗", "║ Costrel v4a                         ║",
    "║                                     ║", "║ 1 User manual & Help                ║",
    "║  You can also PRINT help*.doc files ║", "║ 2 Inputing and Main reports         ║",
    "║                                     ║", "║ Remember to make a backup copy      ║",
    "║ of this disk before starting        ║", "║                                     ║",
    "║  Have you backed up today?          ║", "║                                     ║",
    "║ Enter 1 or 2 and press return       ║", "╚═════════════════════════════════════╝",
};
const char* const kTimecost[] = {
    "╔═════════════════════════════════════╗", "║ Hourlet                             ║",
    "║    v1a                              ║", "║ 1 User manual & Help                ║",
    "║  You can also PRINT help*.doc files ║", "║ 2 Inputing and Main reports         ║",
    "║                                     ║", "║                                     ║",
    "║ Remember to make a backup copy      ║", "║ of this disk before starting        ║",
    "║                                     ║", "║  Have you backed up today?          ║",
    "║                                     ║", "║ Enter 1 or 2 and press return       ║",
    "╚═════════════════════════════════════╝",
};

// The same row in CP437: the box characters as their byte values.
std::string to_cp437(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        if (utf8.compare(i, 3, "╔") == 0)
            out += '\xC9';
        else if (utf8.compare(i, 3, "╗") == 0)
            out += '\xBB';
        else if (utf8.compare(i, 3, "╚") == 0)
            out += '\xC8';
        else if (utf8.compare(i, 3, "╝") == 0)
            out += '\xBC';
        else if (utf8.compare(i, 3, "═") == 0)
            out += '\xCD';
        else if (utf8.compare(i, 3, "║") == 0)
            out += '\xBA';
        else {
            out += utf8[i++];
            continue;
        }
        i += 3;
    }
    return out;
}

} // namespace

TEST(Banner, PanelsByteForByte) {
    struct Case {
        const BannerPanel& panel;
        std::vector<std::string> rows;
    } cases[] = {
        {jobcost_banner(), {std::begin(kJobcost), std::end(kJobcost)}},
        {timecost_banner(), {std::begin(kTimecost), std::end(kTimecost)}},
    };
    for (const Case& c : cases) {
        std::string cp437 = "\f\x1b[1Em", utf8;
        for (const std::string& row : c.rows) {
            ASSERT_EQ(to_cp437(row).size(), 39u) << row;
            cp437 += "\r\n            " + to_cp437(row);
            utf8 += "\r\n            " + row;
        }
        std::string terminal;
        int status = -1;
        std::string out = capture_run(c.panel, &terminal, &status);
        EXPECT_EQ(status, 0);
        // The panel, then the terminal's own colours and a line end for the
        // shell's prompt.
        EXPECT_EQ(out, cp437 + "\x1b[m\r\n");
        // The terminal: the clear in its own colours, yellow on blue for the
        // panel, its colours back at the end.
        EXPECT_EQ(terminal, "\x1b[0m\x1b[2J\x1b[H"
                            "\x1b[0;93;44m" +
                                utf8 + "\x1b[0m\r\n");
    }
}

TEST(Banner, PanelHeights) {
    EXPECT_EQ(banner_lines(jobcost_banner()).size(), 14u);
    EXPECT_EQ(banner_lines(timecost_banner()).size(), 15u);
}
