// The PDF writer: report text and charts on cairo's PDF surface.
#include "app/report_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <zlib.h>
#include <libdeflate.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/output_file.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/handles.h"

// fontconfig, which cairo asks for the font, keeps its configuration for
// the life of the process and frees it only in FcFini, which a program that
// may write another PDF later must not call. The sanitizer build's leak
// check is told that those blocks are fontconfig's, not ours.
#if defined(__SANITIZE_ADDRESS__)
#define COSTREL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COSTREL_LEAK_CHECK 1
#endif
#endif
#ifdef COSTREL_LEAK_CHECK
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

// Whether this thread is writing a PDF now (see deflateInit_ below).
thread_local bool t_writing_pdf = false;

struct WritingPdf {
    bool before = t_writing_pdf;
    WritingPdf() { t_writing_pdf = true; }
    ~WritingPdf() { t_writing_pdf = before; }
    WritingPdf(const WritingPdf&) = delete;
    WritingPdf& operator=(const WritingPdf&) = delete;
};

} // namespace

// cairo compresses each stream of a PDF (a page's text, the font) through
// zlib, at zlib's default level, and offers no setting for it. Compression
// is a fair part of a long report's cost, and libdeflate makes the same
// zlib-format streams in well under half zlib's time, a little smaller than
// zlib's fastest level. So a stream begun while this thread writes a PDF is
// made by libdeflate: deflateInit_, deflate and deflateEnd below take the
// place of zlib's own for the whole program (the dynamic linker binds
// cairo's calls to them). Such a stream gathers its bytes until deflate is
// asked to finish (cairo's streams are a page's text or one font, so a
// stream's bytes are few), compresses them in one call and hands the result
// out as zlib would, as much as each call's output room takes. Every other
// stream is zlib's, untouched.
namespace {

struct FastStream {
    std::vector<unsigned char> in;  // the bytes given so far
    std::vector<unsigned char> out; // compressed, once finishing began
    size_t handed = 0;              // of `out`, given back already
    bool compressed = false;
};

std::mutex g_fast_lock;
std::unordered_map<z_streamp, FastStream*> g_fast_streams;

FastStream* fast_stream(z_streamp stream) {
    std::lock_guard<std::mutex> hold(g_fast_lock);
    const auto it = g_fast_streams.find(stream);
    return it == g_fast_streams.end() ? nullptr : it->second;
}

// zlib's own function of that name (the one this program's definition
// hides), or null.
template <typename F> F* zlib_own(const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

// libdeflate's fastest level: its output is already smaller than zlib's
// fastest.
constexpr int kFastLevel = 1;

bool fast_compress(FastStream& s) {
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local std::unique_ptr<libdeflate_compressor, Free> compressor(
        libdeflate_alloc_compressor(kFastLevel));
    if (!compressor) return false;
    s.out.resize(libdeflate_zlib_compress_bound(compressor.get(), s.in.size()));
    const size_t n = libdeflate_zlib_compress(compressor.get(), s.in.data(), s.in.size(),
                                              s.out.data(), s.out.size());
    if (n == 0) return false;
    s.out.resize(n);
    std::vector<unsigned char>().swap(s.in);
    s.compressed = true;
    return true;
}

} // namespace

extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int size) {
    if (!t_writing_pdf)
        return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version,
                             size);
    if (!stream) return Z_STREAM_ERROR;
    auto* s = new (std::nothrow) FastStream;
    if (!s) return Z_MEM_ERROR;
    stream->msg = nullptr;
    stream->total_in = stream->total_out = 0;
    stream->adler = 0;
    stream->state = nullptr;
    std::lock_guard<std::mutex> hold(g_fast_lock);
    g_fast_streams[stream] = s;
    return Z_OK;
}

