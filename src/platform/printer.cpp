// Handle 4, the printer: one print job from the first byte written to
// plat_close_handle(4), every failure found and told once.
//
// Destination. PRN names a file to append to, or "|command" to pipe into;
// unset or empty, the file PRN.TXT in the current directory. It is opened on
// the first byte of a job, so a report to the screen never touches it.
//
// The command. Running it is what PRN is for, so it goes to /bin/sh -c as the
// user wrote it; nothing else of ours reaches a shell. It runs in a process
// group of its own with:
//   - standard input: a pipe from us (written without blocking, see Waits);
//   - standard error: an unnamed temporary file, read back when the command
//     fails so that its first line can be shown (a shell message such as
//     "sh: 1: lpr: not found" would otherwise land on the screen);
//   - standard output: ours, unless ours is a terminal, where the screen is
//     drawn: then /dev/null ("request id is ..." from lp must not either);
//   - no other descriptor of ours, and SIGPIPE at its default action.
//
// Checks. Bytes are gathered in a buffer and written out when it fills and
// at the close; every write, the close and the command's exit status are
// looked at. The first failure of a job goes to the report hook with the
// destination and the reason (the system's message, the command's first
// line of error output, or its exit status); the rest of the job is dropped
// and plat_write returns -1. A command that stops reading and exits with 0
// (head, true) has chosen to: that is not a failure.
//
// Waits. A command that is slow to take its input or to finish (a printer
// queue that is busy, `sleep 20`) is waited for with the wait hook told, so
// the screen can say so; the hook can give up the wait, which ends the
// command's process group.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/handles.h"
#include "platform/printer.h"

extern char** environ;

