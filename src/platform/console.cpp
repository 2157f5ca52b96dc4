// The DOS console stand-in: attribute-coloured text output, screen clearing,
// line-buffered standard input and raw key reads (see console.h).
//
// Output is written at once (one write per call), so a page is on the screen
// before a timed pause starts. The terminal is read in raw mode, with our own
// line editing for con_getchar(): when standard input is the terminal that
// keeps one queue of typed bytes for both kinds of read, so keys typed ahead
// are taken in order by whichever read comes next, and nothing is echoed
// except what a read echoes itself. When standard input is a file or a pipe,
// lines come from it as they stand and keys from the terminal.
//
// Terminal modes are changed only once input is first read (the banner never
// reads, so it leaves the terminal's input modes alone) and are put back by
// con_close(), which also runs at exit and on every terminating signal.

#include "platform/console.h"

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/usage.h"
#include "platform/video.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cwchar>
#include <langinfo.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// --- Output state ------------------------------------------------------------

int g_out_fd = -1;        // where output goes; -1 until opened
bool g_out_tty = false;   // the sink is a terminal: colours and erase
bool g_out_owned = false; // g_out_fd was opened here (/dev/tty)
int g_attr = 0x07;
bool g_attr_set = false; // false: the terminal's own colours are in force
bool g_coloured = false; // a colour sequence has been sent to the terminal
// The terminal offers fewer than 16 colours (the Linux console, plain xterm,
// screen): a bright foreground is sent as bold with the normal colour, which
// such terminals draw bright; the 90-97 forms may be ignored there.
bool g_bright_bold = false;
// No colour at all (NO_COLOR, or a monochrome terminal such as xterm-mono or
// vt100): attributes stand in, bold for a bright foreground and reverse
// video for a light-grey background.
bool g_mono = false;
// The terminal's locale has a character set other than UTF-8 (C, POSIX,
// ISO-8859-1): glyphs are sent in it, or as ASCII (see encode).
bool g_narrow = false;

bool g_capture = false;
std::string g_cap_text; // CP437 bytes with clear and attribute markers
std::string g_cap_term; // what the terminal would have received

// --- Input state -------------------------------------------------------------

// A place bytes come from, with the bytes read from it but not yet taken.
struct Source {
    int fd = -1;
    bool tty = false;
    bool owned = false; // fd was opened here (/dev/tty)
    std::deque<unsigned char> typed;
};

// Keys come from the console: standard input when it is the terminal, else
// /dev/tty, else standard input whatever it is. Lines come from standard
// input; when that is the terminal both reads share one source, so typed
// bytes are taken in order by whichever read comes next.
Source g_keys;
Source g_stdin;
Source* g_lines = nullptr; // &g_keys or &g_stdin; null until first read
bool g_raw = false;        // the key terminal is in our raw mode
struct termios g_saved {}; // its modes before ours
std::string g_line;        // the line con_getchar() hands out
size_t g_line_pos = 0;

bool g_script = false;
std::deque<unsigned char> g_script_bytes;

bool g_hooks_installed = false;

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

void restore_terminal_now() {
    // Only async-signal-safe calls: this also runs from signal handlers.
    if (g_raw && g_keys.fd >= 0) {
        tcsetattr(g_keys.fd, TCSANOW, &g_saved);
        g_raw = false;
    }
    if (g_coloured && g_out_fd >= 0 && !g_capture) {
        static const char reset[] = "\x1b[0m";
        write_all(g_out_fd, reset, sizeof reset - 1);
        g_coloured = false;
    }
}

