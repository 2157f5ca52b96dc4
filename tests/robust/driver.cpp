// Running a program headless in a child process and checking its folder
// afterwards: the parent's side (fork, exec of the driver with "--child",
// counting key reads through a pipe, killing a hung child) and the child's
// side (the program's start-up and main menu on a key script).
#include "driver.h"

#include "dbase/dbase.h"
#include "platform/exit.h"
#include "platform/handles.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/w4.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace robust {

namespace {

// The child writes one byte here at every key read; a fixed descriptor
// number so that it survives exec whatever the parent had open.
constexpr int kPipeFd = 100;

// A missing file gives an empty string; run_program relies on this, since an empty screen file
// means that no screen was kept.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Video memory (character and attribute bytes) as 25 lines of text; bytes
// outside printable ASCII show as the box characters' nearest ASCII.
std::string video_text(const std::string& cells) {
    std::string out;
    for (int r = 0; r < PLAT_ROWS; ++r) {
        for (int c = 0; c < PLAT_COLS; ++c) {
            // Each cell takes two bytes, the character first: with 80 columns, row 1, column 2 is
            // at 2 * (80 + 2) = 164. Cells beyond the end of a short dump show as blanks.
            size_t i = size_t(2 * (r * PLAT_COLS + c));
            unsigned char ch = i < cells.size() ? static_cast<unsigned char>(cells[i]) : ' ';
            if (ch >= 32 && ch < 127)
                out += char(ch);
            else if (ch == 0xB3 || ch == 0xBA)
                out += '|';
            else if (ch == 0xC4 || ch == 0xCD)
                out += '-';
            else if (ch >= 0xB0 && ch <= 0xDF)
                out += '+';
            else
                out += ' ';
        }
        out += '\n';
    }
    return out;
}

} // namespace

// The name serves as the child's PROGRAM argument, which parse_program turns back, and as the end
// of the child's file name in child_program, so these must change together.
const char* program_name(Program p) {
    return p == Program::jobcost ? "jobcost" : "timecost";
}

// An unknown name returns false and leaves *out untouched.
bool parse_program(const std::string& name, Program* out) {
    if (name == "jobcost")
        *out = Program::jobcost;
    else if (name == "timecost")
        *out = Program::timecost;
    else
        return false;
    return true;
}

// Each entry is a table followed by its indexes, as check_tables passes them to db_check. The
// lists are static, so the returned reference stays valid after the call.
const std::vector<TableSet>& program_tables(Program p) {
    static const std::vector<TableSet> jobcost = {
        {"OPTION4", {"OPT4"}},
        {"WIP1", {"WIP2", "WIP3", "WIP4", "WIP5"}},
        {"NAMES4", {"NAM41", "NAM42", "NAM43", "NAM44"}},
    };
    static const std::vector<TableSet> timecost = {
        {"TIME1", {"TIM1"}},
        {"TIME2", {"TIM2", "TIM3"}},
        {"TIME3", {"TIM4"}},
    };
    return p == Program::jobcost ? jobcost : timecost;
}

// The hang is tested before the exit and the signal, because a hung child is killed and would
// otherwise be reported as ended by signal 9. The meaning of code depends on exited: an exit
// status if set, a signal number if not.
std::string RunResult::describe() const {
    std::ostringstream s;
    if (!started)
        s << "the program could not be started";
    else if (hung)
        s << "the program stopped reading keys (hang) and was killed";
    else if (exited)
        s << "the program ended with exit code " << code;
    else
        s << "the program was ended by signal " << code << " (" << strsignal(code) << ")";
    s << " after " << keys_read << " key reads";
    if (!errors.empty()) s << "\n--- standard error ---\n" << errors;
    if (!last_screen.empty())
        s << "\n--- the screen when it " << (hung ? "hung" : "stopped reading keys") << " ---\n"
          << last_screen;
    return s.str();
}

// mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy of the pattern.
// An empty TMPDIR counts as unset, and failure returns an empty string.
std::string make_scratch(const char* stem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return buf.data();
}

void remove_folder(const std::string& folder) {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
}

