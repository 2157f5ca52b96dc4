// What a program says about itself: its answer to --help and --version, and
// where the supplied data sets are.
//
// Each of the six programs calls plat_program_arguments() first thing in
// main, before the terminal is touched. The programs take no other
// arguments: the main programs work on the tables in the current folder.
#pragma once

#include <string>

struct ProgramAbout {
    const char* name;    // the program's own name, "jobcost-manual"
    const char* title;   // the name it shows, "Costrel v4"
    const char* what;    // what it is, "the on-screen manual of jobcost"
    const char* program; // the main program whose tables these are, "jobcost"
    const char* tables;  // that program's tables, "OPTION4, WIP1 and NAMES4"
};

// With no arguments, returns. "--help" (or "-h") prints the usage on standard
// output and "--version" one line; both end the program with status 0 (1 when
// standard output cannot be written). Any other argument ends it with a
// message and the usage on standard error and status 2.
void plat_program_arguments(int argc, char** argv, const ProgramAbout& about);

// The usage text of --help.
std::string plat_usage_text(const ProgramAbout& about);

// The folder that holds the data set `kind` ("spare": empty tables, or
// "example") of a main program, with a trailing '/': beside the installed
// programs (<bin>/../share/costrel/<kind>/<program>/), else in the build
// tree when the program runs from it, else where the build installs it.
std::string plat_data_set_folder(const char* kind, const char* program);

// A path as the user would type it into a shell: quoted when it holds
// anything but letters, digits and / . _ - + , : @ %.
std::string plat_shell_word(const std::string& path);
