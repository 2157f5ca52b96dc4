// The ncursesw terminal backend.
//
// ncursesw is used for output only: the 80x25 video buffer is drawn at the
// terminal's top-left (on 24 rows with one bare row left out, video.h), in a
// UTF-8 locale each CP437 byte as its Unicode glyph through the wide
// character calls (not the alternate character set, which PuTTY, screen and
// the Linux console render differently there); in a locale with another
// character set through that set and the line-drawing set (choose_glyphs).
// Only cells that changed since the last refresh are handed to ncurses,
// which in turn sends only what changed on the terminal.
//
// Input is read straight from the terminal's file descriptor in raw mode
// (Ctrl-C, Ctrl-S and Ctrl-Q arrive as 3, 19, 17) and decoded by KeyDecoder;
// ncurses' own key parsing, with its one-second wait after Esc, is not used.
// After an Esc the reader waits 40 ms for the rest of a sequence, or the
// milliseconds in the environment variable ESCDELAY (as ncurses reads it),
// which a slow remote connection may need raised.
//
// Colours: PC attributes have 16 foreground and 8 background colours. On a
// terminal with 16 colours and enough colour pairs each gets its own colour;
// with 8 (the Linux console, plain xterm, screen) a bright foreground is drawn
// bold. Blink is A_BLINK, which some terminals show as a bright background.
// Without colour (a monochrome type, NO_COLOR) attributes stand in.
//
// SIGWINCH sets a flag that the next refresh (the key wait is woken by the
// signal) answers by repainting everything, even when the size has not
// changed, since some multiplexers send it on re-attach. A terminal smaller
// than 80x24 shows one line asking for a larger one (broken over more rows
// when the terminal is narrower than the line), and keys are refused with the
// bell until it is large enough. A 24-row terminal is asked for 25 rows at
// start (and given its rows back at exit). Mouse reports (SGR 1006) are
// asked for unless turned off; the cursor's shape follows insert mode.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
// Names the platform uses for its own functions.
#undef refresh
#undef timeout

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/keydecode.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

int esc_delay_ms() {
    static const int ms = [] {
        const char* env = std::getenv("ESCDELAY");
        const int v = env && *env ? std::atoi(env) : 0;
        return v > 0 && v <= 5000 ? v : 40;
    }();
    return ms;
}
const char kTooSmall[] = "Please enlarge the terminal to at least 80 columns by 24 rows.";
// The fewest rows the screen is shown on: on 24 one row gives way (video.h).
constexpr int kMinRows = PLAT_ROWS - 1;

struct Terminal {
    bool active = false;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    FILE* tty = nullptr; // /dev/tty when standard input or output is not it
    int fd = -1;         // where keys are read from
    bool stdout_tty = false;
    bool colour = false;
    bool colour16 = false;
    bool too_small = false;
    int fold = -1;      // the screen row left out on a 24-row terminal, -1 none
    int asked_rows = 0; // rows before the request for 25 (0: none granted)
    int asked_cols = 0;
    bool shadow_valid = false;
    unsigned char shadow[PLAT_VIDEO_BYTES];
    int cursor_state = -1;
    bool utf8 = true;    // the locale's character set is UTF-8
    bool shapes = false; // the terminal takes DECSCUSR (CSI n SP q)
    int shape_sent = -1; // the DECSCUSR shape last sent, -1 none yet
    KeyDecoder decoder;
    int refused_seen = 0;
    bool mouse = false; // the terminal is reporting the mouse
    MouseClick click;   // the last click read
};

Terminal g_term;
bool g_mouse_wanted = true; // until --no-mouse
volatile std::sig_atomic_t g_winch = 0;

