// The banner's panels and the routine that writes them.
//
// Each panel line goes out as CR LF, 12 blanks and the 39-character row, all
// in the panel's attribute, so every line shows as a band from the left edge
// to the right border; the screen is cleared first, in the attribute in force
// at the start, so the panel always begins on the second row.

#include "banner/banner.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"

namespace {

// CP437 double-line box drawing.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD', kVertical = '\xBA';

} // namespace

const BannerPanel& jobcost_banner() {
    static const BannerPanel panel = {{
        " Costrel v4a",
        "",
        " 1 User manual & Help",
        "  You can also PRINT help*.doc files",
        " 2 Inputing and Main reports",
        "",
        " Remember to make a backup copy",
        " of this disk before starting",
        "",
        "  Have you backed up today?",
        "",
        " Enter 1 or 2 and press return",
    }};
    return panel;
}

const BannerPanel& timecost_banner() {
    static const BannerPanel panel = {{
        " Hourlet",
        "    v1a",
        " 1 User manual & Help",
        "  You can also PRINT help*.doc files",
        " 2 Inputing and Main reports",
        "",
        "",
        " Remember to make a backup copy",
        " of this disk before starting",
        "",
        "  Have you backed up today?",
        "",
        " Enter 1 or 2 and press return",
    }};
    return panel;
}

std::vector<std::string> banner_lines(const BannerPanel& panel) {
    std::vector<std::string> lines;
    lines.push_back(kTopLeft + std::string(BANNER_INNER, kHorizontal) + kTopRight);
    for (const char* row : panel.rows) {
        std::string text(row, std::min<size_t>(std::strlen(row), BANNER_INNER));
        text.resize(BANNER_INNER, ' ');
        lines.push_back(kVertical + text + kVertical);
    }
    lines.push_back(kBottomLeft + std::string(BANNER_INNER, kHorizontal) + kBottomRight);
    return lines;
}

int banner_run(const BannerPanel& panel) {
    con_clear();
    con_set_attr(BANNER_ATTR);
    for (const std::string& line : banner_lines(panel)) {
        std::string out = "\r\n" + std::string(BANNER_INDENT, ' ') + line;
        con_write(out.data(), int(out.size()));
    }
    // Back to the terminal's colours before the shell's prompt, which then
    // starts on a line of its own below the panel.
    con_default_attr();
    con_puts("\r\n");
    return 0;
}
