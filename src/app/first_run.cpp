// The command line, the terminal and a folder without tables, for jobcost
// and timecost.
#include "app/first_run.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/terminal.h"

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