void on_signal(int sig) {
    restore_terminal_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_hooks() {
    if (g_hooks_installed) return;
    g_hooks_installed = true;
    std::atexit(con_close);
    // Every terminating signal puts the terminal back first; SIGPIPE too,
    // since with standard output gone there is nothing left to show.
    for (int sig : exitctl::terminating_signals())
        if (exitctl::signal_is_default(sig)) signal(sig, on_signal);
}

void ensure_output() {
    if (g_out_fd < 0) con_open(CON_STDOUT);
}

// Sends terminal bytes to the sink (or the capture).
void emit(const std::string& s) {
    if (s.empty()) return;
    if (g_capture) {
        g_cap_term += s;
        return;
    }
    ensure_output();
    write_all(g_out_fd, s.data(), s.size());
}

std::string encode(const char* bytes, int n) {
    // Line ends, the backspace, the bell and the tab keep their teletype
    // meaning; every other byte is its glyph.
    if (!g_narrow || g_capture)
        return plat_cp437_to_utf8(std::string_view(bytes, static_cast<size_t>(n)), "\r\n\b\a\t");
    // A terminal in a locale whose character set is not UTF-8: each glyph in
    // that character set where it has it, else as the nearest ASCII (box
    // lines as + - |).
    std::string s;
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const char32_t u = plat_cp437_to_unicode(c);
        if (std::strchr("\r\n\b\a\t", c) && c != 0) {
            s += static_cast<char>(c);
            continue;
        }
        if (u >= 0x20 && u < 0x7F) {
            s += static_cast<char>(u);
            continue;
        }
        char mb[MB_LEN_MAX];
        std::mbstate_t state{};
        if (std::wcrtomb(mb, static_cast<wchar_t>(u), &state) == 1)
            s += mb[0];
        else
            s += plat_cp437_ascii(c);
    }
    return s;
}

// Whether terminal sequences (colour, erase) belong in the output.
bool sink_is_terminal() {
    if (g_capture) return true;
    ensure_output();
    return g_out_tty;
}

std::string sgr(int attr, bool bright_bold) {
    // PC colour numbers (blue = 1, red = 4) run in the opposite bit order to
    // ANSI ones (red = 1, blue = 4).
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = "\x1b[0;";
    if (attr & 0x80) s += "5;";
    if ((fg & 8) && bright_bold)
        s += "1;" + std::to_string(30 + ansi[fg & 7]);
    else
        s += std::to_string((fg & 8 ? 90 : 30) + ansi[fg & 7]);
    s += ';';
    s += std::to_string(40 + ansi[bg]);
    s += 'm';
    return s;
}

std::string mono_sgr(int attr) {
    std::string s = "\x1b[0";
    if (attr & 0x80) s += ";5";
    if (attr & 0x08) s += ";1";
    if (((attr >> 4) & 0x07) == 0x07) s += ";7";
    return s + 'm';
}

std::string current_sgr() {
    if (!g_attr_set) return "\x1b[0m";
    if (g_mono && !g_capture) return mono_sgr(g_attr);
    return sgr(g_attr, g_bright_bold && !g_capture);
}

// --- Input -------------------------------------------------------------------

void open_input() {
    if (g_lines) return;
    install_hooks();
    g_keys.fd = 0;
    if (!isatty(0)) {
        int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            g_keys.fd = fd;
            g_keys.owned = true;
        }
    }
    g_keys.tty = isatty(g_keys.fd);
    if (g_keys.fd == 0) {
        g_lines = &g_keys;
    } else {
        g_stdin.fd = 0;
        g_lines = &g_stdin;
    }
    if (g_keys.tty && tcgetattr(g_keys.fd, &g_saved) == 0) {
        struct termios raw = g_saved;
        // No echo, no line editing, no signals from keys, no flow control, no
        // CR to LF translation: every key reaches us as it is typed. Output
        // processing stays on, so LF still starts a new line on the screen.
        raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~(ICRNL | INLCR | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(g_keys.fd, TCSANOW, &raw) == 0) g_raw = true;
    }
}