extern "C" int deflate(z_streamp stream, int flush) {
    FastStream* s = fast_stream(stream);
    if (!s) {
        static const auto own = zlib_own<int(z_streamp, int)>("deflate");
        return own ? own(stream, flush) : Z_STREAM_ERROR;
    }
    if (stream->avail_in > 0) {
        if (s->compressed) return Z_STREAM_ERROR; // more bytes after finishing
        try {
            s->in.insert(s->in.end(), stream->next_in, stream->next_in + stream->avail_in);
        } catch (const std::bad_alloc&) {
            return Z_MEM_ERROR;
        }
        stream->next_in += stream->avail_in;
        stream->total_in += stream->avail_in;
        stream->avail_in = 0;
    }
    if (flush != Z_FINISH) return Z_OK;
    if (!s->compressed) {
        try {
            if (!fast_compress(*s)) return Z_STREAM_ERROR;
        } catch (const std::bad_alloc&) {
            return Z_MEM_ERROR;
        }
    }
    const size_t n = std::min<size_t>(stream->avail_out, s->out.size() - s->handed);
    if (n > 0) std::memcpy(stream->next_out, s->out.data() + s->handed, n);
    s->handed += n;
    stream->next_out += n;
    stream->avail_out -= static_cast<uInt>(n);
    stream->total_out += n;
    if (s->handed < s->out.size()) return n > 0 ? Z_OK : Z_BUF_ERROR;
    return Z_STREAM_END;
}

extern "C" int deflateEnd(z_streamp stream) {
    FastStream* s = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_fast_lock);
        const auto it = g_fast_streams.find(stream);
        if (it != g_fast_streams.end()) {
            s = it->second;
            g_fast_streams.erase(it);
        }
    }
    if (!s) {
        static const auto own = zlib_own<int(z_streamp)>("deflateEnd");
        return own ? own(stream) : Z_STREAM_ERROR;
    }
    delete s;
    return Z_OK;
}

namespace {

constexpr double kMargin = 36;        // half an inch on every side
constexpr double kLineSpacing = 1.18; // line height over type size
constexpr double kLargestSize = 11;   // points: no report is set larger
// Without pages, the lines read before the type size is fixed: enough to
// see the report's headings and first lines.
constexpr size_t kUnpagedLookahead = 120;
// Pages read but not yet drawn: enough to keep the drawing busy while the
// report computes the next, few enough that memory stays flat. The drawing
// is the slower side, so the reader mostly waits for room; it is woken
// when the drawing has worked the queue down to kPagesResume, not for each
// page, so the two threads hand over several pages at each wake.
constexpr size_t kPagesAhead = 8;
constexpr size_t kPagesResume = kPagesAhead / 2;
const char kFont[] = "DejaVu Sans Mono";

struct Bar {
    std::string label;
    double estimate;
    double actual;
    bool over;
};

// A page ready to be drawn: its type size and its glyphs, placed.
struct PlacedPage {
    double size = kLargestSize;
    std::vector<cairo_glyph_t> glyphs;
};

} // namespace

// The report is read on the caller's thread; its pages are drawn on a
// thread of the writer's own (cairo's work is most of a PDF's cost, and the
// report computes its next page meanwhile). From the first page handed over
// until that thread is joined in pdf_close, only it touches cairo.
struct PdfWriter {
    PdfSettings settings;
    PdfOutput output;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Set once, by whichever thread meets the failure, after `reason`.
    std::atomic<bool> failed{false};
    std::string reason;

    // The page being read, line by line (CP437, CR and trailing blanks
    // dropped), and the line being read.
    std::vector<std::string> page;
    std::string line;
    bool title_set = false;
    int pages_read = 0; // handed over to be drawn
    int pages = 0;      // drawn

    // The pages waiting to be drawn, and the thread that draws them (not
    // joinable: pages are drawn on the caller's thread).
    std::mutex lock;
    std::condition_variable changed;
    std::deque<PlacedPage> waiting;
    bool closing = false;
    bool reader_waits = false; // the reader waits for room in `waiting`
    bool drawer_waits = false; // the drawer waits for a page
    std::thread drawer;

    // Fixed by the first page.
    bool laid_out = false;
    bool landscape = false;
    double size = kLargestSize;
    double advance = 0.6;      // glyph width over type size, measured
    double ascent = 0.76;      // the font's ascent over type size, measured
    size_t lines_per_page = 0; // without pages: lines on each PDF page
    double text_size = 0;      // the type size the context is set to (0: none yet)

    std::string chart_title = "Chart";
    std::string estimate_name = "Estimate";
    std::string actual_name = "Actual";
    std::vector<Bar> bars;

    // The font's glyph for each CP437 byte, looked up when the writer opens.
    unsigned long glyph_index[256];
};

