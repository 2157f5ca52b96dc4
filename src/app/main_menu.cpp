// The main-menu loop shared by jobcost and timecost: building the menu from
// a table of lines, running the chosen routine after the menu run has ended,
// and clearing away the windows a routine leaves behind.
#include "app/main_menu.h"

#include "app/program.h"
#include "app/report.h"
#include "dbase/dbase.h"
#include "toolkit/n4.h"
#include "toolkit/w4.h"

namespace {

// Double lines top and bottom, single lines at the sides.
const char kMenuBorder[] = "\xCD\xCD\xB3\xB3\xD5\xB8\xD4\xBE";

// The line chosen in the last menu run, -1 none.
int chosen = -1;

// Every selectable line's action: remember the line and end the menu run.
int choose(int line) {
    chosen = line;
    return -2;
}

} // namespace

const char MENU_REPORT_HELP[] = "Print report for full analysis.";

std::vector<MainMenuLine> program_menu_lines(std::initializer_list<MainMenuLine> entries,
                                             std::initializer_list<MainMenuLine> reports,
                                             int (*reindex)(int)) {
    const MainMenuLine blank = {"", 0, nullptr, nullptr};
    std::vector<MainMenuLine> lines = {
        {"Use cursor keys and press enter", 0, nullptr, nullptr},
        blank,
        {"Enter or Browse:-", 0, nullptr, nullptr},
    };
    lines.insert(lines.end(), entries);
    lines.push_back(blank);
    lines.push_back({"Reports:-", 0, nullptr, nullptr});
    lines.insert(lines.end(), reports);
    lines.push_back(blank);
    lines.push_back({"Other:-", 0, nullptr, nullptr});
    lines.push_back({"Reindex Database               ", 'R', reindex, nullptr});
    lines.push_back({"Quit                           ", 'Q', quit_action,
                     "......................Remember to make a backup copy of your data today!"});
    return lines;
}

int build_main_menu(std::span<const MainMenuLine> lines, const MainMenuShape& shape,
                    int* background) {
    *background = w4define(shape.top, shape.left, shape.bottom, shape.right);
    w4clear(-1);
    w4cursor(-1, -1);
    w4activate(*background);

    const int menu = w4define(-1, -1, -1, -1);
    w4title(0, -1, shape.title, 15);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const MainMenuLine& line = lines[static_cast<size_t>(i)];
        const int item = n4item(line.text);
        if (!line.routine) {
            n4skip(item, 1);
            continue;
        }
        n4action(choose);
        n4parameter(i);
        n4key(line.key, 0, 0);
        if (line.help) n4message(line.help);
    }
    n4calc(menu, shape.row, shape.column);
    w4select(menu);
    w4border(kMenuBorder, 7);
    return menu;
}

void close_stray_windows() {
    // Bounded, so that a window the toolkit would not close cannot hold the
    // program here.
    for (int tries = 0; tries < 1000; ++tries) {
        int w = w4bottom_window();
        while (w >= 0 && w == w4screen_window())
            w = w4next_window(w);
        if (w < 0) return;
        w4deactivate(w);
        w4close(w);
    }
}

void run_main_menu(std::span<const MainMenuLine> lines, const MainMenuShape& shape) {
    for (;;) {
        // Nothing is read while the menu shows, so no table stays locked
        // meanwhile: not by the opening at start-up, nor by an action that
        // ended without letting its locks go.
        db_unlock(-1);
        int background = -1;
        const int menu = build_main_menu(lines, shape, &background);
        chosen = -1;
        n4activate(menu);
        w4deactivate(background);
        w4close(background);
        w4select(menu);
        if (chosen < 0 || chosen >= static_cast<int>(lines.size())) {
            // Left with the exit key.
            close_selected_window();
            return;
        }
        lines[static_cast<size_t>(chosen)].routine(0);
        close_stray_windows();
    }
}
