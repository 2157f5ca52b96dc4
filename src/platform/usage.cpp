// --help, --version and the folders of the supplied data sets.
//
// COSTREL_VERSION and COSTREL_SHARE_DIR come from the build (the project's
// version, and <prefix>/share/costrel as configured). An installation made
// with another --prefix, or a program run from the build tree, is found from
// where the running program is.
#include "platform/usage.h"
#include "platform/terminal.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef COSTREL_VERSION
// Used when the build passes no version; --version then shows 0 in that place.
#define COSTREL_VERSION "0"
#endif
#ifndef COSTREL_SHARE_DIR
#define COSTREL_SHARE_DIR "/usr/local/share/costrel"
#endif

namespace fs = std::filesystem;

namespace {

// An unreadable link gives an empty path, which plat_data_set_folder checks for before it tries
// the folders relative to the program.
fs::path program_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Standard output is buffered, so a failed write, on a full disk for instance, may show up only at
// this flush; ferror catches one that failed earlier. The exit status is chosen after both checks.
[[noreturn]] void finish_output(const char* name) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // errno can be 0 when only the stream's error flag is set, and the message would then name
        // no error, so EIO stands in.
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", name,
                     std::strerror(errno ? errno : EIO));
        std::exit(1);
    }
    std::exit(0);
}

// A paragraph broken between words into lines of at most 79 characters.
std::string wrapped(const std::string& text) {
    std::string out, line, word;
    auto put_word = [&] {
        // Two spaces in a row end an empty word; skipping it folds the run into one space.
        if (word.empty()) return;
        // The 1 is the joining space: a line of 70 and a word of 8 make 79 and fit, while a word
        // of 9 makes 80 and starts a new line. A word longer than 79 goes uncut on a line of its
        // own.
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ')
            put_word();
        else
            word += c;
    }
    // The last word has no space after it to put it out.
    put_word();
    return out + line + "\n";
}

} // namespace

std::string plat_shell_word(const std::string& path) {
    // An empty path is not plain: it comes out as a pair of quotes, which the shell still reads as
    // one word.
    bool plain = !path.empty();
    // The unsigned type matters: isalnum is undefined for the negative values a plain char can
    // give for bytes above 7Fh.
    for (unsigned char c : path)
        if (!std::isalnum(c) && !std::strchr("/._-+,:@%", c)) plain = false;
    if (plain) return path;
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string plat_data_set_folder(const char* kind, const char* program) {
    const fs::path bin = program_folder();
    const fs::path candidates[] = {
        bin / ".." / "share" / "costrel" / kind / program,
        bin / ".." / ".." / "data" / kind / program, // <build>/src/<program>/<program>
    };
    std::error_code ec;
    // With an empty bin the candidates would be relative to the current folder, hence the test.
    // The error_code form makes a failed lookup count as "not there" instead of throwing.
    for (const fs::path& p : candidates)
        if (!bin.empty() && fs::is_directory(p, ec))
            return fs::weakly_canonical(p, ec).string() + "/";
    // This last choice is returned without a look at the disk, so a caller can get a folder that
    // does not exist.
    return (fs::path(COSTREL_SHARE_DIR) / kind / program).string() + "/";
}

std::string plat_usage_text(const ProgramAbout& a) {
    const std::string spare = plat_data_set_folder("spare", a.program);
    const std::string example = plat_data_set_folder("example", a.program);
    // Compares the text, not the pointers. A companion such as jobcost-manual differs from its
    // main program jobcost, and its usage leaves out --no-mouse and the report line.
    const bool main_program = std::strcmp(a.name, a.program) == 0;
    std::string s =
        std::string("usage: ") + a.name +
        (main_program ? " [--no-mouse] [--help | --version]\n" : " [--help | --version]\n");
    if (main_program)
        s += std::string("       ") + a.name + " report NAME [options]  (" + a.name +
             " report --help)\n";
    s += wrapped(std::string(a.name) + " (" + a.title + "): " + a.what + ". " +
                 (main_program ? "It" : a.program) + " works on the tables " + a.tables +
                 " and their indexes in the current folder.");
    s += "\n";
    if (main_program)
        s += wrapped("--no-mouse (or COSTREL_MOUSE=0) leaves the mouse to the terminal, so that "
                     "text can be selected and copied as usual.") +
             "\n";
    s += wrapped(std::string("Printing (") + a.program +
                 "): PRN names a file to append to, or '|command' to pipe into; unset, the "
                 "output is appended to PRN.TXT in the current folder. PRN_ENCODING is cp437 "
                 "(the default, for a DOS printer) or utf-8.");
    s += "\n";
    s += "Spare (empty) tables:  " + spare + "\n";
    s += "Example tables:        " + example + "\n";
    // The star stays outside the quotes so that the shell still expands it, even when the folder's
    // name had to be quoted.
    s += "To start a new folder: cp " + plat_shell_word(spare) + "* .\n";
    return s;
}

void plat_program_arguments(int argc, char** argv, const ProgramAbout& about) {
    if (argc <= 1) return;
    // The two requests are only noted in the loop, so an unknown argument after them still wins:
    // "--help --foo" ends with status 2 and prints nothing on standard output.
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--no-mouse" && std::strcmp(about.name, about.program) == 0) {
            // Takes effect at once, so this function has to run before plat_terminal_start(). In a
            // companion program the same argument falls through to the unknown ones.
            plat_terminal_mouse(false);
        } else {
            std::fprintf(stderr, "%s: unknown argument \"%s\"\n%s", about.name, argv[i],
                         plat_usage_text(about).c_str());
            std::exit(2);
        }
    }
    if (!help && !version) return; // only --no-mouse: the program runs
    // When both are given, --help is answered and --version is not.
    if (help)
        std::fputs(plat_usage_text(about).c_str(), stdout);
    else
        std::printf("%s %s (%s)\n", about.name, COSTREL_VERSION, about.title);
    finish_output(about.name);
}