namespace {

PdfWriter* g_current = nullptr; // the writer whose job is open, for charts

// The paper's size in points: A4 210 x 297 mm, Letter 8.5 x 11 in.
double paper_width(PdfPaper paper, bool landscape) {
    const bool letter = paper == PdfPaper::letter;
    return landscape ? (letter ? 792 : 841.89) : (letter ? 612 : 595.28);
}
double paper_height(PdfPaper paper, bool landscape) {
    return paper_width(paper, !landscape);
}
double paper_width(const PdfWriter& w) {
    return paper_width(w.settings.paper, w.landscape);
}
double paper_height(const PdfWriter& w) {
    return paper_height(w.settings.paper, w.landscape);
}

// Records the first failure; the reason is written before the flag is set,
// so a thread that sees the flag may read it.
void fail(PdfWriter& w, std::string reason) {
    if (w.failed.load(std::memory_order_relaxed)) return;
    w.reason = std::move(reason);
    w.failed.store(true, std::memory_order_release);
}

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
    PdfWriter* w = static_cast<PdfWriter*>(closure);
    if (w->failed.load(std::memory_order_relaxed)) return CAIRO_STATUS_WRITE_ERROR;
    if (!w->output.write(w->output.context, data, length)) {
        const int e = errno ? errno : EIO;
        fail(*w, std::string("cannot write ") + w->settings.output_name + ": " + std::strerror(e));
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

std::string rtrimmed(const std::string& s) {
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

size_t widest(const std::vector<std::string>& lines) {
    size_t n = 0;
    for (const std::string& l : lines)
        n = std::max(n, l.size());
    return n;
}

// On the thread that owns cairo at the time.
bool check(PdfWriter& w) {
    if (w.failed.load(std::memory_order_relaxed)) return false;
    const cairo_status_t st = cairo_surface_status(w.surface);
    if (st != CAIRO_STATUS_SUCCESS) {
        fail(w, std::string("cannot make the PDF: ") + cairo_status_to_string(st));
        return false;
    }
    return true;
}

// The largest size at which `columns` fit across and `lines` down (0: any
// number of lines) in one orientation.
double fitting_size(const PdfWriter& w, bool landscape, size_t columns, size_t lines) {
    const double width = paper_width(w.settings.paper, landscape) - 2 * kMargin;
    const double height = paper_height(w.settings.paper, landscape) - 2 * kMargin;
    double size = std::min(width / (std::max<size_t>(columns, 1) * w.advance), kLargestSize);
    if (lines > 0) size = std::min(size, height / (lines * kLineSpacing));
    return size;
}

// Fixes orientation and type size from the first page (paged) or the first
// lines (unpaged). Landscape is taken only where it gives a clearly larger
// size than portrait.
void lay_out(PdfWriter& w, const std::vector<std::string>& first) {
    const size_t columns =
        std::max<size_t>({widest(first), static_cast<size_t>(std::max(w.settings.columns, 0)), 40});
    const size_t lines = w.settings.paged ? std::max<size_t>(first.size(), 1) : 0;
    const double portrait = fitting_size(w, false, columns, lines);
    const double landscape = fitting_size(w, true, columns, lines);
    w.landscape = landscape > portrait * 1.1;
    w.size = w.landscape ? landscape : portrait;
    if (!w.settings.paged) {
        w.lines_per_page = static_cast<size_t>(
            std::floor((paper_height(w) - 2 * kMargin) / (w.size * kLineSpacing)));
        if (w.lines_per_page < 1) w.lines_per_page = 1;
    }
    cairo_pdf_surface_set_size(w.surface, paper_width(w), paper_height(w));
    w.laid_out = true;
}

// The glyph of every CP437 byte in the font now set (0, the font's blank
// box, for a character it lacks).
void look_up_glyphs(PdfWriter& w) {
    cairo_scaled_font_t* font = cairo_get_scaled_font(w.cr);
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text = plat_cp437_glyph(static_cast<unsigned char>(byte));
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        w.glyph_index[byte] = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text.data(), static_cast<int>(text.size()),
                                             &glyphs, &count, nullptr, nullptr,
                                             nullptr) == CAIRO_STATUS_SUCCESS &&
            count > 0)
            w.glyph_index[byte] = glyphs[0].index;
        cairo_glyph_free(glyphs);
    }
}

