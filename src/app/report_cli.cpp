// The command-line report runner: arguments, the output, the hooks that
// replace the screen's windows, and the run.
#include "app/report_cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/figures.h"
#include "app/output_file.h"
#include "app/report.h"
#include "app/report_pdf.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "dbase/errors.h"
#include "platform/cp437.h"
#include "platform/handles.h"
#include "toolkit/error.h"
#include "toolkit/w4.h"

namespace {

// The forms a report can be written in. --format decides; without it the extension of the -o name
// does, and text is the fallback.
enum class Format { text, pdf, csv };

constexpr int kDefaultWaitSeconds = 10;

// What the command line asked for, gathered before anything is opened. report stays null until the
// name has been looked up after the parsing loop, and batch goes to report_batch_begin as it
// stands.
struct Arguments {
    const ReportEntry* report = nullptr;
    ReportBatch batch;
    bool format_set = false;
    Format format = Format::text;
    bool cp437 = false;
    PdfPaper paper = PdfPaper::a4;
    int wait_seconds = kDefaultWaitSeconds;
    std::string output; // empty: standard output
};

// ------------------------------------------------------------- output

// The report's output: standard output, or the file -o names, written
// whole or not at all (output_file.h).
struct Output {
    // Descriptor 1 also marks standard output: finish_output neither closes nor renames anything
    // while fd is 1.
    int fd = 1;
    OutputFile file; // -o
    std::string name = "standard output";
    std::string buffer;
    bool failed = false;
    std::string reason;