extern "C" void on_winch(int) {
    g_winch = 1;
}

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) to the curses colour number.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void init_colours() {
    // NO_COLOR (any value but empty, as no-color.org has it) asks for no
    // colour even where the terminal has it.
    if (!has_colors() || !plat_colour_wanted()) return;
    start_color();
    g_term.colour = true;
    g_term.colour16 = COLORS >= 16 && COLOR_PAIRS >= 129;
    const int fgs = g_term.colour16 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg) {
            short cf = fg < 8 ? kCursesColour[fg] : static_cast<short>(kCursesColour[fg - 8] + 8);
            const int p = 1 + bg * fgs + fg;
            if (p < COLOR_PAIRS) init_pair(static_cast<short>(p), cf, kCursesColour[bg]);
        }
}

// The curses attributes and colour pair of a cell; may blank the character
// (light grey on light grey where the terminal has no pair for it).
void cell_style(unsigned char attr, attr_t* attrs, short* pair, wchar_t* ch) {
    *attrs = A_NORMAL;
    *pair = 0;
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (attr & 0x80) *attrs |= A_BLINK;
    if (!g_term.colour) {
        // No colour (a monochrome terminal, or NO_COLOR): what colour told
        // apart is kept by attributes. A light-grey background, which the
        // highlight bar and entry fields have, is reverse video; a bright
        // foreground is bold.
        if (bg == 7) *attrs |= A_REVERSE;
        if (fg & 8) *attrs |= A_BOLD;
        return;
    }
    int p;
    if (g_term.colour16) {
        p = 1 + bg * 16 + fg;
    } else {
        p = 1 + bg * 8 + (fg & 7);
        if (fg & 8) *attrs |= A_BOLD;
    }
    if (p >= COLOR_PAIRS) {
        // Only the last combination, light grey on light grey, can lack a
        // pair (the Linux console and screen offer 64 with pair 0 fixed):
        // draw it as black on light grey, the text itself blank unless bright.
        p = 1 + bg * (g_term.colour16 ? 16 : 8);
        if (!(fg & 8)) *ch = L' ';
    }
    *pair = static_cast<short>(p);
}

void add_terminfo_keys() {
    struct Cap {
        const char* name;
        int code;
    };
    static const Cap caps[] = {
        {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},   {"kf4", 0x3E00},
        {"kf5", 0x3F00},   {"kf6", 0x4000},   {"kf7", 0x4100},   {"kf8", 0x4200},
        {"kf9", 0x4300},   {"kf10", 0x4400},  {"kf11", 0x8500},  {"kf12", 0x8600},
        {"khome", 0x4700}, {"kend", 0x4F00},  {"kpp", 0x4900},   {"knp", 0x5100},
        {"kich1", 0x5200}, {"kdch1", 0x5300}, {"kcuu1", 0x4800}, {"kcud1", 0x5000},
        {"kcub1", 0x4B00}, {"kcuf1", 0x4D00}, {"kcbt", 0x0F00},  {"kent", 13},
        {"kfnd", 0x4700},  {"kslt", 0x4F00},  {"kLFT", 0x4B00},  {"kRIT", 0x4D00},
        {"kHOM", 0x4700},  {"kEND", 0x4F00},
    };
    for (const Cap& c : caps) {
        const char* s = tigetstr(const_cast<char*>(c.name));
        if (s && s != reinterpret_cast<const char*>(-1) && s[0] == '\x1b')
            g_term.decoder.add_sequence(s, c.code);
    }
}

// Puts the terminal in raw mode on top of what ncurses set: no flow
// control (Ctrl-S/Ctrl-Q are keys), no signals from keys (Ctrl-C is a
// key), no CR translation, 8-bit input.
void raw_mode() {
    termios t{};
    if (tcgetattr(g_term.fd, &t) != 0) return;
    t.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    t.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(g_term.fd, TCSANOW, &t);
    def_prog_mode();
}

