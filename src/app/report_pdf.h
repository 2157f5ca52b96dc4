// A report's text as a PDF, through cairo's PDF surface.
//
// The writer takes the report's CP437 byte stream as the printer gets it
// (CR LF between lines, a form feed between pages) and draws it in DejaVu
// Sans Mono, embedded in the file: one PDF page for each printer page, or,
// for a report without pages, as many lines as fit. The type size is chosen
// once, from the first page: the widest line (or the report's known width,
// if wider) must fit across and the page's lines down, in portrait or, where
// that gives a larger size, landscape. A later page that holds more lines or
// wider ones than that is drawn a little smaller so nothing is cut off.
// Each page is drawn and handed to cairo as soon as it is complete, so memory
// stays flat however long the report. The document's metadata carries the
// report's title (its first line after the three header lines), the program
// and the date.
//
// A report with a chart (the budget report) hands its bars over while it
// runs (pdf_chart_bar); they are drawn on pages of their own after the text.
//
// Order of calls: pdf_open, then pdf_write as the bytes come, then pdf_close
// once; pdf_close frees the writer whether or not it succeeded.
#pragma once

#include <string>

enum class PdfPaper { a4, letter };

struct PdfSettings {
    PdfPaper paper = PdfPaper::a4;
    bool paged = true;       // pages end at form feeds; false: cut as they fill
    int columns = 0;         // the report's widest line, when known
    std::string program;     // "jobcost"
    std::string output_name; // for messages: the file, or "standard output"
};

struct PdfWriter;

// Where the PDF's bytes go: `write` returns false when they could not be
// written (a full disk), with errno set.
struct PdfOutput {
    void* context = nullptr;
    bool (*write)(void* context, const unsigned char* bytes, unsigned int n) = nullptr;
};

// A writer, or null with the reason.
PdfWriter* pdf_open(const PdfSettings& settings, const PdfOutput& output, std::string* reason);

// Takes n bytes of the report; false once the output has failed.
bool pdf_write(PdfWriter* w, const char* bytes, int n);

// Draws what is left and the chart, finishes the document and frees the
// writer; false with the reason when the PDF could not be made whole.
bool pdf_close(PdfWriter* w, std::string* reason);

// The reason the last pdf_write failed.
const char* pdf_reason(PdfWriter* w);

// One bar pair of a report's chart: the label (CP437), the estimate and the
// actual amount, and whether it is marked as over. Kept only while a PDF
// is being written (and for the PDF being written).
void pdf_chart_bar(const std::string& label, double estimate, double actual, bool over);
// The chart's title and its two series' names.
void pdf_chart_titles(const std::string& title, const std::string& estimate_name,
                      const std::string& actual_name);
// Whether a PDF is being written now (a report skips collecting bars
// otherwise).
bool pdf_chart_wanted();

// "a4" or "letter" (any case); false for anything else.
bool pdf_paper_named(const std::string& name, PdfPaper* paper);

// The opener of a PRN that names a .pdf file (plat_set_printer_pdf): the
// file is written beside its place under a temporary name and takes its
// place when the job ends whole, so a failed job leaves the old one. The
// paper comes from PRN_PAPER (a4 by default). `program` is kept.
void pdf_install_printer(const char* program);
