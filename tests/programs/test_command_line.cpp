// The six programs as a user starts them: --help and --version answered
// with status 0, any other argument refused with the usage and status 2, and
// the two main programs without a terminal (no controlling terminal, input
// from /dev/null) saying why and ending with status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Starts built executables with posix_spawn and compares their exit status, standard output and
// standard error with expected values. A table gives each program's location and full help text;
// run() turns a table entry and an argument list into an Outcome, and the tests check that
// Outcome. The expected text is completed at run time, because the help names folders inside the
// build folder. The tests share no state beyond the constant table and the capture files, which
// run() truncates on each start. environ is declared here because the children are given this
// process's environment.
extern char** environ;

namespace {

// Folder and name are kept apart because two programs can share a folder: "manual" with
// "jobcost-manual" gives <build>/src/manual/jobcost-manual.
struct Program {
    const char* folder; // under <build>/src
    // Besides being the file name, this is expected at the start of the version line and of the
    // error messages.
    const char* name;
    const char* help; // its --help, '@' standing for the build folder
};

// Order matters: the tests below take entries 0 and 1 as the two main programs. The help texts are
// compared byte for byte, so line breaks count, including the one just before each closing
// parenthesis.
const Program kPrograms[] = {
    {"jobcost", "jobcost", R"(usage: jobcost [--no-mouse] [--help | --version]
       jobcost report NAME [options]  (jobcost report --help)
jobcost (Costrel v4a): work-in-progress job costing. It works on the tables
OPTION4, WIP1 and NAMES4 and their indexes in the current folder.

--no-mouse (or COSTREL_MOUSE=0) leaves the mouse to the terminal, so that text
can be selected and copied as usual.

Printing (jobcost): PRN names a file to append to, or '|command' to pipe into;
unset, the output is appended to PRN.TXT in the current folder. PRN_ENCODING is
cp437 (the default, for a DOS printer) or utf-8.

Spare (empty) tables:  @/data/spare/jobcost/
Example tables:        @/data/example/jobcost/
To start a new folder: cp @/data/spare/jobcost/* .
)"},
    {"timecost", "timecost", R"(usage: timecost [--no-mouse] [--help | --version]
       timecost report NAME [options]  (timecost report --help)
timecost (Hourlet v1a): timesheets priced at each employee's hourly rates. It
works on the tables TIME1, TIME2 and TIME3 and their indexes in the current
folder.

--no-mouse (or COSTREL_MOUSE=0) leaves the mouse to the terminal, so that text
can be selected and copied as usual.

Printing (timecost): PRN names a file to append to, or '|command' to pipe into;
unset, the output is appended to PRN.TXT in the current folder. PRN_ENCODING is
cp437 (the default, for a DOS printer) or utf-8.

Spare (empty) tables:  @/data/spare/timecost/
Example tables:        @/data/example/timecost/
To start a new folder: cp @/data/spare/timecost/* .
)"},
    {"manual", "jobcost-manual", R"(usage: jobcost-manual [--help | --version]
jobcost-manual (Costrel v4): the on-screen user manual of jobcost. jobcost
works on the tables OPTION4, WIP1 and NAMES4 and their indexes in the current
folder.

Printing (jobcost): PRN names a file to append to, or '|command' to pipe into;
unset, the output is appended to PRN.TXT in the current folder. PRN_ENCODING is
cp437 (the default, for a DOS printer) or utf-8.

Spare (empty) tables:  @/data/spare/jobcost/
Example tables:        @/data/example/jobcost/
To start a new folder: cp @/data/spare/jobcost/* .
)"},
    {"manual", "timecost-manual", R"(usage: timecost-manual [--help | --version]
timecost-manual (Hourlet v1): the on-screen user manual of timecost. timecost
works on the tables TIME1, TIME2 and TIME3 and their indexes in the current
folder.

Printing (timecost): PRN names a file to append to, or '|command' to pipe into;
unset, the output is appended to PRN.TXT in the current folder. PRN_ENCODING is
cp437 (the default, for a DOS printer) or utf-8.

Spare (empty) tables:  @/data/spare/timecost/
Example tables:        @/data/example/timecost/
To start a new folder: cp @/data/spare/timecost/* .
)"},
    {"banner", "jobcost-banner", R"(usage: jobcost-banner [--help | --version]
jobcost-banner (Costrel v4a): the start-up panel of jobcost, which offers its
manual (1) or the program (2). jobcost works on the tables OPTION4, WIP1 and
NAMES4 and their indexes in the current folder.

Printing (jobcost): PRN names a file to append to, or '|command' to pipe into;
unset, the output is appended to PRN.TXT in the current folder. PRN_ENCODING is
cp437 (the default, for a DOS printer) or utf-8.

Spare (empty) tables:  @/data/spare/jobcost/
Example tables:        @/data/example/jobcost/
To start a new folder: cp @/data/spare/jobcost/* .
)"},
    {"banner", "timecost-banner", R"(usage: timecost-banner [--help | --version]
timecost-banner (Hourlet v1a): the start-up panel of timecost, which offers its
manual (1) or the program (2). timecost works on the tables TIME1, TIME2 and
TIME3 and their indexes in the current folder.

Printing (timecost): PRN names a file to append to, or '|command' to pipe into;
unset, the output is appended to PRN.TXT in the current folder. PRN_ENCODING is
cp437 (the default, for a DOS printer) or utf-8.

Spare (empty) tables:  @/data/spare/timecost/
Example tables:        @/data/example/timecost/
To start a new folder: cp @/data/spare/timecost/* .
)"},
};

struct Outcome {
    // Stays -1 when the program could not be started, which matches none of the expected statuses.
    int status = -1;
    std::string out, err;
};

// Reads the whole file unchanged; a file that is empty or cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Resolves symbolic links and dot parts, so the expected help holds the resolved path rather than
// the spelling in the macro.
std::string build_folder() {
    return std::filesystem::weakly_canonical(COSTREL_BINARY_DIR).string();
}

std::string with_build(std::string text) {
    const std::string build = build_folder();
    // The search resumes after the inserted path, so an '@' within the build path itself is not
    // replaced again and the loop ends.
    for (size_t at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + build.size()))
        text.replace(at, 1, build);
    return text;
}

// Runs a program in a session of its own (so without a controlling
// terminal), input from /dev/null, output and errors kept.
Outcome run(const Program& p, std::vector<std::string> args, const char* stdout_to = nullptr) {
    const std::string dir = ::testing::TempDir();
    // The process id keeps test processes running side by side from sharing capture files. Runs
    // within one process reuse the same two names, which is why the files are opened with O_TRUNC.
    const std::string stem = dir + "/cmdline-" + std::to_string(getpid());
    const std::string out = stem + "-out", err = stem + "-err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, stdout_to ? stdout_to : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const std::string path = build_folder() + "/src/" + p.folder + "/" + p.name;
    // The path goes in as argv[0] before any pointers are taken, since inserting moves the
    // strings. args must then stay unchanged until the spawn, because argv points into it.
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    Outcome r;
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), &files, &attr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A death by signal becomes 128 plus its number, so signal 11 gives 139 and cannot pass
        // for the expected 0, 1 or 2.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // With a redirected output this run did not write the capture file, which may still hold an
    // earlier run's text, so it is not read.
    r.out = stdout_to ? "" : slurp(out);
    r.err = slurp(err);
    return r;
}

TEST(CommandLine, HelpVersionAndAnythingElse) {
    for (const Program& p : kPrograms) {
        const std::string help = with_build(p.help);
        for (const char* flag : {"--help", "-h"}) {
            const Outcome r = run(p, {flag});
            EXPECT_EQ(r.status, 0) << p.name << " " << flag;
            EXPECT_EQ(r.out, help) << p.name << " " << flag;
            EXPECT_EQ(r.err, "") << p.name << " " << flag;
        }
        const Outcome v = run(p, {"--version"});
        EXPECT_EQ(v.status, 0) << p.name;
        // The names starting with 'j' belong to Costrel, the others to Hourlet, and the manuals
        // lack the "a": jobcost-banner ends in "(Costrel v4a)", timecost-manual in "(Hourlet v1)".
        EXPECT_EQ(v.out, std::string(p.name) + " " COSTREL_VERSION " (" +
                             (p.name[0] == 'j' ? "Costrel v4" : "Hourlet v1") +
                             (std::string(p.folder) == "manual" ? "" : "a") + ")\n");
        // Covers an unknown option, an extra argument after a valid one, and an empty argument,
        // which must be refused rather than ignored.
        for (std::vector<std::string> args :
             {std::vector<std::string>{"--nonsense"}, {"--help", "extra"}, {""}}) {
            const Outcome r = run(p, args);
            // The argument named in the message is the first one not accepted: "extra" for "--help
            // extra", and nothing between the quotes for the empty argument.
            const std::string bad = args[0] == "--help" ? args[1] : args[0];
            EXPECT_EQ(r.status, 2) << p.name << " " << bad;
            EXPECT_EQ(r.out, "") << p.name;
            EXPECT_EQ(r.err, std::string(p.name) + ": unknown argument \"" + bad + "\"\n" + help)
                << p.name;
        }
    }
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAFailure) {
    // On Linux every write to /dev/full fails with ENOSPC, the error whose text ends the expected
    // message. The Outcome's out is always empty for a redirected run, so it is not checked.
    const Outcome r = run(kPrograms[0], {"--help"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jobcost: cannot write to standard output: No space left on device\n");
}

TEST(CommandLine, TheMainProgramsNeedATerminal) {
    for (const Program& p : {kPrograms[0], kPrograms[1]}) {
        // No arguments, so the program goes past option handling to its normal start. The new
        // session and /dev/null as input, both set up by run(), leave it no terminal there even
        // when the tests are started from one.
        const Outcome r = run(p, {});
        EXPECT_EQ(r.status, 1) << p.name;
        EXPECT_EQ(r.out, "") << p.name;
        EXPECT_EQ(r.err, std::string(p.name) +
                             ": there is no terminal to show the screen on; start it from a "
                             "terminal (at least 80 x 24).\n");
    }
}

} // namespace