// Waits up to ms milliseconds (-1: as long as it takes) for a byte from the
// source; true when one is queued. A script feeds every source.
bool fill(Source& src, int ms) {
    if (!src.typed.empty()) return true;
    if (g_script) {
        if (g_script_bytes.empty()) return false;
        src.typed.push_back(g_script_bytes.front());
        g_script_bytes.pop_front();
        return true;
    }
    open_input();
    if (ms >= 0) {
        struct pollfd p {
            src.fd, POLLIN, 0
        };
        int r;
        do
            r = poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        if (r <= 0) return false;
    }
    unsigned char buf[64];
    ssize_t n;
    do
        n = ::read(src.fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    src.typed.insert(src.typed.end(), buf, buf + n);
    return true;
}

int next_byte(Source& src, int ms) {
    if (!fill(src, ms)) return -1;
    int c = src.typed.front();
    src.typed.pop_front();
    return c;
}

// The CP437 byte of a Unicode character, or '?' when the code page lacks it.
int cp437_of(char32_t cp) {
    if (cp < 0x80) return int(cp);
    int b = plat_unicode_to_cp437(cp);
    return b < 0 ? '?' : b;
}

// One key: a byte, with a terminal's escape sequence (cursor keys, function
// keys) taken whole and reported as Esc, and a UTF-8 character reported as
// its CP437 byte. So one key press is one key, whatever the terminal sends.
int read_key(Source& src) {
    int c = next_byte(src, -1);
    if (c < 0) return -1;
    int wait = g_script ? 0 : 30; // the rest of a sequence arrives at once
    if (c == 27) {
        if (!fill(src, wait)) return 27;
        int d = src.typed.front();
        if (d != '[' && d != 'O') return 27; // a lone Esc, or Alt with a key
        src.typed.pop_front();
        // Parameters and intermediates up to the final byte (40h-7Eh).
        for (;;) {
            int e = next_byte(src, wait);
            if (e < 0 || (e >= 0x40 && e <= 0x7E)) break;
        }
        return 27;
    }
    if (c >= 0x80) {
        std::string seq(1, char(c));
        for (;;) {
            Utf8Char u = plat_utf8_decode(seq);
            if (u.length > 0) return cp437_of(u.code);
            if (u.length == 0) return c; // a byte that starts no character
            if (!fill(src, wait)) return '?';
            // A byte that does not continue the character stays for the
            // next key.
            std::string more = seq + char(src.typed.front());
            if (plat_utf8_decode(more).length == 0) return '?';
            src.typed.pop_front();
            seq = more;
        }
    }
    return c;
}

// A test's script stands in for both sources, and the terminal is left alone.
Source& key_source() {
    if (g_script) return g_keys;
    open_input();
    return g_keys;
}

Source& line_source() {
    if (g_script) return g_keys;
    open_input();
    return *g_lines;
}

void echo_byte(int c) {
    char b = char(c);
    con_write(&b, 1);
}

// Reads one line with echo and simple editing (Backspace), as the DOS
// console's buffered input did. Enter ends it and is stored as '\n'. Returns
// false at end of input with nothing typed.
bool read_line() {
    g_line.clear();
    g_line_pos = 0;
    Source& src = line_source();
    // From the terminal (or a test's script) the line is typed: keys, echo
    // and Backspace. From a file or a pipe it is taken as it stands.
    bool typed = g_script || src.tty;
    for (;;) {
        int c = typed ? read_key(src) : next_byte(src, -1);
        if (c < 0) return !g_line.empty();
        if (c == '\r' || c == '\n') {
            g_line += '\n';
            if (typed) echo_byte('\n');
            return true;
        }
        if (typed && (c == 8 || c == 127)) {
            if (!g_line.empty()) {
                g_line.pop_back();
                con_puts("\b \b");
            }
            continue;
        }
        if (typed && c == 27) continue; // a cursor key has no place in a line
        g_line += char(c);
        if (typed && c >= 32) echo_byte(c);
    }
}

} // namespace

