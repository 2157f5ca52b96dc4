// `jobcost report NAME`: every report from the command line writes, byte for
// byte, what the same report run from the main menu sends to the printer,
// on the example set and on a generated set of several pages; the range and
// page length given on the command line stand in for the options record's.
#include "fixture.h"
#include "report_options.h"

#include "app/report_cli.h"
#include "app/report_pdf.h"
#include "platform/cp437.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <zlib.h>

namespace {

using rtest::read_file;

void set_options(int from, int to, int page, int reptype) {
    rtest::set_report_options(jc.options_table, jc.options, from, to, page, reptype);
}

// The routine as the main menu runs it, to the printer: the bytes of PRN.
std::string printer_bytes(int (*routine)(int), int from, int to, int page) {
    jobcost_open_files();
    set_options(from, to, page, 1);
    plat_script_clear();
    plat_script_keys({'X'}); // leaves the options screen
    plat_capture_output(true);
    routine(0);
    std::string out = plat_take_output(4);
    plat_capture_output(false);
    db_close_all();
    return out;
}

struct Outcome {
    int status;
    std::string out;
};

// `jobcost report ARGS -o FILE` in this process.
Outcome command(std::vector<std::string> args) {
    const std::string path = "command-output";
    std::remove(path.c_str());
    args.insert(args.begin(), "report");
    args.push_back("-o");
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const int status =
        report_command(static_cast<int>(argv.size()), argv.data(), jobcost_report_program());
    return {status, read_file(path)};
}

// Every report, to the printer with the options record's settings and from
// the command line with the same settings given there.
void expect_every_report_as_printed(int from, int to, int page) {
    const ReportProgram& p = jobcost_report_program();
    for (int i = 0; i < p.count; ++i) {
        const ReportEntry& r = p.reports[i];
        SCOPED_TRACE(r.name);
        const std::string printed = printer_bytes(r.routine, from, to, page);
        ASSERT_FALSE(printed.empty());
        // The options record says otherwise: the command line's values hold.
        jobcost_open_files();
        set_options(from + 7, to - 7, page + 3, 0);
        db_close_all();
        std::vector<std::string> args = {r.name, "--page-lines", std::to_string(page)};
        if (r.ranged) {
            args.insert(args.end(), {"--from", std::to_string(from), "--to", std::to_string(to)});
        } else {
            jobcost_open_files();
            set_options(from, to, page + 3, 0);
            db_close_all();
        }
        std::vector<std::string> cp437 = args;
        cp437.insert(cp437.end(), {"--encoding", "cp437"});
        const Outcome raw = command(cp437);
        EXPECT_EQ(raw.status, 0);
        EXPECT_EQ(raw.out, printed);
        const Outcome utf8 = command(args);
        EXPECT_EQ(utf8.status, 0);
        EXPECT_EQ(utf8.out, plat_cp437_to_utf8(printed, "\r\n\f"));
    }
}

class ReportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::fix_clock();
        plat_capture_output(false);
    }
    void TearDown() override { db_close_all(); }
};

TEST_F(ReportCommand, EveryReportOnTheExampleSetIsWhatThePrinterGets) {
    fixture::make_data({{1, "x", 0, 0, 20, 0, 0}}, {}, {});
    db_close_all();
    rtest::copy_jobcost_example();
    expect_every_report_as_printed(100, 120, 20);
}

// Several pages of every report: numbers without names, number 0, a range
// that cuts groups off at both ends, amounts too wide for their columns.
TEST_F(ReportCommand, EveryReportOnAGeneratedSetIsWhatThePrinterGets) {
    std::mt19937 rng(19);
    std::vector<std::string> refs;
    std::vector<fixture::WipRow> wip;
    for (int i = 0; i < 300; ++i)
        refs.push_back("G" + std::to_string(10000 + i));
    for (int i = 0; i < 300; ++i) {
        auto amount = [&] { return static_cast<double>(rng() % 2000000) / 100 - 2000; };
        wip.push_back({refs[i].c_str(), static_cast<int>(rng() % 30), "20260315", amount(),
                       amount(), amount(), amount(), i == 7 ? 123456.78 : amount(), amount(),
                       static_cast<int>(rng() % 8) * 10, static_cast<int>(rng() % 6)});
    }
    std::vector<fixture::NameRow> names;
    for (int n = 0; n < 30; n += 3)
        names.push_back({"Project \x9c \x82 \xab", n, 0, 0});
    names.push_back({"Labour", 0, 10, 0});
    names.push_back({"Plant", 0, 40, 0});
    names.push_back({"Brickworks", 0, 0, 2});
    fixture::make_data({{1, "Generated Set Ltd", 0, 0, 20, 0, 0}}, wip, names);
    db_close_all();
    expect_every_report_as_printed(0, 24, 18);
}