void update_size() {
    winsize ws{};
    if (ioctl(g_term.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
}

// The request for a larger terminal: one line, or, on a terminal narrower
// than the line, broken between words over as many rows as it needs.
void show_too_small() {
    const int width = COLS > 0 ? COLS : 1;
    const char* p = kTooSmall;
    for (int row = 0; *p && row < LINES; ++row) {
        int n = static_cast<int>(std::strlen(p));
        if (n > width) {
            n = width;
            while (n > 0 && p[n] != ' ')
                --n;
            if (n == 0) n = width; // a word longer than the row
        }
        mvaddnstr(row, 0, p, n);
        p += n;
        while (*p == ' ')
            ++p;
    }
}

// How each CP437 byte is sent: a character of the locale's character set,
// or one of the terminal's line-drawing set.
struct Glyph {
    wchar_t wide = L' '; // the character, when line is 0
    chtype line = 0;     // an ACS_ character
};
Glyph g_glyphs[256];

// The line-drawing character for a byte, 0 for none: the terminal's set has
// single lines only, so double lines are drawn single.
chtype line_drawing(unsigned char b) {
    switch (b) {
    case 0xB3:
    case 0xBA:
        return ACS_VLINE;
    case 0xC4:
    case 0xCD:
        return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
        return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
        return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
        return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
        return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
        return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
        return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
        return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
        return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
        return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2:
        return ACS_CKBOARD;
    case 0xDB:
        return ACS_BLOCK;
    default:
        return 0;
    }
}

// In a UTF-8 locale every byte is its Unicode glyph. In another (C, POSIX,
// ISO-8859-1...), sending UTF-8 would show as stray letters: box lines,
// shades and the full block go through the terminal's line-drawing set
// (ACS; ncurses falls back to + - | where the terminfo entry has none), a
// glyph the character set has is sent in it (é, £, ° in ISO-8859-1), and
// the rest as the nearest ASCII (plat_cp437_ascii). Called once ncurses
// runs, since the ACS_ values come from the terminal's entry.
void choose_glyphs() {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        Glyph& g = g_glyphs[b];
        const char32_t u = plat_cp437_to_unicode(byte);
        g = Glyph{};
        if (g_term.utf8 || (u >= 0x20 && u < 0x7F)) {
            g.wide = static_cast<wchar_t>(u);
            continue;
        }
        if ((g.line = line_drawing(byte)) != 0) continue;
        char mb[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t n = std::wcrtomb(mb, static_cast<wchar_t>(u), &state);
        g.wide = n == 1 ? static_cast<wchar_t>(u) : static_cast<wchar_t>(plat_cp437_ascii(byte));
    }
}

// One screen cell at a terminal position.
void put_cell(int row, int col, unsigned char ch, unsigned char attr) {
    const Glyph& glyph = g_glyphs[ch];
    wchar_t text[2] = {glyph.line ? L'#' : glyph.wide, 0};
    attr_t attrs;
    short pair;
    cell_style(attr, &attrs, &pair, &text[0]);
    if (glyph.line && text[0] == L'#') { // not blanked by cell_style
        mvaddch(row, col, glyph.line | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
        return;
    }
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

// What erasing fills with: blanks in light grey on black, the screen's own
// clear, so the part of a larger terminal outside the screen matches it
// whatever the terminal's own colours are.
void set_background() {
    wchar_t text[2] = {L' ', 0};
    attr_t attrs;
    short pair;
    cell_style(0x07, &attrs, &pair, &text[0]);
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    wbkgrndset(stdscr, &cc);
}

void draw() {
    if (g_winch) {
        g_winch = 0;
        update_size();
        g_term.shadow_valid = false;
    }
    if (LINES < kMinRows || COLS < PLAT_COLS) {
        if (!g_term.too_small || !g_term.shadow_valid) {
            erase();
            show_too_small();
            curs_set(0);
            g_term.cursor_state = 0;
            clearok(curscr, TRUE);
            wrefresh(stdscr);
        }
        g_term.too_small = true;
        g_term.shadow_valid = true;
        return;
    }
    if (g_term.too_small) {
        g_term.too_small = false;
        g_term.shadow_valid = false;
    }
    // The screen sits at the terminal's top-left; on a larger terminal the
    // rest is erased in the background set at start (light grey on black).
    const int rows = LINES < PLAT_ROWS ? LINES : PLAT_ROWS;
    const int fold = rows < PLAT_ROWS ? plat_fold_row() : -1;
    if (fold != g_term.fold) { // the rows below the fold move: all of them
        g_term.fold = fold;
        g_term.shadow_valid = false;
    }
    const bool full = !g_term.shadow_valid;
    if (full) {
        erase();
        clearok(curscr, TRUE);
    }
    const unsigned char* video = plat_video();
    for (int r = 0; r < PLAT_ROWS; ++r) {
        if (r == fold) continue;
        const int shown = fold >= 0 && r > fold ? r - 1 : r;
        for (int c = 0; c < PLAT_COLS; ++c) {
            const int i = (r * PLAT_COLS + c) * 2;
            if (!full && video[i] == g_term.shadow[i] && video[i + 1] == g_term.shadow[i + 1])
                continue;
            put_cell(shown, c, video[i], video[i + 1]);
        }
    }
    std::memcpy(g_term.shadow, video, sizeof g_term.shadow);
    g_term.shadow_valid = true;

    int state = 0;
    bool tall = false;
    if (plat_cursor_visible()) {
        const int start = plat_cursor_shape_start(), end = plat_cursor_shape_end();
        tall = end - start >= 2; // taller than the underline: insert mode (4-7)
        // Where the terminal cannot change the cursor's shape, insert mode
        // has ncurses' "very visible" cursor instead.
        state = tall && !g_term.shapes ? 2 : 1;
        move(plat_terminal_row(plat_cursor_row(), rows), plat_cursor_col());
    } else {
        move(rows - 1, PLAT_COLS - 1); // out of the way where it cannot be hidden
    }
    if (state != g_term.cursor_state) {
        curs_set(state);
        g_term.cursor_state = state;
    }
    wrefresh(stdscr);
    if (state != 0 && g_term.shapes) {
        // A blinking block while inserting, a blinking underline while
        // overwriting, as the PC showed them.
        const int shape = tall ? 1 : 3;
        if (shape != g_term.shape_sent) {
            std::fprintf(g_term.out, "\x1b[%d q", shape);
            std::fflush(g_term.out);
            g_term.shape_sent = shape;
        }
    }
}

void write_out(const char* text) {
    const ssize_t written = ::write(fileno(g_term.out), text, std::strlen(text));
    (void)written; // a terminal that takes nothing has nothing to show either
}

// Mouse reports: button presses (1000) in the SGR form (1006), which has
// no limit on the column and is told apart from keys at once. Asked for
// where the terminal says it reports the mouse (kmous in its entry) or is
// of the xterm family; a terminal that does not know the request ignores
// it. Off with --no-mouse or COSTREL_MOUSE=0.
void start_mouse(const char* type) {
    g_term.decoder.take_mouse(false);
    const char* env = std::getenv("COSTREL_MOUSE");
    if (!g_mouse_wanted || (env && std::strcmp(env, "0") == 0)) return;
    const char* kmous = tigetstr(const_cast<char*>("kmous"));
    const bool reports = (kmous && kmous != reinterpret_cast<const char*>(-1)) ||
                         std::strncmp(type, "xterm", 5) == 0;
    if (!reports) return;
    write_out("\x1b[?1000h\x1b[?1006h");
    g_term.mouse = true;
    g_term.decoder.take_mouse(true);
}

// Whether the terminal takes DECSCUSR: its terminfo entry says so (Ss), or
// it is one of the xterm family, which all take it (VTE, Konsole, iTerm2,
// PuTTY, Windows Terminal) even where their entry predates the capability.
// The Linux console has a different sequence of its own, and is left alone.
bool cursor_shapes_supported(const char* type) {
    const char* ss = tigetstr(const_cast<char*>("Ss"));
    if (ss && ss != reinterpret_cast<const char*>(-1)) return true;
    return std::strncmp(type, "xterm", 5) == 0;
}

void ring_refused() {
    while (g_term.refused_seen < g_term.decoder.refused()) {
        ++g_term.refused_seen;
        plat_bell();
    }
}

// Reads what the terminal has sent; waits up to timeout_ms (-1 for ever).
// Returns 1 when bytes came, 0 on timeout, -1 when a signal interrupted.
int read_bytes(int timeout_ms) {
    pollfd p{g_term.fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r == 0) return 0;
    if (r < 0) return -1;
    unsigned char buf[256];
    ssize_t n = ::read(g_term.fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // The terminal has gone: end as on a hang-up, even when hang-ups
        // are ignored (nohup), since no key can come any more.
        exitctl::request_end(SIGHUP);
        return -1;
    }
    for (ssize_t i = 0; i < n; ++i)
        g_term.decoder.feed(buf[i]);
    ring_refused();
    return n > 0 ? 1 : -1;
}

// A terminal of 24 rows is asked for 25 with the window-size request
// (CSI 8;rows;columns t), which xterm and most X terminals honour; tmux,
// screen and the Linux console ignore it, and the screen is then shown on
// 24 rows. The new size shows within moments when granted: a quarter of a
// second is waited for it (a later answer is a resize like any other).
void ask_for_25_rows() {
    winsize ws{};
    if (ioctl(g_term.fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row != kMinRows || ws.ws_col < PLAT_COLS)
        return;
    char request[32];
    std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", PLAT_ROWS, int(ws.ws_col));
    write_out(request);
    g_term.asked_rows = ws.ws_row;
    g_term.asked_cols = ws.ws_col;
    for (int i = 0; i < 25; ++i) {
        usleep(10000);
        winsize now{};
        if (ioctl(g_term.fd, TIOCGWINSZ, &now) == 0 && now.ws_row != ws.ws_row) return;
    }
}

// At exit: a terminal that grew to 25 rows on our request, and is still the
// size asked for, is given its own size back.
void give_rows_back() {
    if (!g_term.asked_rows) return;
    winsize now{};
    if (ioctl(g_term.fd, TIOCGWINSZ, &now) == 0 && now.ws_row == PLAT_ROWS &&
        now.ws_col == g_term.asked_cols) {
        char request[32];
        std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", g_term.asked_rows,
                      g_term.asked_cols);
        write_out(request);
    }
    g_term.asked_rows = 0;
}

void stop_terminal(bool for_exit) {
    if (!g_term.active) return;
    g_term.active = false;
    curs_set(1);
    endwin();
    if (g_term.shape_sent >= 0) {
        // The user's own cursor shape back (0: the terminal's default).
        write_out("\x1b[0 q");
        g_term.shape_sent = -1;
    }
    if (g_term.mouse) {
        write_out("\x1b[?1006l\x1b[?1000l");
        g_term.mouse = false;
    }
    give_rows_back();
    if (for_exit) return; // nothing else is safe or needed on the way out
    delscreen(g_term.screen);
    g_term.screen = nullptr;
    if (g_term.tty) std::fclose(g_term.tty);
    g_term.tty = nullptr;
}

extern "C" void restore_at_exit() {
    stop_terminal(true);
}

} // namespace

int plat_terminal_start() {
    if (g_term.active) return 0;
    // Only the character type: numbers must keep reading and printing with
    // a decimal point whatever the user's locale.
    // The locale's character set is the terminal's: glyphs are sent in it
    // (see choose_glyphs).
    std::setlocale(LC_CTYPE, "");
    g_term.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Handle 1 is a teletype on the screen whenever standard output is the
    // terminal; the screen itself uses standard input and output only when
    // both are the terminal, else the controlling terminal.
    g_term.stdout_tty = isatty(STDOUT_FILENO);
    if (g_term.stdout_tty && isatty(STDIN_FILENO)) {
        g_term.out = stdout;
        g_term.in = stdin;
        g_term.fd = STDIN_FILENO;
    } else {
        g_term.tty = std::fopen("/dev/tty", "r+");
        if (!g_term.tty) return -1;
        g_term.out = g_term.in = g_term.tty;
        g_term.fd = fileno(g_term.tty);
    }
    const char* term = std::getenv("TERM");
    const char* type = term && *term ? term : "xterm";
    if (std::strcmp(type, "xterm") != 0 && !backend::terminal_known(type, g_term.fd)) {
        // No terminfo entry for the type here: a newer emulator's own type
        // set on a machine that lacks it, for instance. Nearly every
        // emulator understands xterm's sequences; say so, since the note
        // shows again on the normal screen once the program ends. (Asked
        // first: a newterm that fails loses the memory it took.)
        std::fprintf(stderr, "Terminal type \"%s\" is not known here: drawing as xterm.\n", type);
        type = "xterm";
    }
    ask_for_25_rows();
    // Ours first: ncurses puts its own handler (which ends with status 1,
    // closing no table) on SIGINT and SIGTERM only when they have none.
    exitctl::install_signal_handlers();
    g_term.screen = newterm(type, g_term.out, g_term.in);
    if (!g_term.screen) {
        if (g_term.tty) std::fclose(g_term.tty);
        g_term.tty = nullptr;
        return -1;
    }
    set_term(g_term.screen);
    {
        // A type that cannot place the cursor (dumb, a printing terminal)
        // cannot show the screen; running on would draw it as one jumbled
        // line, or, headless, end at once as if all had gone well.
        const char* cup = tigetstr(const_cast<char*>("cup"));
        if (!cup || cup == reinterpret_cast<const char*>(-1)) {
            endwin();
            delscreen(g_term.screen);
            g_term.screen = nullptr;
            std::fprintf(stderr,
                         "Terminal type \"%s\" cannot place the cursor: set TERM to the type of "
                         "the terminal in use (for example xterm-256color).\n",
                         type);
            plat_exit(1);
        }
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    init_colours();
    set_background();
    choose_glyphs();
    start_mouse(type);
    g_term.shapes = cursor_shapes_supported(type);
    add_terminfo_keys();
    raw_mode();

    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    exitctl::install_crash_handlers();
    static bool atexit_done = false;
    if (!atexit_done) {
        std::atexit(restore_at_exit);
        atexit_done = true;
    }
    g_term.active = true;
    g_term.shadow_valid = false;
    g_term.cursor_state = -1;
    update_size();
    draw();
    return 0;
}

void plat_terminal_mouse(bool on) {
    g_mouse_wanted = on;
}

namespace backend {

bool active() {
    return g_term.active;
}

void refresh() {
    if (exitctl::signal_pending() && !plat_exiting()) exitctl::handle_pending_signal();
    if (!g_term.active) return;
    draw();
}

void bell() {
    if (!g_term.active) return;
    beep();
}

int read_key() {
    for (;;) {
        int key;
        if (g_term.decoder.pop(&key, &g_term.click)) {
            if (!g_term.too_small) return key;
            plat_bell();
            continue;
        }
        if (exitctl::signal_pending()) {
            if (!plat_exiting()) exitctl::handle_pending_signal();
            return 27;
        }
        draw();
        const bool held = g_term.decoder.waiting();
        if (read_bytes(held ? esc_delay_ms() : -1) == 0 && held) {
            g_term.decoder.timeout();
            ring_refused();
        }
    }
}

bool key_ready() {
    if (!g_term.active) return false;
    if (g_term.decoder.ready()) return true;
    read_bytes(0);
    return g_term.decoder.ready() || g_term.decoder.waiting();
}

void mouse_cell(int* row, int* col) {
    // The click's terminal cell as the screen cell shown there.
    const int rows = LINES < PLAT_ROWS ? LINES : PLAT_ROWS;
    *row = plat_screen_row_at(g_term.click.row, rows);
    *col = g_term.click.col;
}

bool stdout_is_terminal() {
    return g_term.active && g_term.stdout_tty;
}

void restore_for_exit() {
    stop_terminal(true);
}

} // namespace backend
