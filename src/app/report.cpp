// The report engine: settings and counters, totals, the report window and
// its header, page handling and the end of a report.
//
// All output goes through the selected window, which report_header routes to
// a DOS handle; the window turns each forward move into carriage returns,
// line feeds and blanks, so every routine here only ever writes at the row
// after the current one or to the right of what the line already holds.
#include "app/report.h"

#include <algorithm>

#include "platform/handles.h"

#include "toolkit/c4.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

namespace {

const char kPressKey[] = "Press a key to continue";
const char kChangePaper[] = "Press a key to continue. If printing change paper!";

constexpr int kEsc = 27;
// DOS handle 3 (AUX) has no device here: a report window routed to it
// writes nothing.
constexpr int kNoDevice = 3;

bool g_stopped = false;
bool g_batch_on = false;
ReportBatch g_batch;

} // namespace

bool report_stopped() {
    return g_stopped;
}

void report_batch_begin(const ReportBatch& batch) {
    g_batch_on = true;
    g_batch = batch;
}

void report_batch_end() {
    g_batch_on = false;
    g_batch = ReportBatch{};
}

bool report_batch_active() {
    return g_batch_on;
}

const ReportBatch& report_batch_settings() {
    return g_batch;
}

void close_selected_window() {
    const int w = w4select(-1);
    if (w < 0 || w == w4screen_window()) return;
    w4deactivate(w);
    w4close(w);
}

void clear_all_totals(ReportState& rs) {
    for (int i = 0; i < REPORT_SUMS; ++i) {
        rs.line_totals[i] = 0;
        rs.group_totals[i] = 0;
        rs.grand_totals[i] = 0;
    }
}

void clear_group_totals(ReportState& rs) {
    for (int i = 0; i < REPORT_SUMS; ++i) {
        rs.line_totals[i] = 0;
        rs.group_totals[i] = 0;
    }
}

void add_amounts_to_totals(ReportState& rs, std::span<const double> amounts) {
    const size_t count = std::min<size_t>(amounts.size(), REPORT_SUMS);
    for (size_t i = 0; i < count; ++i) {
        const double v = amounts[i];
        rs.line_totals[i] += v;
        rs.group_totals[i] += v;
        rs.grand_totals[i] += v;
    }
}

void add_record_to_totals(ReportState& rs, std::span<const FieldRef> amounts) {
    double v[REPORT_SUMS];
    const size_t count = std::min<size_t>(amounts.size(), REPORT_SUMS);
    for (size_t i = 0; i < count; ++i)
        v[i] = fld_double(amounts[i]);
    add_amounts_to_totals(rs, std::span<const double>(v, count));
}

void report_reset(ReportState& rs) {
    rs.first_count = 0;
    clear_all_totals(rs);
    rs.line_count = 1;
    rs.previous_group = 0;
    rs.previous_cost = 0;
    rs.group_number = 0;
    rs.cost_number = 0;
}

int report_open_window() {
    w4clear(-1);
    return w4define(1, 0, 23, 120);
}

std::string report_padded(const std::string& text, int width) {
    std::string out = text.substr(0, static_cast<size_t>(width));
    out.resize(static_cast<size_t>(width), ' ');
    return out;
}

int report_next_row() {
    return w4row() + 1;
}

void report_line(const char* text) {
    w4say(report_next_row(), 1, text);
}

void report_counted_line(ReportState& rs, const char* text) {
    report_line(text);
    ++rs.line_count;
}

void report_title_block(ReportState& rs, const char* title, int underline, int rule) {
    report_counted_line(rs, title);
    report_counted_line(rs, std::string(static_cast<size_t>(underline), '-').c_str());
    report_line("From  No ");
    w4say_int(w4row(), w4col() + 1, rs.from_number, 4);
    w4say(w4row(), w4col() + 1, "To  No ");
    w4say_int(w4row(), w4col() + 1, rs.to_number, 4);
    ++rs.line_count;
    report_counted_line(rs, std::string(static_cast<size_t>(rule), '-').c_str());
}

void report_key_wait() {
    if (g_stopped) return;
    report_line(kPressKey);
    // Standard output piped to a reader that has gone (`jobcost | head`):
    // nobody sees the prompt, so the report runs on to its end unseen.
    if (plat_output_broken(w4handle(-2))) return;
    if (g4key() == kEsc) {
        // The rest of the report goes nowhere; its walk sees report_stopped
        // and ends, and report_end lets the tables go without a wait.
        g_stopped = true;
        w4handle(kNoDevice);
    }
}

void report_header(ReportState& rs, const ReportOptionsSource& src) {
    g_stopped = false;
    rs.from_number = rs.to_number = rs.page_lines = rs.pause_flag = rs.report_type = 0;
    rs.user_name.clear();
    // An options table that is not open leaves the settings blank (screen,
    // range 0 to 0), as a blank record does.
    if (src.table >= 0) {
        db_select(src.table);
        ndx_select(src.index);
        ndx_seek_double(1.0);

        // The settings are 16-bit values in the original layout.
        rs.from_number = static_cast<short>(fld_long(src.fields.from_number));
        rs.to_number = static_cast<short>(fld_long(src.fields.to_number));
        rs.page_lines = static_cast<short>(fld_long(src.fields.page));
        rs.pause_flag = static_cast<short>(fld_long(src.fields.pause));
        rs.report_type = static_cast<short>(fld_long(src.fields.reptype));
        rs.user_name = fld_str(src.fields.yourn);
    }
    if (g_batch_on) {
        rs.report_type = REPORT_PRINTER;
        rs.pause_flag = 0;
        if (g_batch.from_set) rs.from_number = g_batch.from;
        if (g_batch.to_set) rs.to_number = g_batch.to;
        if (g_batch.page_set) rs.page_lines = g_batch.page_lines;
    }

    w4handle(rs.report_type == REPORT_PRINTER ? 4 : 1);

    report_line("Costrel v4a");
    report_line("Date & Time ");
    ExprValue today;
    expr_eval("date()", &today);
    w4say_n(w4row(), 13, report_padded(c4date_format(today.text.c_str(), "DD/MM/YY"), 10).c_str(),
            10);
    ExprValue now;
    expr_eval("time()", &now);
    w4say_n(w4row(), 25, report_padded(now.text, 8).c_str(), 8);
    w4say_n(report_next_row(), 1, report_padded(rs.user_name, 15).c_str(), 15);

    rs.line_count = 4;
    db_select(src.data_table);
}

void change_paper_pause() {
    w4alert(kChangePaper);
}

namespace {

// The end of a page: on the screen a key wait, after which the count is
// `screen_count`; on the printer the change-paper pause when pause_flag is 1
// and a form feed, the count 1. Other report types have no pages: false.
bool end_page(ReportState& rs, int screen_count) {
    if (rs.report_type == REPORT_SCREEN) {
        report_key_wait();
        rs.line_count = screen_count;
    } else if (rs.report_type == REPORT_PRINTER) {
        if (g_batch_on && g_batch.page_set && g_batch.page_lines == 0) return false;
        if (rs.pause_flag == 1) change_paper_pause();
        w4eject();
        rs.line_count = 1;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool page_check(ReportState& rs) {
    return rs.line_count > rs.page_lines && end_page(rs, 0);
}

void report_end(ReportState& rs) {
    // The report reads nothing more: the tables its reads locked whole are
    // let go before the last wait, so another program can work on them at
    // once.
    db_unlock(-1);
    end_page(rs, 1);
    close_selected_window();
}