// Copies only the regular files directly in the folder, replacing files of the same name. A source
// that is empty or cannot be opened yields false, so a test does not go on with no tables.
bool copy_folder(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    bool any = false;
    for (const auto& e : fs::directory_iterator(from, ec)) {
        if (!e.is_regular_file()) continue;
        fs::copy_file(e.path(), fs::path(to) / e.path().filename(),
                      fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
        any = true;
    }
    return any && !ec;
}

// Writes the keys to a scratch folder, starts the child on them, counts its key reads until the
// pipe closes or falls silent, then collects status, errors and screen. Failures before the child
// exists return with started still false.
RunResult run_program(const RunOptions& options, const std::vector<int>& keys) {
    RunResult result;
    const std::string work = make_scratch("robust-run");
    if (work.empty()) return result;
    const std::string keyfile = work + "/keys", errfile = work + "/stderr",
                      hangfile = work + "/screen";
    {
        std::ofstream out(keyfile, std::ios::binary);
        for (int k : keys) {
            // The fixed 32-bit width, in the machine's own byte order, is what robust_child_main
            // reads back.
            int32_t v = k;
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }

    int pfd[2];
    // Both ends close at exec, while the dup2 copy at kPipeFd does not carry the flag. That copy
    // is then the child's only write end, and its closing marks the end of the run.
    if (pipe2(pfd, O_CLOEXEC) != 0) {
        remove_folder(work);
        return result;
    }
    // The child changes into this folder, so a PRN path built from a relative name would
    // afterwards point somewhere else.
    const std::string folder = fs::absolute(options.folder).string();
    // The order is fixed by robust_child_main, which reads the program name as argv[2] and the
    // optional screens file as argv[7].
    std::vector<std::string> args = {options.child, "--child", program_name(options.program),
                                     folder,        keyfile,   std::to_string(kPipeFd),
                                     hangfile};
    if (!options.screens_file.empty()) args.push_back(options.screens_file);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string prn = options.printer.empty() ? folder + "/PRN.TXT" : options.printer;
    // For example "15:40" asks for signal 15 at the 40th key wait; on_key_wait does the sending.
    const std::string signal_spec =
        std::to_string(options.signal_number) + ":" + std::to_string(options.signal_after);

    const pid_t pid = fork();
    if (pid == 0) {
        // The parent is single-threaded, so setting the environment here is safe.
        dup2(pfd[1], kPipeFd);
        int null_fd = open("/dev/null", O_RDWR);
        int err_fd = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        setenv("PRN", prn.c_str(), 1);
        setenv("COSTREL_PAUSE_SCALE", "0", 1);
        if (options.signal_number)
            setenv("ROBUST_SIGNAL", signal_spec.c_str(), 1);
        else
            unsetenv("ROBUST_SIGNAL");
        execv(options.child.c_str(), argv.data());
        // _exit leaves alone the output buffers copied from the parent, which exit would write a
        // second time. Status 127 is recognised below as a failed start.
        _exit(127);
    }
    // While the parent held a write end of its own, read would never report the end of the pipe
    // and each finished run would look hung.
    close(pfd[1]);
    if (pid < 0) {
        close(pfd[0]);
        remove_folder(work);
        return result;
    }
    result.started = true;

    char buf[4096];
    // The limit applies to the silence between key reads, not to the whole run: each byte that
    // arrives starts it afresh.
    const int wait_ms = int(options.hang_seconds * 1000);
    for (;;) {
        pollfd p{pfd[0], POLLIN, 0};
        int n = poll(&p, 1, wait_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            // Nothing read for too long: ask for the screen, then kill.
            result.hung = true;
            // SIGUSR1 makes on_usr1 write the screen, the half second gives it time to do so, and
            // SIGKILL then ends even a child that blocks or handles other signals.
            kill(pid, SIGUSR1);
            usleep(500 * 1000);
            kill(pid, SIGKILL);
            break;
        }
        ssize_t got = read(pfd[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // The child sends one byte per key read, so the number of bytes is the number of reads.
        result.keys_read += got;
    }
    close(pfd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.code = WTERMSIG(status);
    }
    // A program could end with 127 by itself, so this counts as a failed exec only if no key was
    // read.
    if (result.exited && result.code == 127 && result.keys_read == 0) result.started = false;
    // The program ends at that wait, before it counts it as a read.
    if (options.signal_number && result.keys_read >= options.signal_after - 1)
        result.signal_sent = options.signal_number;
    result.errors = read_file(errfile);
    const std::string cells = read_file(hangfile);
    if (!cells.empty()) result.last_screen = video_text(cells);
    remove_folder(work);
    return result;
}

bool check_folder(Program p, const std::string& folder, std::vector<std::string>* problems) {
    return check_tables(program_tables(p), folder, problems);
}

// The database is set up once per process, at the first call. The tables are named without a path,
// so the current folder is switched for the checks and restored afterwards; as that folder belongs
// to the whole process, other threads must not depend on it meanwhile.
bool check_tables(const std::vector<TableSet>& tables, const std::string& folder,
                  std::vector<std::string>* problems) {
    static bool started = false;
    if (!started) {
        db_init(4, 16, 50, 1000, 200000);
        started = true;
    }
    std::error_code ec;
    const fs::path back = fs::current_path(ec);
    fs::current_path(folder, ec);
    bool sound = true;
    for (const TableSet& t : tables) {
        std::vector<std::string> found, notes;
        int r = db_check(t.table.c_str(), t.indexes, &found, &notes);
        if (r != 0) {
            sound = false;
            // A null problems pointer asks only for the verdict. A failure without findings is
            // still given a line, so that a false result has a reason.
            if (problems) {
                if (found.empty()) problems->push_back(t.table + ": cannot be read");
                for (const auto& f : found)
                    problems->push_back(t.table + ": " + f);
            }
        }
    }
    fs::current_path(back, ec);
    return sound;
}

// Named keys are looked up first, or 13 would come out as Ctrl-M instead of Enter and 27 as a
// control character instead of Esc. Codes that fit no case are shown in hexadecimal.
std::string key_name(int key) {
    struct Named {
        int code;
        const char* name;
    };
    static const Named names[] = {
        {8, "Backspace"},       {9, "Tab"},
        {13, "Enter"},          {27, "Esc"},
        {0x0F00, "Shift-Tab"},  {0x4700, "Home"},
        {0x4800, "Up"},         {0x4900, "PgUp"},
        {0x4B00, "Left"},       {0x4D00, "Right"},
        {0x4F00, "End"},        {0x5000, "Down"},
        {0x5100, "PgDn"},       {0x5200, "Ins"},
        {0x5300, "Del"},        {0x7700, "Ctrl-Home"},
        {0x7500, "Ctrl-End"},   {0x7300, "Ctrl-Left"},
        {0x7400, "Ctrl-Right"},
    };
    for (const Named& n : names)
        if (n.code == key) return n.name;
    // Function keys have their number in the high byte and zero in the low one: 0x3B00 gives 0x3B
    // - 0x3A = F1, and 0x4400 gives F10.
    if (key >= 0x3B00 && key <= 0x4400 && (key & 0xFF) == 0)
        return "F" + std::to_string((key >> 8) - 0x3A);
    if (key > 32 && key < 127) return std::string("'") + char(key) + "'";
    if (key == 32) return "Space";
    // Control codes count from the letter A: 3 gives 'A' + 2, which is Ctrl-C.
    if (key > 0 && key < 32) return "Ctrl-" + std::string(1, char('A' + key - 1));
    for (int c = 'A'; c <= 'Z'; ++c)
        if (plat_alt_key(c) == key) return std::string("Alt-") + char(c);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", key);
    return hex;
}

// ------------------------------------------------------------------ child

namespace {

// The key hook and the signal handler take no context of their own, so they find their descriptors
// here; -1 means not open, and the output is skipped.
int g_pipe = -1;
int g_hang_fd = -1;
int g_screens_fd = -1;

// Goes on after a partial write and gives up quietly on an error. It calls nothing but write, so
// on_usr1 can use it inside a signal handler.
void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

// Keys past the end of the script read as Esc; a program still running
// after this many of them in a row is about to be stopped by the platform,
// so its screen is kept for the report.
constexpr int kDryScreenAt = 990;
int g_dry = 0;
long g_reads = 0;
int g_signal = 0;
long g_signal_at = 0;

// Runs at each key wait. With g_signal_at at 5, the fourth call sends the signal and still writes
// its byte; the fifth wait ends the program, so the parent counts 4 reads. That is why run_program
// compares with signal_after - 1.
void on_key_wait() {
    // Sent while the key before is taken, the signal is pending when the
    // program next waits for a key, exactly at read g_signal_at.
    if (++g_reads == g_signal_at - 1 && g_signal) kill(getpid(), g_signal);
    // A scripted key that is ready resets the count, so only waits in an unbroken row after the
    // script has run out add up.
    g_dry = plat_key_ready() ? 0 : g_dry + 1;
    // Testing for equality writes the screen once when the count gets there, not again at each
    // later wait.
    if (g_dry == kDryScreenAt && g_hang_fd >= 0)
        write_all(g_hang_fd, reinterpret_cast<const char*>(plat_video()),
                  size_t(2 * PLAT_ROWS * PLAT_COLS));
    if (g_screens_fd >= 0) {
        std::string s = plat_screen_text();
        s += "\n\f\n";
        write_all(g_screens_fd, s.data(), s.size());
    }
    // This byte is also the sign of life that restarts the parent's hang limit.
    if (g_pipe >= 0) write_all(g_pipe, "k", 1);
}

// Writes the raw cells and leaves turning them into text to the parent's video_text, which keeps
// the work in the handler small.
void on_usr1(int) {
    if (g_hang_fd >= 0)
        write_all(g_hang_fd, reinterpret_cast<const char*>(plat_video()),
                  size_t(2 * PLAT_ROWS * PLAT_COLS));
}

} // namespace

std::string child_program(const std::string& dir, Program p) {
    return dir + "/robust_child_" + program_name(p);
}

// Sets up descriptors, signal handler, key script and hook before it calls start(), because the
// program may wait for a key from then on. Exit status 126 marks a bad call, apart from the 127 of
// a failed exec.
void robust_child_main(int argc, char** argv, void (*start)(), void (*main_menu)()) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: --child PROGRAM FOLDER KEYFILE PIPEFD HANGFILE [SCREENSFILE]\n");
        _exit(126);
    }
    Program program;
    // The folder is changed before the remaining files are opened, so relative paths among the
    // later arguments are taken from the tables' folder.
    if (!parse_program(argv[2], &program) || chdir(argv[3]) != 0) _exit(126);
    std::vector<int> keys;
    {
        std::ifstream in(argv[4], std::ios::binary);
        int32_t v;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v))
            keys.push_back(v);
    }
    g_pipe = std::atoi(argv[5]);
    g_hang_fd = open(argv[6], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Appending lets several runs collect their screens in one file, each screen followed by a
    // form feed.
    if (argc > 7) g_screens_fd = open(argv[7], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Installed after the screen file is opened, so the handler finds its descriptor ready.
    signal(SIGUSR1, on_usr1);
    if (const char* setting = std::getenv("ROBUST_SIGNAL")) {
        g_signal = std::atoi(setting);
        // atoi stops at the colon and yields the signal alone. Without a colon g_signal_at stays
        // 0, which no wait can match, and nothing is sent.
        if (const char* at = std::strchr(setting, ':')) g_signal_at = std::atol(at + 1);
    }

    plat_script_keys(keys);
    plat_set_key_wait_hook(on_key_wait);
    // A user's standard output is the terminal: screen reports are a
    // teletype on the screen.
    plat_stdout_teletype(true);

    // As the programs' main does.
    w4init(5, 0, 0);
    start();
    main_menu();
    // Reached only when the menu returns by itself; a run ended by a signal or by a script that
    // has run dry does not come back here.
    db_close_all();
    w4exit(0);
}

} // namespace robust
