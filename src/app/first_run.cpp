// The command line, the terminal and a folder without tables, for jobcost
// and timecost.
#include "app/first_run.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/report_cli.h"
#include "app/report_pdf.h"
#include "dbase/dbase.h"
#include "platform/terminal.h"
#include "toolkit/w4.h"

namespace {

// Written at exit, after the terminal is restored (plat_exit restores it
// before the C runtime's exit handlers run), so the line stays on the
// user's screen.
std::string g_missing_note;

void print_missing_note() {
    std::fputs(g_missing_note.c_str(), stderr);
}

bool folder_has_table(const std::string& table) {
    const std::string wanted = table + ".DBF";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        std::string name = entry.path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == wanted) return true;
    }
    return false;
}

} // namespace

void program_arguments_and_terminal(int argc, char** argv, const ProgramAbout& about) {
    plat_program_arguments(argc, argv, about);
    if (plat_terminal_start() < 0) {
        std::fprintf(stderr,
                     "%s: there is no terminal to show the screen on; start it from a terminal "
                     "(at least 80 x 24).\n",
                     about.name);
        std::exit(1);
    }
}

void program_note_missing_tables(const char* program, std::initializer_list<const char*> tables) {
    std::string names;
    for (const char* t : tables) {
        if (folder_has_table(t)) return;
        names += (names.empty() ? "" : ", ") + std::string(t);
    }
    g_missing_note = std::string(program) + ": this folder holds none of its tables (" + names +
                     "); to start, copy the spare set in: cp " +
                     plat_shell_word(plat_data_set_folder("spare", program)) + "* .\n";
    std::atexit(print_missing_note);
}

int program_main(int argc, char** argv, const ProgramMain& program) {
    if (argc > 1 && std::strcmp(argv[1], "report") == 0)
        return report_command(argc - 1, argv + 1, program.reports);
    program_arguments_and_terminal(argc, argv, program.about);
    // The engine's own start-up would make the window pool (w4init(5, 0,
    // 0)); the engine cannot call the toolkit, so the program does it just
    // before db_init.
    w4init(5, 0, 0);
    pdf_install_printer(program.about.name);
    program_note_missing_tables(program.about.name, program.tables);
    program.start();
    program.main_menu();
    db_close_all();
    w4exit(0);
}
