// The start-up banner: a framed panel that offers the manual (1) or the main
// program (2), written on a cleared screen in yellow on blue.
//
// banner_run() expects the console to be open (platform/console.h); it clears
// the screen, writes the panel and returns the exit status (0). It reads no
// key.
#pragma once

#include <string>
#include <vector>

// The text rows between the top and bottom borders, unpadded.
struct BannerPanel {
    std::vector<const char*> rows;
};

const BannerPanel& jobcost_banner();
const BannerPanel& timecost_banner();

// Text rows are padded with blanks (or cut) to this width between borders.
constexpr int BANNER_INNER = 37;
// Blanks before each panel line.
constexpr int BANNER_INDENT = 12;
// The panel's console attribute: yellow on blue.
constexpr int BANNER_ATTR = 0x1E;

// The panel's lines in CP437, borders included, each 39 characters.
std::vector<std::string> banner_lines(const BannerPanel& panel);

// Clears the screen, writes the panel; returns 0.
int banner_run(const BannerPanel& panel);