int con_open(ConSink sink) {
    install_hooks();
    if (g_out_owned && g_out_fd >= 0) ::close(g_out_fd);
    g_out_owned = false;
    g_out_fd = 1;
    if (sink == CON_TERMINAL) {
        int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            g_out_fd = fd;
            g_out_owned = true;
        }
    }
    g_out_tty = isatty(g_out_fd);
    if (g_out_tty) {
        const int colours = backend::terminal_colours(g_out_fd);
        g_bright_bold = colours > 0 && colours < 16;
        const char* term = std::getenv("TERM");
        g_mono = !plat_colour_wanted() || (colours == 0 && backend::terminal_known(term, g_out_fd));
        std::setlocale(LC_CTYPE, "");
        g_narrow = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
    }
    return 0;
}

void con_close() {
    restore_terminal_now();
    if (g_keys.owned && g_keys.fd >= 0) ::close(g_keys.fd);
    g_keys = Source{};
    g_stdin = Source{};
    g_lines = nullptr;
    if (g_out_owned && g_out_fd >= 0) ::close(g_out_fd);
    g_out_owned = false;
    g_out_fd = -1;
}

std::string con_sgr(int attr) {
    return sgr(attr, false);
}

void con_set_attr(int attr) {
    g_attr = attr & 0xFF;
    g_attr_set = true;
    if (g_capture) {
        static const char hex[] = "0123456789ABCDEF";
        g_cap_text += "\x1b[";
        g_cap_text += hex[g_attr >> 4];
        g_cap_text += hex[g_attr & 15];
        g_cap_text += 'm';
    }
    if (sink_is_terminal()) {
        emit(current_sgr());
        g_coloured = true;
    }
}

void con_default_attr() {
    g_attr = 0x07;
    g_attr_set = false;
    if (g_capture) g_cap_text += "\x1b[m";
    if (sink_is_terminal()) emit(current_sgr());
    g_coloured = false;
}

void con_clear() {
    if (g_capture) g_cap_text += '\f';
    if (sink_is_terminal()) {
        // Erasing fills with the background colour in force (all common
        // terminals erase in the current colour), so the clear takes the
        // attribute as the DOS clear did.
        emit(current_sgr() + "\x1b[2J\x1b[H");
        if (g_attr_set) g_coloured = true;
    } else {
        emit("\f");
    }
}

void con_write(const char* bytes, int n) {
    if (!bytes || n <= 0) return;
    if (g_capture) g_cap_text.append(bytes, size_t(n));
    emit(encode(bytes, n));
}

void con_puts(const char* text) {
    if (text) con_write(text, int(std::strlen(text)));
}

int con_getchar() {
    if (g_line_pos >= g_line.size() && !read_line()) return -1;
    return static_cast<unsigned char>(g_line[g_line_pos++]);
}

void con_drop_line() {
    g_line.clear();
    g_line_pos = 0;
}

int con_getch() {
    return read_key(key_source());
}

int con_getche() {
    int c = read_key(key_source());
    if (c >= 32) echo_byte(c);
    return c;
}

void con_capture(bool on) {
    g_capture = on;
    g_cap_text.clear();
    g_cap_term.clear();
}

std::string con_take_output() {
    std::string s;
    s.swap(g_cap_text);
    return s;
}

std::string con_take_terminal() {
    std::string s;
    s.swap(g_cap_term);
    return s;
}

void con_script_input(const std::string& bytes) {
    g_script = true;
    g_script_bytes.insert(g_script_bytes.end(), bytes.begin(), bytes.end());
}

void con_script_end() {
    g_script = false;
    g_script_bytes.clear();
    g_keys.typed.clear();
    g_stdin.typed.clear();
    con_drop_line();
}

int con_program_main(int argc, char** argv, const ProgramAbout& about, ConSink sink, int (*run)()) {
    plat_program_arguments(argc, argv, about);
    con_open(sink);
    const int status = run();
    con_close();
    return status;
}