    // Writes out the whole buffer, going round again when write takes only part of it. After the
    // first failure nothing more is written, and the buffer is emptied all the same so that it
    // cannot grow.
    bool flush() {
        size_t at = 0;
        while (!failed && at < buffer.size()) {
            const ssize_t w = ::write(fd, buffer.data() + at, buffer.size() - at);
            if (w < 0) {
                // A write interrupted by a signal before it took any bytes is tried again and does
                // not count as a failure.
                if (errno == EINTR) continue;
                failed = true;
                reason = "cannot write " + name + ": " + std::strerror(errno);
            } else {
                at += static_cast<size_t>(w);
            }
        }
        buffer.clear();
        return !failed;
    }
    // Gathers bytes and flushes once 65536 (1 << 16) or more are held. False means the output has
    // failed, now or on an earlier call; what stays below the limit is left for finish_output.
    bool put(const char* bytes, size_t n) {
        if (failed) return false;
        buffer.append(bytes, n);
        return buffer.size() < (1 << 16) || flush();
    }
};

Output g_out;

bool open_output(const std::string& path, std::string* reason) {
    // g_out already stands for standard output, so an empty path needs no work.
    if (path.empty()) return true;
    g_out.name = path;
    if (!output_file_open(g_out.file, path, reason)) return false;
    g_out.fd = g_out.file.fd;
    return true;
}

// Flushes and, for a file, puts it in place (ok) or removes it (not ok).
bool finish_output(bool ok) {
    // After a failed report the bytes still held are not flushed. On standard output those flushed
    // earlier remain; a file is dropped as a whole.
    if (ok) ok = g_out.flush();
    if (g_out.fd == 1) return ok;
    g_out.file.fd = g_out.fd;
    return output_file_finish(g_out.file, ok, g_out.name, &g_out.reason);
}

// ------------------------------------------------------------- sinks

// Text: the printer's bytes as they are, or each CP437 byte as its UTF-8
// character with CR, LF and form feed kept (what PRN_ENCODING=utf-8 prints).
bool g_text_utf8 = true;

// Each byte is converted by itself, so it does not matter where the text is cut between two calls.
bool text_write(void*, const char* bytes, int n) {
    if (!g_text_utf8) return g_out.put(bytes, static_cast<size_t>(n));
    const std::string utf8 =
        plat_cp437_to_utf8(std::string_view(bytes, static_cast<size_t>(n)), "\r\n\f");
    return g_out.put(utf8.data(), utf8.size());
}
// Reports only failures met so far: the last bytes may still be in g_out.buffer, and finish_output
// writes them.
bool text_close(void*, std::string* reason) {
    *reason = g_out.reason;
    return !g_out.failed;
}
const char* out_reason(void*) {
    return g_out.reason.c_str();
}

// CSV: the printed text goes nowhere.
bool discard_write(void*, const char*, int) {
    return true;
}
bool discard_close(void*, std::string*) {
    return true;
}
// Takes the CSV text from the figures side (figures_begin), not from the printer sink, whose bytes
// are discarded for this format.
bool csv_line(void*, const std::string& text) {
    return g_out.put(text.data(), text.size());
}

// PDF.
PdfWriter* g_pdf = nullptr;
PdfSettings g_pdf_settings;
std::string g_pdf_reason;

// The PDF writer's way out to g_out. The put may have failed because of an earlier write, so errno
// could hold anything by now; it is set to a definite value, while the real reason stays in
// g_out.reason.
bool pdf_out(void*, const unsigned char* bytes, unsigned int n) {
    if (g_out.put(reinterpret_cast<const char*>(bytes), n)) return true;
    errno = EIO;
    return false;
}
// The writer is opened at the first printed bytes, so g_pdf_settings must be complete before the
// report starts. If opening fails, g_pdf stays null and the reason is kept in g_pdf_reason.
bool pdf_sink_write(void*, const char* bytes, int n) {
    if (!g_pdf) {
        g_pdf = pdf_open(g_pdf_settings, {nullptr, pdf_out}, &g_pdf_reason);
        if (!g_pdf) return false;
    }
    return pdf_write(g_pdf, bytes, n);
}
// With no writer there are two cases: nothing was printed, which is a success, or the opening
// failed, which g_pdf_reason shows. A failed close is also kept there, because report_command
// looks at it after the run.
bool pdf_sink_close(void*, std::string* reason) {
    if (!g_pdf) return g_pdf_reason.empty();
    PdfWriter* w = g_pdf;
    g_pdf = nullptr;
    const bool ok = pdf_close(w, reason);
    if (!ok) g_pdf_reason = *reason;
    return ok;
}
const char* pdf_sink_reason(void*) {
    // An output failure comes first, since an error in the PDF writer may be only its consequence.
    if (g_out.failed) return g_out.reason.c_str();
    return g_pdf ? pdf_reason(g_pdf) : g_pdf_reason.c_str();
}

// ------------------------------------------------------------- failures

std::string g_failure; // the first, as one line
// Seconds that wait_hook lets pass before it gives up; taken from --wait at each run.
int g_wait_limit = kDefaultWaitSeconds;
// Set when a wait begins. The steady clock keeps a change of the system time from shortening or
// stretching the wait.
std::chrono::steady_clock::time_point g_wait_start;
std::string g_waited_for; // the file whose wait was given up

// Keeps the first failure only, since later ones often follow from it. An empty g_failure is what
// report_command takes as success.
void fail(const std::string& line) {
    if (g_failure.empty()) g_failure = line;
}

// Turns a table error into the run's failure line instead of a window. Once wait_hook has given up
// on a file, error 400 is told as a lock, with the file and the limit; other errors keep their own
// text.
int error_hook(int number, const char* const* lines, int count) {
    if (!g_waited_for.empty() && number == 400) {
        fail(g_waited_for + " is locked by another program; gave up waiting after " +
             std::to_string(g_wait_limit) + " s (--wait)");
        return 0;
    }
    fail(plat_cp437_to_utf8(db_error_line(number, lines, count)));
    return 0;
}

// A notice (indexes rebuilt after another program's write) goes to stderr
// as one line: the window it would be shown in never reaches a terminal.
int notice_hook(const char* const* lines, int count) {
    std::string line;
    for (int i = 0; i < count; ++i)
        line += std::string(i ? " " : "") + (lines && lines[i] ? lines[i] : "");
    // Standard error keeps the notice out of a report that goes to standard output. It is not
    // recorded as a failure, so the run goes on.
    std::fprintf(stderr, "%s\n", plat_cp437_to_utf8(line).c_str());
    return 0;
}

void printer_failed(int, const char*, const char* reason) {
    fail(plat_cp437_to_utf8(reason));
}

// Called while a table is locked: 0 goes on waiting, 1 gives up. With --wait 0 the first call
// already gives up, as the time waited is then at least 0 seconds. The file's name is kept for
// error_hook.
int wait_hook(const char* file, int phase) {
    if (phase == DB_WAIT_BEGIN) g_wait_start = std::chrono::steady_clock::now();
    if (phase == DB_WAIT_END) return 0;
    const auto waited = std::chrono::steady_clock::now() - g_wait_start;
    if (waited >= std::chrono::seconds(g_wait_limit)) {
        g_waited_for = file;
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------- arguments

std::string g_usage;

// Accepts s only if all of it is one decimal number from low to high: "12x" stops at the x and is
// refused, as is an empty string. On refusal *out is left alone.
bool to_int(const std::string& s, long low, long high, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// Only s is lowered, so tail must be given in lower case: "JOBS.PDF" ends with ".pdf".
bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// Returns the exit status 2, so a caller can report the error and leave in one statement.
int bad_argument(const ReportProgram& p, const std::string& message) {
    std::fprintf(stderr, "%s report: %s\nTry '%s report --help'.\n", p.name, message.c_str(),
                 p.name);
    return 2;
}

int print_and_exit(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // The text may still sit in stdio's buffer; flushing here turns a full disk or closed output
    // into status 1 instead of losing the error at exit.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Pads each name to the longest one plus two blanks so the titles line up: with a longest name of
// 9 characters, every title starts after 11.
std::string list_text(const ReportProgram& p) {
    size_t width = 0;
    for (int i = 0; i < p.count; ++i)
        width = std::max(width, std::strlen(p.reports[i].name));
    std::string s;
    for (int i = 0; i < p.count; ++i) {
        std::string name = p.reports[i].name;
        name.resize(width + 2, ' ');
        s += name + p.reports[i].title + "\n";
    }
    return s;
}

} // namespace

// The text is kept in g_usage so that the pointer returned outlives the call; the next call
// replaces it.
const char* report_usage(const ReportProgram& p) {
    const std::string n = p.name;
    g_usage = "usage: " + n + " report NAME [options]\n       " + n +
              " report --list | --help\n\n"
              "Runs one report on the tables in the current folder without a terminal and\n"
              "writes it to standard output or to a file: the text the printer gets (PRN),\n"
              "a PDF, or the report's figures as CSV.\n\nReports:\n" +
              list_text(p) +
              "\nOptions:\n"
              "  --from N, --to N     the range of numbers (default: the options record's)\n"
              "  --page-lines N       the page length (default: the options record's);\n"
              "                       0: no pages, no form feeds\n"
              "  --format F           text, pdf or csv (default: from the -o file's\n"
              "                       extension, .pdf or .csv; else text)\n"
              "  --encoding E         text in utf-8 (the default) or cp437 (the bytes a\n"
              "                       DOS printer takes, as PRN gets them)\n"
              "  --paper P            a4 (the default) or letter, for a PDF\n"
              "  --over PCT           budget: mark a project once its actual costs exceed\n"
              "                       its estimate by more than PCT per cent (default 0)\n"
              "  --wait SECONDS       how long to wait for a table another program has\n"
              "                       locked (default " +
              std::to_string(kDefaultWaitSeconds) +
              "); then exit 1 naming it\n"
              "  -o FILE              write to FILE (replaced once the report is whole)\n"
              "  --list               one line a report: its name and menu title\n"
              "  --help               this text\n\n"
              "Exit status: 0 written whole; 1 a table missing, damaged or locked, or the\n"
              "output could not be written (the reason on standard error); 2 a bad argument.\n";
    return g_usage.c_str();
}

// Runs one report from arguments to exit status. Arguments are checked in full before the output
// is opened, the output is opened before the hooks go in, and the hooks are taken out again before
// the file is put in place. A new early return after the hooks are set would have to undo them
// too.
int report_command(int argc, char** argv, const ReportProgram& p) {
    Arguments a;
    std::string name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and steps i past it, so the loop does not
        // read it as an option. That is why "--from -5" works.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") return print_and_exit(report_usage(p));
        if (arg == "--list") return print_and_exit(list_text(p));
        if (arg == "--from" || arg == "--to" || arg == "--page-lines") {
            int n = 0;
            const bool page = arg == "--page-lines";
            // The range matches report_header, which cuts the record's own settings to 16 bits.
            if (!value(&v) || !to_int(v, page ? 0 : -32768, 32767, &n))
                return bad_argument(p, arg + " needs a whole number" +
                                           (page ? " from 0 to 32767" : " from -32768 to 32767"));
            if (arg == "--from") {
                a.batch.from_set = true;
                a.batch.from = n;
            } else if (arg == "--to") {
                a.batch.to_set = true;
                a.batch.to = n;
            } else {
                a.batch.page_set = true;
                a.batch.page_lines = n;
            }
        } else if (arg == "--format") {
            if (!value(&v)) return bad_argument(p, "--format needs text, pdf or csv");
            a.format_set = true;
            if (v == "text")
                a.format = Format::text;
            else if (v == "pdf")
                a.format = Format::pdf;
            else if (v == "csv")
                a.format = Format::csv;
            else
                return bad_argument(p, "unknown format \"" + v + "\" (text, pdf or csv)");
        } else if (arg == "--encoding") {
            if (!value(&v)) return bad_argument(p, "--encoding needs utf-8 or cp437");
            if (v == "utf-8" || v == "utf8" || v == "UTF-8")
                a.cp437 = false;
            else if (v == "cp437" || v == "CP437" || v == "437")
                a.cp437 = true;
            else
                return bad_argument(p, "unknown encoding \"" + v + "\" (utf-8 or cp437)");
        } else if (arg == "--paper") {
            if (!value(&v) || !pdf_paper_named(v, &a.paper))
                return bad_argument(p, "--paper needs a4 or letter");
        } else if (arg == "--over") {
            char* end = nullptr;
            // The comma stores the number first and then tests that nothing follows it, so "5%" is
            // refused. The range test is written as a negation because "nan" parses but fails both
            // comparisons, and must be refused too.
            if (!value(&v) || v.empty() ||
                (a.batch.over_percent = std::strtod(v.c_str(), &end), *end != '\0') ||
                !(a.batch.over_percent >= 0 && a.batch.over_percent <= 100000))
                return bad_argument(p, "--over needs a percentage from 0 up");
            a.batch.over_set = true;
        } else if (arg == "--wait") {
            if (!value(&v) || !to_int(v, 0, 86400, &a.wait_seconds))
                return bad_argument(p, "--wait needs a number of seconds from 0 to 86400");
        } else if (arg == "-o" || arg == "--output") {
            // An empty name must be refused, because an empty output means standard output.
            if (!value(&a.output) || a.output.empty()) return bad_argument(p, "-o needs a file");
        } else if (!arg.empty() && arg[0] == '-') {
            return bad_argument(p, "unknown option \"" + arg + "\"");
        } else if (name.empty()) {
            name = arg;
        } else {
            return bad_argument(p, "one report at a time (\"" + name + "\" and \"" + arg + "\")");
        }
    }
    if (name.empty())
        return bad_argument(p,
                            "which report? (" + std::string(p.name) + " report --list names them)");
    for (int i = 0; i < p.count; ++i)
        if (name == p.reports[i].name) a.report = &p.reports[i];
    if (!a.report)
        return bad_argument(p, "no report is called \"" + name + "\" (" + std::string(p.name) +
                                   " report --list names them)");
    // A range the report would not use is refused, so that nobody takes a full listing for a part
    // of it.
    if (!a.report->ranged && (a.batch.from_set || a.batch.to_set))
        return bad_argument(p, name + " lists every record: it takes no --from or --to");
    if (!a.report->over_option && a.batch.over_set)
        return bad_argument(p, "--over is for the budget report");
    // A format given outright wins over the extension: "-o x.pdf --format text" writes text.
    // Without -o the name is empty, matches neither ending, and the format stays text.
    if (!a.format_set) {
        if (ends_with(a.output, ".pdf"))
            a.format = Format::pdf;
        else if (ends_with(a.output, ".csv"))
            a.format = Format::csv;
    }

    // Each run starts afresh (tests run several in one process).
    g_out = Output{};
    g_failure.clear();
    g_waited_for.clear();
    g_pdf = nullptr;
    g_pdf_settings = PdfSettings{};
    g_pdf_reason.clear();

    std::string reason;
    // Opened before any table or window, so a bad file name ends the run with nothing to undo.
    if (!open_output(a.output, &reason)) {
        std::fprintf(stderr, "%s report: %s\n", p.name, reason.c_str());
        return 1;
    }

    // The windows exist (the report draws its window in memory) but never
    // reach a terminal; failures and lock waits come here instead.
    w4init(5, 0, 0);
    // The earlier hooks are kept so that they can be put back after the run.
    const DbErrorHook previous_error_hook = db_set_error_hook(error_hook);
    const DbWaitHook previous_wait_hook = db_set_wait_hook(wait_hook);
    const DbNoticeHook previous_notice_hook = db_set_notice_hook(notice_hook);
    PrinterHooks printer_hooks;
    printer_hooks.report = printer_failed;
    plat_set_printer_hooks(printer_hooks);
    // Must be set before p.start(), as wait_hook compares against it from the first wait on.
    g_wait_limit = a.wait_seconds;
    g_text_utf8 = !a.cp437;

    PrinterSink sink;
    switch (a.format) {
    case Format::text:
        sink = {nullptr, text_write, text_close, out_reason};
        break;
    case Format::csv:
        // The report still prints, but those bytes are dropped; the output gets only what the
        // figures side hands to csv_line.
        sink = {nullptr, discard_write, discard_close, out_reason};
        figures_begin({nullptr, csv_line});
        break;
    case Format::pdf:
        g_pdf_settings.paper = a.paper;
        // Both parts are needed: page_lines is also 0 when --page-lines was not given, and the
        // options record then sets the length. end_page uses the same test to leave out the form
        // feed.
        g_pdf_settings.paged = !(a.batch.page_set && a.batch.page_lines == 0);
        g_pdf_settings.columns = a.report->columns;
        g_pdf_settings.program = p.name;
        g_pdf_settings.output_name = g_out.name;
        sink = {nullptr, pdf_sink_write, pdf_sink_close, pdf_sink_reason};
        break;
    }
    // sink is a local of this function, and it is taken out again below before the function
    // returns.
    plat_set_printer_sink(&sink);
    // Must come before the routine: report_header applies the batch, and the options form is
    // skipped only while one is active.
    report_batch_begin(a.batch);

    p.start();
    // A table that did not open, or opened damaged, is not reported on.
    if (g_failure.empty()) a.report->routine(0);
    // Done while error_hook is still in place, so that an error in closing the tables also counts
    // as a failure of the run.
    db_close_all();

    report_batch_end();
    figures_end();
    plat_set_printer_sink(nullptr);
    db_set_error_hook(previous_error_hook);
    db_set_wait_hook(previous_wait_hook);
    db_set_notice_hook(previous_notice_hook);
    // These two checks follow the removal of the sink, so they cover the whole time it was in use.
    // fail keeps an earlier table error if there is one.
    if (g_out.failed) fail(g_out.reason);
    if (!g_pdf_reason.empty()) fail(g_pdf_reason);
    // The file takes its place only if nothing failed. The last flush, the sync or the rename can
    // still fail here for the first time, which the next line records before the status is
    // decided.
    const bool ok = finish_output(g_failure.empty());
    if (!ok) fail(g_out.reason);
    if (!g_failure.empty()) {
        std::fprintf(stderr, "%s report %s: %s\n", p.name, a.report->name, g_failure.c_str());
        return 1;
    }
    return 0;
}
