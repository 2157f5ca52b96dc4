// Running jobcost or timecost headless in a child process, for the
// robustness runs: the random-key soak and the bad-folder tests.
//
// The child is a program of its own for each of jobcost and timecost
// (robust_child_jobcost, robust_child_timecost, beside the driver), since
// the two programs cannot be linked into one: it chdirs into the data folder, queues the keys it is
// given as the headless key script and runs the program's start-up and main menu exactly as the
// program's main does. At every key read it writes one byte to a pipe, so
// the parent knows how many keys were taken and sees at once when the
// program stops reading (a hang). On SIGUSR1 it writes its video memory to a
// file, so a hang can be shown. The printer (PRN) goes to a file in the data
// folder, timed pauses are off, and standard output behaves as the terminal.
//
// Order of calls: robust_child_main() from the child program's main;
// everything else from the parent in any order.
#pragma once

#include <string>
#include <vector>

namespace robust {

enum class Program { jobcost, timecost };

const char* program_name(Program p);
bool parse_program(const std::string& name, Program* out);

// The tables of a program, each with its indexes.
struct TableSet {
    std::string table;
    std::vector<std::string> indexes;
};
const std::vector<TableSet>& program_tables(Program p);

struct RunResult {
    bool started = false;    // the child could be started at all
    bool hung = false;       // stopped reading keys and was killed
    bool exited = false;     // ended by exit (else by a signal)
    int code = -1;           // exit code, or the signal number
    long keys_read = 0;      // key reads, dry ones (past the script) included
    std::string errors;      // what the child wrote on standard error
    std::string last_screen; // the screen as text when it hung, or when
                             // Esc past the script's end did not end it
    int signal_sent = 0;     // the signal the program got, 0 none
    bool ok() const {
        return started && !hung &&
               ((exited && code == 0) || (!exited && signal_sent && code == signal_sent));
    }
    std::string describe() const;
};

struct RunOptions {
    std::string child; // the program started as the child (child_program)
    Program program = Program::jobcost;
    std::string folder;       // the data folder the program runs in
    double hang_seconds = 20; // no key read for this long counts as a hang
    std::string screens_file; // when set, the screen at every key read is appended here
    std::string printer;      // PRN for the program; empty: PRN.TXT in the folder
    // When set, the program gets this signal while it waits for key read
    // number signal_after (counted from 1; 2 or more): the child sends it
    // to itself as it takes the key before, so it is pending at that wait.
    // Ending by it (or normally, before that wait) is then a good end.
    int signal_number = 0;
    long signal_after = 0;
};

// Runs the program once on the keys; returns when it ends or has been killed.
RunResult run_program(const RunOptions& options, const std::vector<int>& keys);

// Checks every table and index of the program in the folder with the
// engine's check; the problems found (each prefixed with the file's name)
// go to *problems. True when all is sound.
bool check_folder(Program p, const std::string& folder, std::vector<std::string>* problems);
// The same for the tables given.
bool check_tables(const std::vector<TableSet>& tables, const std::string& folder,
                  std::vector<std::string>* problems);

// Copies every regular file of one folder into another (made if missing).
bool copy_folder(const std::string& from, const std::string& to);

// A new empty scratch folder under $TMPDIR (or /tmp).
std::string make_scratch(const char* stem);
void remove_folder(const std::string& folder);

// A readable name for a key code ("Enter", "Alt-X", "'a'", "F1" ...).
std::string key_name(int key);

// The child program of p in the folder `dir` (where the driver is built).
std::string child_program(const std::string& dir, Program p);

// The child's side: argv is "--child" PROGRAM FOLDER KEYFILE PIPEFD
// HANGFILE [SCREENSFILE]; ROBUST_SIGNAL="SIGNAL:READ" in the environment
// asks for a signal at that key read. Runs start() and main_menu() as the
// program's main does. Does not return.
[[noreturn]] void robust_child_main(int argc, char** argv, void (*start)(), void (*main_menu)());

} // namespace robust