// Without pages there is no form feed at all: the lines are those of the
// printed report whose one page holds everything, less its closing feed.
TEST_F(ReportCommand, PageLinesZeroWritesNoPages) {
    fixture::make_data({{1, "x", 0, 9999, 20, 0, 0}},
                       {{"A1", 1, "20260101", 10, 20, 0, 5, 6, 0, 10, 1},
                        {"A2", 2, "20260102", 30, 40, 1, 7, 8, 1, 20, 2}},
                       {{"One", 1, 0, 0}});
    db_close_all();
    const ReportProgram& p = jobcost_report_program();
    for (int i = 0; i < p.count; ++i) {
        SCOPED_TRACE(p.reports[i].name);
        std::string printed = printer_bytes(p.reports[i].routine, 0, 9999, 99);
        ASSERT_EQ(printed.find('\f'), printed.size() - 1);
        printed.pop_back();
        const Outcome run =
            command({p.reports[i].name, "--page-lines", "0", "--encoding", "cp437"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, printed);
    }
}

// A pipe's whole output, read from a command line of the test's own.
std::string command_output(const std::string& line) {
    std::string out;
    FILE* p = popen(line.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// PRN naming a .pdf file from inside the program: the report's printer pages
// become the PDF's pages, on the paper PRN_PAPER names; each report
// replaces the file.
TEST_F(ReportCommand, PrnNamingAPdfFileWritesAPdf) {
    fixture::make_data({{1, "x", 0, 9999, 20, 0, 1}}, {}, {});
    std::vector<fixture::WipRow> wip;
    std::vector<std::string> refs;
    for (int i = 0; i < 60; ++i)
        refs.push_back("R" + std::to_string(100 + i));
    for (int i = 0; i < 60; ++i)
        wip.push_back({refs[i].c_str(), 1 + i / 20, "20260101", 1, 2, 0, 3, 4, 0, 10, 1});
    fixture::make_data({{1, "x", 0, 9999, 20, 0, 1}}, wip, {{"One", 1, 0, 0}});
    db_close_all();
    const std::string printed = printer_bytes(transactions_by_reference, 0, 9999, 20);
    const long pages = std::count(printed.begin(), printed.end(), '\f');
    ASSERT_GT(pages, 2);

    pdf_install_printer("jobcost");
    setenv("PRN", "report.pdf", 1);
    setenv("PRN_PAPER", "letter", 1);
    jobcost_open_files();
    plat_script_clear();
    plat_script_keys({'X'});
    transactions_by_reference(0);
    db_close_all();
    unsetenv("PRN");
    unsetenv("PRN_PAPER");
    plat_set_printer_pdf(nullptr);

    const std::string info = command_output("pdfinfo report.pdf");
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           WORK IN PROGRESS REFERENCE NO ORDER\n"),
              std::string::npos)
        << info;
    EXPECT_NE(command_output("pdffonts report.pdf").find("DejaVuSansMono"), std::string::npos);
    // Only the PDF is left: no temporary file beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("report.pdf", 0) == 0) ++files;
    EXPECT_EQ(files, 1);

    // A link that PRN names stays a link, and the file it names takes the
    // PDF.
    std::filesystem::create_symlink("real.pdf", "link.pdf");
    setenv("PRN", "link.pdf", 1);
    pdf_install_printer("jobcost");
    jobcost_open_files();
    plat_script_clear();
    plat_script_keys({'X'});
    transactions_by_reference(0);
    db_close_all();
    unsetenv("PRN");
    plat_set_printer_pdf(nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink("link.pdf"));
    const std::string linked = command_output("pdfinfo real.pdf");
    EXPECT_NE(linked.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos)
        << linked;
}

} // namespace

namespace {

bool append_to_string(void* context, const unsigned char* bytes, unsigned int n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

// Each line with its trailing blanks dropped.
std::string without_trailing_blanks(const std::string& text) {
    std::string out, line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + '\n';
        line.clear();
    }
    return out + line;
}

// A page whose text hardly compresses makes a stream larger than what the
// PDF library takes from the compressor at one call: the page comes out
// whole. Meanwhile zlib's streams outside a PDF are zlib's own, output
// taken in small pieces and all.
TEST(PdfStreams, APageThatHardlyCompressesComesOutWholeAndZlibStaysZlib) {
    std::mt19937 rng(27);
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string page;
    for (int l = 0; l < 300; ++l) {
        for (int c = 0; c < 110; ++c)
            page += letters[rng() % 62];
        page += "\r\n";
    }
    PdfSettings settings;
    settings.program = "jobcost";
    settings.output_name = "the test's string";
    std::string pdf, reason;
    PdfWriter* w = pdf_open(settings, {&pdf, append_to_string}, &reason);
    ASSERT_NE(w, nullptr) << reason;
    const std::string report = page + "\f" + page.substr(0, 112 * 5) + "\f";
    EXPECT_TRUE(pdf_write(w, report.data(), static_cast<int>(report.size())));
    ASSERT_TRUE(pdf_close(w, &reason)) << reason;
    {
        std::ofstream out("streams.pdf", std::ios::binary);
        out << pdf;
    }
    std::string expected = report;
    expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
    // pdftotext ends each page with a form feed, after its last line's end,
    // as the report does.
    EXPECT_EQ(without_trailing_blanks(command_output("pdftotext -layout streams.pdf -")), expected);

    // zlib outside a PDF: compressed with an output room of 7 bytes a call,
    // inflated back.
    std::string input;
    for (int i = 0; i < 100000; ++i)
        input += letters[rng() % 62];
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    std::string packed;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        unsigned char room[7];
        z.next_out = room;
        z.avail_out = sizeof room;
        status = deflate(&z, Z_FINISH);
        ASSERT_TRUE(status == Z_OK || status == Z_STREAM_END) << status;
        packed.append(reinterpret_cast<char*>(room), sizeof room - z.avail_out);
    }
    ASSERT_EQ(deflateEnd(&z), Z_OK);
    std::string back(input.size(), '\0');
    uLongf back_size = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size,
                         reinterpret_cast<const Bytef*>(packed.data()),
                         static_cast<uLong>(packed.size())),
              Z_OK);
    back.resize(back_size);
    EXPECT_EQ(back, input);
}

} // namespace