namespace {

PrinterHooks g_hooks;
bool g_sink_set = false;
PrinterSink g_sink;
PrinterPdfOpener g_pdf_opener = nullptr;
int g_wait_delay_ms = 500;
bool g_encoding_told = false;

constexpr size_t kBufferBytes = 8192;
constexpr int kReasonBytes = 4096; // of the command's error output, read back

struct Job {
    bool started = false; // a byte has been written since the last close
    bool over = false;    // failed or given up: the rest of the job is dropped
    bool utf8 = false;
    bool pipe = false;
    bool to_sink = false; // the bytes go to `sink`, as they are
    PrinterSink sink;
    std::string destination;
    int fd = -1;
    pid_t pid = -1;
    int error_fd = -1; // the command's standard error
    std::string pending;
};
Job g_job;

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Text from outside (PRN, a command's error output) as CP437 for the error
// window: UTF-8 characters that CP437 has become their byte, anything else
// (other characters, bytes that are not UTF-8, control bytes) a '?'.
std::string shown_text(const std::string& in) {
    std::string out;
    for (std::string_view rest = in; !rest.empty();) {
        const Utf8Char u = plat_utf8_decode(rest);
        const int byte =
            u.length <= 0 || u.code < 0x20 || u.code == 0x7F ? -1 : plat_unicode_to_cp437(u.code);
        out += byte < 0 ? '?' : static_cast<char>(byte);
        rest.remove_prefix(u.length <= 0 ? 1 : static_cast<size_t>(u.length));
    }
    return out;
}

void tell(int error, const std::string& reason) {
    const std::string where = shown_text(g_job.destination);
    if (g_hooks.report) g_hooks.report(error, where.c_str(), shown_text(reason).c_str());
}

// PRN_ENCODING, read at the start of each job. Unknown values are told once
// a run and printed as the default, since a DOS printer is what the stored
// text was made for.
bool wants_utf8() {
    const char* env = std::getenv("PRN_ENCODING");
    if (!env || !*env) return false;
    std::string v;
    for (const char* p = env; *p; ++p)
        if (*p != '-' && *p != '_')
            v += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (v == "utf8") return true;
    if (v == "cp437" || v == "ibm437" || v == "437") return false;
    if (!g_encoding_told) {
        g_encoding_told = true;
        tell(120, std::string("PRN_ENCODING=") + env + " is not known: printing in cp437");
    }
    return false;
}

// The command's reason for failing: the first line of its error output that
// is not blank, else its exit status.
std::string command_reason(int status) {
    std::string text;
    if (g_job.error_fd >= 0) {
        char buf[kReasonBytes];
        const ssize_t n = pread(g_job.error_fd, buf, sizeof buf, 0);
        if (n > 0) text.assign(buf, static_cast<size_t>(n));
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        size_t lead = 0;
        while (lead < line.size() && std::isspace(static_cast<unsigned char>(line[lead])))
            ++lead;
        if (lead < line.size()) return line.substr(lead);
        at = end + 1;
    }
    if (WIFSIGNALED(status))
        return "the command was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "the command ended with exit status " + std::to_string(WEXITSTATUS(status));
}

// One turn of a wait: a safe point for SIGTERM, the hook told on the first
// turn past the delay. Returns true when the hook gives up the wait.
struct Wait {
    long long since = now_ms();
    bool shown = false;

    bool turn() {
        if (exitctl::signal_pending() && !plat_exiting()) exitctl::handle_pending_signal();
        if (!g_hooks.waiting) return false;
        if (!shown) {
            if (now_ms() - since < g_wait_delay_ms) return false;
            shown = true;
            g_hooks.waiting(g_job.destination.c_str(), 1);
        }
        return g_hooks.waiting(g_job.destination.c_str(), 0);
    }
    ~Wait() {
        if (shown) g_hooks.waiting(g_job.destination.c_str(), -1);
    }
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Ends the command's process group after the user gave up waiting for it:
// asked first, then made to.
void stop_command() {
    kill(-g_job.pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(g_job.pid, nullptr, WNOHANG) != 0) {
            g_job.pid = -1;
            return;
        }
        poll(nullptr, 0, 10);
    }
    kill(-g_job.pid, SIGKILL);
    while (waitpid(g_job.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_job.pid = -1;
}

// Closes our end of the pipe and waits for the command to end. Returns its
// wait status, or -1 when the wait was given up.
int finish_command() {
    close_fd(g_job.fd);
    int status = 0;
    Wait wait;
    for (;;) {
        const pid_t r = waitpid(g_job.pid, &status, WNOHANG);
        if (r == g_job.pid) break;
        if (r < 0 && errno != EINTR) {
            status = 0; // reaped elsewhere: nothing to go by
            break;
        }
        if (wait.turn()) {
            stop_command();
            return -1;
        }
        poll(nullptr, 0, 20);
    }
    g_job.pid = -1;
    return status;
}

// The command has ended (or stopped reading): tells its failure, if any.
void end_command(int write_errno) {
    g_job.over = true;
    g_job.pending.clear();
    const int status = finish_command();
    if (status < 0) return; // given up by the user, who knows
    const bool failed = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    if (failed) {
        // The shell's codes for a command it could not find or run.
        const bool not_run =
            WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
        tell(not_run ? 120 : 160, command_reason(status));
    } else if (write_errno != 0 && write_errno != EPIPE) {
        tell(160, std::strerror(write_errno));
    }
}

void file_failed(int error, int err) {
    g_job.over = true;
    g_job.pending.clear();
    close_fd(g_job.fd);
    tell(error, std::strerror(err));
}

// An unnamed file for the command's error output, or -1.
int error_file() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/costrel-printer-XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0 && dir && *dir) {
        path = "/tmp/costrel-printer-XXXXXX";
        fd = mkostemp(path.data(), O_CLOEXEC);
    }
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

// Starts the command; returns 0 or an errno value.
int start_command(const std::string& command) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return errno;
    g_job.error_fd = error_file();

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, p[0], 0);
    if (g_job.error_fd >= 0)
        posix_spawn_file_actions_adddup2(&files, g_job.error_fd, 2);
    else
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (isatty(1)) posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Ours are opened close-on-exec; this also catches any that are not.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe_signal;
    sigemptyset(&none);
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe_signal);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    char sh[] = "sh", dash_c[] = "-c";
    std::string cmd = command;
    char* argv[] = {sh, dash_c, cmd.data(), nullptr};
    pid_t pid = -1;
    const int err = posix_spawn(&pid, "/bin/sh", &files, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    ::close(p[0]);
    if (err != 0) {
        ::close(p[1]);
        close_fd(g_job.error_fd);
        return err;
    }
    g_job.pid = pid;
    g_job.fd = p[1];
    fcntl(g_job.fd, F_SETFL, fcntl(g_job.fd, F_GETFL) | O_NONBLOCK);
    return 0;
}

ssize_t write_to_pipe(const char* bytes, size_t n);

bool names_pdf(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".pdf";
}

// A program that ends in the middle of a job (a fatal error) still hands
// over what it has written; nothing is waited for or reported then.
void hand_over_at_exit() {
    if (!g_job.started || g_job.over || g_job.fd < 0) return;
    size_t at = 0;
    while (at < g_job.pending.size()) {
        const char* p = g_job.pending.data() + at;
        const size_t n = g_job.pending.size() - at;
        const ssize_t w = g_job.pipe ? write_to_pipe(p, n) : ::write(g_job.fd, p, n);
        if (w <= 0 && !(w < 0 && errno == EINTR)) break;
        if (w > 0) at += static_cast<size_t>(w);
    }
    g_job.pending.clear();
}

void start_job() {
    static const bool registered = (std::atexit(hand_over_at_exit), true);
    (void)registered;
    g_job = Job{};
    g_job.started = true;
    if (g_sink_set) {
        g_job.to_sink = true;
        g_job.sink = g_sink;
        g_job.destination = "the report's output";
        return;
    }
    const char* env = std::getenv("PRN");
    g_job.destination = env && *env ? env : "PRN.TXT";
    g_job.utf8 = wants_utf8();
    if (g_pdf_opener && g_job.destination[0] != '|' && names_pdf(g_job.destination)) {
        std::string reason;
        if (g_pdf_opener(g_job.destination.c_str(), &g_job.sink, &reason)) {
            g_job.to_sink = true;
        } else {
            g_job.over = true;
            tell(120, reason);
        }
        return;
    }
    if (g_job.destination[0] == '|') {
        g_job.pipe = true;
        const std::string command = g_job.destination.substr(1);
        if (command.find_first_not_of(" \t") == std::string::npos) {
            g_job.over = true;
            tell(120, "no command after the |");
            return;
        }
        if (const int err = start_command(command)) {
            g_job.over = true;
            tell(120, std::strerror(err));
        }
        return;
    }
    // Opened without blocking, so that a FIFO nobody reads is refused
    // (ENXIO) instead of hanging the program; writes then block as usual.
    g_job.fd = ::open(g_job.destination.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (g_job.fd >= 0) fcntl(g_job.fd, F_SETFL, fcntl(g_job.fd, F_GETFL) & ~O_NONBLOCK);
    if (g_job.fd < 0) {
        const int err = errno;
        g_job.over = true;
        tell(120, std::strerror(err));
    }
}

// write(2) to the command's pipe with SIGPIPE held back, so that a command
// that has gone gives EPIPE here instead of ending the program.
ssize_t write_to_pipe(const char* bytes, size_t n) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const ssize_t w = ::write(g_job.fd, bytes, n);
    const int err = errno;
    if (w < 0 && err == EPIPE && !sigismember(&old, SIGPIPE)) {
        // Take the SIGPIPE this write raised before letting it through.
        const timespec zero{};
        sigtimedwait(&block, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return w;
}

void flush_pending() {
    size_t at = 0;
    Wait wait;
    while (!g_job.over && at < g_job.pending.size()) {
        const char* p = g_job.pending.data() + at;
        const size_t n = g_job.pending.size() - at;
        const ssize_t w = g_job.pipe ? write_to_pipe(p, n) : ::write(g_job.fd, p, n);
        if (w > 0) {
            at += static_cast<size_t>(w);
            continue;
        }
        const int err = w < 0 ? errno : EIO;
        if (err == EINTR) {
            wait.turn();
            continue;
        }
        if (g_job.pipe && (err == EAGAIN || err == EWOULDBLOCK)) {
            if (wait.turn()) {
                g_job.over = true;
                g_job.pending.clear();
                close_fd(g_job.fd);
                stop_command();
                return;
            }
            pollfd pf{g_job.fd, POLLOUT, 0};
            poll(&pf, 1, 50);
            continue;
        }
        if (g_job.pipe)
            end_command(err);
        else
            file_failed(160, err);
        return;
    }
    g_job.pending.clear();
}

} // namespace

int printer_write(const char* bytes, int n) {
    if (!g_job.started) start_job();
    if (g_job.over) return -1;
    if (g_job.to_sink) {
        if (g_job.sink.write(g_job.sink.context, bytes, n)) return n;
        g_job.over = true;
        tell(160, g_job.sink.reason(g_job.sink.context));
        return -1;
    }
    if (g_job.utf8) {
        // Line and page ends keep their meaning; every other byte is its
        // glyph.
        g_job.pending +=
            plat_cp437_to_utf8(std::string_view(bytes, static_cast<size_t>(n)), "\r\n\f");
    } else {
        g_job.pending.append(bytes, static_cast<size_t>(n));
    }
    if (g_job.pending.size() >= kBufferBytes) flush_pending();
    return g_job.over ? -1 : n;
}

void printer_close() {
    if (!g_job.started) return;
    if (g_job.to_sink) {
        std::string reason;
        const bool failed_before = g_job.over;
        if (!g_job.sink.close(g_job.sink.context, &reason) && !failed_before) tell(160, reason);
        g_job = Job{};
        return;
    }
    if (!g_job.over) flush_pending();
    if (!g_job.over) {
        if (g_job.pipe) {
            end_command(0);
        } else {
            const int fd = g_job.fd;
            g_job.fd = -1;
            if (::close(fd) != 0) file_failed(160, errno);
        }
    }
    close_fd(g_job.fd);
    close_fd(g_job.error_fd);
    g_job = Job{};
}

void plat_set_printer_hooks(const PrinterHooks& hooks) {
    g_hooks = hooks;
}

void plat_set_printer_sink(const PrinterSink* sink) {
    g_sink_set = sink != nullptr;
    g_sink = sink ? *sink : PrinterSink{};
}

void plat_set_printer_pdf(PrinterPdfOpener opener) {
    g_pdf_opener = opener;
}

bool plat_printer_utf8() {
    return wants_utf8();
}

void plat_printer_wait_delay(int ms) {
    g_wait_delay_ms = ms < 0 ? 0 : ms;
}

void plat_printer_forget_encoding_note() {
    g_encoding_told = false;
}