// The font file of fonts-dejavu-core, read through FreeType: loading it
// straight costs a fraction of what fontconfig's start-up does. Where it
// is not installed, fontconfig finds the face by name.
const char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct FontFile {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairo_face = nullptr;
    FontFile() {
        if (FT_Init_FreeType(&library) != 0) return;
        if (FT_New_Face(library, kFontFile, 0, &face) != 0) {
            face = nullptr;
            return;
        }
        cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
};

// The face for every document of the run (null: by name through
// fontconfig).
cairo_font_face_t* font_file_face() {
    static FontFile file;
    return file.cairo_face;
}

bool g_used_fontconfig = false;

void set_font(PdfWriter& w, double size) {
    if (cairo_font_face_t* face = font_file_face()) {
        cairo_set_font_face(w.cr, face);
    } else {
        g_used_fontconfig = true;
        cairo_select_font_face(w.cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_set_font_size(w.cr, size);
}

// Places a page's glyphs, on the reader's thread (no cairo call).
void place_page(const PdfWriter& w, const std::vector<std::string>& lines, PlacedPage& page) {
    // A page with more lines, or wider ones, than the first is set smaller.
    double size = w.size;
    const double across =
        (paper_width(w) - 2 * kMargin) / (std::max<size_t>(widest(lines), 1) * w.advance);
    size = std::min(size, across);
    if (!lines.empty())
        size = std::min(size, (paper_height(w) - 2 * kMargin) / (lines.size() * kLineSpacing));
    page.size = size;
    double y = kMargin + w.ascent * size;
    // A line is drawn as one unbroken run of glyphs from its first
    // character to its last, the blanks between its words included, each at
    // its own column: cairo then writes the line as a single string of the
    // page's text, with no positioning numbers in it, and a reader of the
    // text (a search, a copy, pdftotext) finds the blanks as they are in the
    // report. A skipped blank costs more than a drawn one: each skipped run
    // is a positioning number, and skipped runs adding up to ten ems or so
    // start a new text position. Only the blanks a line starts with are
    // skipped (the line's own position moves past them). A page is one run
    // of glyphs (cairo's cost is partly per call); cairo maps each glyph
    // back to its character through the font's own table, so the text
    // stays searchable.
    const double column = size * w.advance;
    size_t count = 0;
    for (const std::string& l : lines)
        count += l.size();
    page.glyphs.clear();
    page.glyphs.reserve(count);
    for (const std::string& l : lines) {
        const size_t first = l.find_first_not_of(' ');
        for (size_t c = first == std::string::npos ? l.size() : first; c < l.size(); ++c)
            page.glyphs.push_back({w.glyph_index[static_cast<unsigned char>(l[c])],
                                   kMargin + static_cast<double>(c) * column, y});
        y += size * kLineSpacing;
    }
}

void draw_page(PdfWriter& w, const PlacedPage& page) {
    // The font and the colour stay set from page to page: setting them
    // again costs cairo a fair part of a page's own work.
    if (page.size != w.text_size) {
        set_font(w, page.size);
        w.text_size = page.size;
    }
    if (!page.glyphs.empty())
        cairo_show_glyphs(w.cr, page.glyphs.data(), static_cast<int>(page.glyphs.size()));
    cairo_show_page(w.cr);
    ++w.pages;
}

// The drawing thread: each page as it comes, until the writer closes. After
// a failure the pages are taken and dropped, so the reader never waits.
void draw_pages(PdfWriter* w) {
    WritingPdf writing;
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        w->drawer_waits = true;
        w->changed.wait(hold, [w] { return !w->waiting.empty() || w->closing; });
        w->drawer_waits = false;
        if (w->waiting.empty()) return;
        PlacedPage page = std::move(w->waiting.front());
        w->waiting.pop_front();
        const bool wake = w->reader_waits && w->waiting.size() <= kPagesResume;
        hold.unlock();
        if (wake) w->changed.notify_all();
        if (!w->failed.load(std::memory_order_relaxed)) {
            draw_page(*w, page);
            check(*w);
        }
        hold.lock();
    }
}

// Starts the drawing thread, with every signal blocked in it so that the
// program's handlers run on its own thread. Without a thread (none could be
// made) the pages are drawn as they are handed over.
void start_drawer(PdfWriter& w) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        w.drawer = std::thread(draw_pages, &w);
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void stop_drawer(PdfWriter& w) {
    if (!w.drawer.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.closing = true;
    }
    w.changed.notify_all();
    w.drawer.join();
}

// A page read whole goes to be drawn. The first fixes the layout, before
// the drawing thread starts.
void hand_over(PdfWriter& w, std::vector<std::string>& lines) {
    if (!w.laid_out) lay_out(w, lines);
    PlacedPage page;
    place_page(w, lines, page);
    lines.clear();
    if (w.pages_read++ == 0) start_drawer(w);
    if (!w.drawer.joinable()) {
        if (!w.failed.load(std::memory_order_relaxed)) {
            draw_page(w, page);
            check(w);
        }
        return;
    }
    {
        std::unique_lock<std::mutex> hold(w.lock);
        if (w.waiting.size() >= kPagesAhead) {
            w.reader_waits = true;
            w.changed.wait(hold, [&w] { return w.waiting.size() <= kPagesResume; });
            w.reader_waits = false;
        }
        w.waiting.push_back(std::move(page));
        if (!w.drawer_waits) return;
    }
    w.changed.notify_all();
}

void end_line(PdfWriter& w) {
    if (!w.line.empty() && w.line.back() == '\r') w.line.pop_back();
    if (!w.title_set && w.page.size() == 4 && w.pages_read == 0) {
        // Lines 1-3 are the header (line 0 is left blank); line 4 is the title.
        std::string title = rtrimmed(w.line);
        title.erase(0, title.find_first_not_of(' '));
        if (!title.empty()) {
            cairo_pdf_surface_set_metadata(w.surface, CAIRO_PDF_METADATA_TITLE,
                                           plat_cp437_to_utf8(title).c_str());
            cairo_pdf_surface_set_metadata(w.surface, CAIRO_PDF_METADATA_SUBJECT,
                                           plat_cp437_to_utf8(title).c_str());
        }
        w.title_set = true;
    }
    w.page.push_back(rtrimmed(w.line));
    w.line.clear();
    if (!w.settings.paged) {
        if (!w.laid_out && w.page.size() >= kUnpagedLookahead) lay_out(w, w.page);
        if (w.laid_out && w.page.size() >= w.lines_per_page) hand_over(w, w.page);
    }
}

void end_page(PdfWriter& w) {
    if (!w.line.empty()) end_line(w);
    hand_over(w, w.page);
}

// ------------------------------------------------------------- the chart

std::string money_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

void draw_chart(PdfWriter& w) {
    if (w.bars.empty()) return;
    // A chart page of its own, portrait, whatever the text's orientation.
    const double pw = paper_width(w.settings.paper, false);
    const double ph = paper_height(w.settings.paper, false);
    double top_value = 0;
    for (const Bar& b : w.bars)
        top_value = std::max({top_value, b.estimate, b.actual});
    if (top_value <= 0) top_value = 1;

    const double title_size = 12, label_size = 7;
    const double label_width = 150, value_width = 80;
    const double bar_height = 7, pair_gap = 6;
    const double chart_left = kMargin + label_width;
    const double chart_width = pw - 2 * kMargin - label_width - value_width;
    const double first_y = kMargin + 48;
    const size_t per_page =
        static_cast<size_t>((ph - kMargin - first_y) / (2 * bar_height + pair_gap));

    for (size_t start = 0; start < w.bars.size(); start += per_page) {
        cairo_pdf_surface_set_size(w.surface, pw, ph);
        cairo_set_source_rgb(w.cr, 0, 0, 0);
        set_font(w, title_size);
        cairo_move_to(w.cr, kMargin, kMargin + title_size);
        cairo_show_text(w.cr, plat_cp437_to_utf8(w.chart_title).c_str());
        // The key: the two series and the over mark.
        set_font(w, label_size);
        const double key_y = kMargin + title_size + 14;
        struct KeyItem {
            const std::string* name;
            double r, g, b;
        } keys[] = {{&w.estimate_name, 0.62, 0.68, 0.76}, {&w.actual_name, 0.16, 0.38, 0.66}};
        double x = kMargin;
        for (const KeyItem& k : keys) {
            cairo_set_source_rgb(w.cr, k.r, k.g, k.b);
            cairo_rectangle(w.cr, x, key_y - bar_height + 1, 14, bar_height);
            cairo_fill(w.cr);
            cairo_set_source_rgb(w.cr, 0, 0, 0);
            cairo_move_to(w.cr, x + 18, key_y);
            cairo_show_text(w.cr, plat_cp437_to_utf8(*k.name).c_str());
            x += 120;
        }
        cairo_set_source_rgb(w.cr, 0.80, 0.10, 0.10);
        cairo_rectangle(w.cr, x, key_y - bar_height + 1, 14, bar_height);
        cairo_fill(w.cr);
        cairo_set_source_rgb(w.cr, 0, 0, 0);
        cairo_move_to(w.cr, x + 18, key_y);
        cairo_show_text(w.cr, "actual cost over budget");

        double y = first_y;
        for (size_t i = start; i < w.bars.size() && i < start + per_page; ++i) {
            const Bar& b = w.bars[i];
            cairo_set_source_rgb(w.cr, 0, 0, 0);
            cairo_move_to(w.cr, kMargin, y + bar_height + 2);
            cairo_show_text(w.cr, plat_cp437_to_utf8(b.label).c_str());
            const double we = std::max(0.0, b.estimate) / top_value * chart_width;
            const double wa = std::max(0.0, b.actual) / top_value * chart_width;
            cairo_set_source_rgb(w.cr, 0.62, 0.68, 0.76);
            cairo_rectangle(w.cr, chart_left, y, we, bar_height);
            cairo_fill(w.cr);
            if (b.over)
                cairo_set_source_rgb(w.cr, 0.80, 0.10, 0.10);
            else
                cairo_set_source_rgb(w.cr, 0.16, 0.38, 0.66);
            cairo_rectangle(w.cr, chart_left, y + bar_height, wa, bar_height);
            cairo_fill(w.cr);
            cairo_set_source_rgb(w.cr, 0, 0, 0);
            cairo_move_to(w.cr, chart_left + we + 3, y + bar_height - 1);
            cairo_show_text(w.cr, money_text(b.estimate).c_str());
            cairo_move_to(w.cr, chart_left + wa + 3, y + 2 * bar_height - 1);
            cairo_show_text(w.cr, (money_text(b.actual) + (b.over ? "  OVER" : "")).c_str());
            y += 2 * bar_height + pair_gap;
        }
        // The axis at zero.
        cairo_set_source_rgb(w.cr, 0, 0, 0);
        cairo_set_line_width(w.cr, 0.5);
        cairo_move_to(w.cr, chart_left, first_y - 3);
        cairo_line_to(w.cr, chart_left, y);
        cairo_stroke(w.cr);
        cairo_show_page(w.cr);
        ++w.pages;
    }
}

std::string iso_now() {
    const PlatTime t = plat_now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

} // namespace

PdfWriter* pdf_open(const PdfSettings& settings, const PdfOutput& output, std::string* reason) {
    WritingPdf writing;
    auto* w = new PdfWriter;
    w->settings = settings;
    w->output = output;
    w->surface =
        cairo_pdf_surface_create_for_stream(write_out, w, paper_width(*w), paper_height(*w));
    w->cr = cairo_create(w->surface);
    if (!check(*w)) {
        *reason = w->reason;
        cairo_destroy(w->cr);
        cairo_surface_destroy(w->surface);
        delete w;
        return nullptr;
    }
    cairo_pdf_surface_set_metadata(w->surface, CAIRO_PDF_METADATA_CREATOR,
                                   (settings.program + " (Costrel)").c_str());
    cairo_pdf_surface_set_metadata(w->surface, CAIRO_PDF_METADATA_AUTHOR, settings.program.c_str());
    cairo_pdf_surface_set_metadata(w->surface, CAIRO_PDF_METADATA_CREATE_DATE, iso_now().c_str());
    set_font(*w, 1);
    cairo_text_extents_t te;
    cairo_text_extents(w->cr, "0", &te);
    if (te.x_advance > 0) w->advance = te.x_advance;
    cairo_font_extents_t fe;
    cairo_font_extents(w->cr, &fe);
    w->ascent = fe.ascent;
    look_up_glyphs(*w);
    cairo_set_source_rgb(w->cr, 0, 0, 0);
    g_current = w;
    return w;
}

bool pdf_write(PdfWriter* w, const char* bytes, int n) {
    WritingPdf writing;
    const char* end = bytes + std::max(n, 0);
    while (bytes < end && !w->failed.load(std::memory_order_acquire)) {
        const char* stop = std::find_if(bytes, end, [](char c) { return c == '\n' || c == '\f'; });
        w->line.append(bytes, stop);
        if (stop == end) break;
        if (*stop == '\n')
            end_line(*w);
        else
            end_page(*w);
        bytes = stop + 1;
    }
    return !w->failed.load(std::memory_order_acquire);
}

const char* pdf_reason(PdfWriter* w) {
    return w->reason.c_str();
}

bool pdf_close(PdfWriter* w, std::string* reason) {
    WritingPdf writing;
    if (g_current == w) g_current = nullptr;
    if (!w->failed.load(std::memory_order_acquire)) {
        if (!w->line.empty()) end_line(*w);
        // What follows the last form feed (nothing, for a report that ends
        // with one) is a page of its own; a document has at least one page.
        if (!w->page.empty() || w->pages_read == 0) end_page(*w);
    }
    stop_drawer(*w);
    if (!w->failed.load(std::memory_order_acquire)) draw_chart(*w);
    cairo_destroy(w->cr);
    cairo_surface_finish(w->surface);
    const bool ok = check(*w);
    if (!ok) *reason = w->reason;
    cairo_surface_destroy(w->surface);
    delete w;
    // Fontconfig's caches, when the face was found through it, are let go
    // with the document, so a program holds none between reports (and a
    // leak checker sees none); the next PDF loads them again.
    if (g_used_fontconfig) {
        cairo_debug_reset_static_data();
        FcFini();
        g_used_fontconfig = false;
    }
    return ok;
}

void pdf_chart_bar(const std::string& label, double estimate, double actual, bool over) {
    if (g_current) g_current->bars.push_back({label, estimate, actual, over});
}

void pdf_chart_titles(const std::string& title, const std::string& estimate_name,
                      const std::string& actual_name) {
    if (!g_current) return;
    g_current->chart_title = title;
    g_current->estimate_name = estimate_name;
    g_current->actual_name = actual_name;
}

bool pdf_chart_wanted() {
    return g_current != nullptr;
}

bool pdf_paper_named(const std::string& name, PdfPaper* paper) {
    std::string v;
    for (char c : name)
        v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "a4") {
        *paper = PdfPaper::a4;
        return true;
    }
    if (v == "letter") {
        *paper = PdfPaper::letter;
        return true;
    }
    return false;
}

// ------------------------------------------------------------- PRN

namespace {

std::string g_printer_program = "costrel";

// A PRN job's PDF: written to a temporary file beside the one PRN names,
// which takes its place when the job ends whole.
struct PrnPdf {
    std::string path;
    OutputFile file;
    PdfWriter* writer = nullptr;
};

bool prn_out(void* context, const unsigned char* bytes, unsigned int n) {
    PrnPdf* p = static_cast<PrnPdf*>(context);
    while (n > 0) {
        const ssize_t r = ::write(p->file.fd, bytes, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += r;
        n -= static_cast<unsigned int>(r);
    }
    return true;
}

bool prn_write(void* context, const char* bytes, int n) {
    return pdf_write(static_cast<PrnPdf*>(context)->writer, bytes, n);
}

const char* prn_reason(void* context) {
    return pdf_reason(static_cast<PrnPdf*>(context)->writer);
}

bool prn_close(void* context, std::string* reason) {
    PrnPdf* p = static_cast<PrnPdf*>(context);
    const bool ok = output_file_finish(p->file, pdf_close(p->writer, reason), p->path, reason);
    delete p;
    return ok;
}

bool prn_open(const char* path, PrinterSink* sink, std::string* reason) {
    auto* p = new PrnPdf;
    p->path = path;
    if (!output_file_open(p->file, p->path, reason)) {
        delete p;
        return false;
    }
    PdfSettings settings;
    const char* paper = std::getenv("PRN_PAPER");
    if (paper && *paper && !pdf_paper_named(paper, &settings.paper)) settings.paper = PdfPaper::a4;
    settings.program = g_printer_program;
    settings.output_name = path;
    p->writer = pdf_open(settings, {p, prn_out}, reason);
    if (!p->writer) {
        std::string ignored;
        output_file_finish(p->file, false, p->path, &ignored);
        delete p;
        return false;
    }
    sink->context = p;
    sink->write = prn_write;
    sink->close = prn_close;
    sink->reason = prn_reason;
    return true;
}

} // namespace

void pdf_install_printer(const char* program) {
    g_printer_program = program;
    plat_set_printer_pdf(prn_open);
}
