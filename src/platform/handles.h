// The DOS file handles that reports and messages are written to.
//
//   0  standard error (2 too, its usual DOS number).
//   1  standard output. When it is the terminal, its bytes appear on the
//      screen as DOS console output did: a teletype at the cursor (CR, LF,
//      BS, tab to the next multiple of 8, scrolling the whole screen, BEL
//      sounds the bell; a form feed is dropped). When it is redirected to a
//      file or a pipe the bytes go there unchanged.
//   4  the printer: the environment variable PRN names a file to append to,
//      or "|command" to pipe into; unset, the bytes are appended to PRN.TXT
//      in the current directory. PRN_ENCODING says how the CP437 bytes are
//      printed: cp437 (the default, what a DOS printer takes) or utf-8 (each
//      byte as its Unicode character, CR, LF and form feed kept). A print
//      job runs from the first byte written to plat_close_handle(4) (the
//      toolkit closes the handle when a window routed to the printer is
//      closed), so each report is one job. Every write, the close and a
//      command's exit status are checked; the first failure of a job is told
//      through the report hook of plat_set_printer_hooks with the
//      destination and the reason, and the rest of the job is dropped.
//      While the program waits for a slow command the wait hook is told.
//      printer.cpp says how a command is run. A PRN file whose name ends in
//      ".pdf" is written as a PDF by the opener that plat_set_printer_pdf
//      installs (each job replaces the file), and while a sink is set
//      (plat_set_printer_sink) every job goes to it instead of PRN.
#pragma once

#include <string>

// Writes n bytes to a handle; returns n, or -1 for an unknown handle or a
// failed write.
int plat_write(int handle, const char* bytes, int n);

// Flushes a handle; for the printer closes its destination (reopened by the
// next write).
void plat_close_handle(int handle);

// True once a write to standard output (handle 1, redirected) has failed,
// as it does when the reading end of a pipe has gone (`jobcost | head`):
// later writes are dropped, and a report stops quietly. Closing the handle
// clears it.
bool plat_output_broken(int handle);

struct PrinterHooks {
    // A print job failed: error 120 when the destination could not be opened
    // or the command could not be run, 160 when the output did not reach it.
    // The destination is as PRN gives it, the reason one line (the system's
    // message, the command's first line of error output or its exit
    // status); both are CP437 text.
    void (*report)(int error, const char* destination, const char* reason) = nullptr;
    // The program is waiting for the printer command: called with state 1
    // once the wait has lasted a moment (half a second), then with 0 about
    // every 20 ms while it goes on, when returning true gives the wait up
    // (the command is ended, and nothing is reported); finally with -1 when
    // the wait is over, if 1 was sent.
    bool (*waiting)(const char* destination, int state) = nullptr;
};
void plat_set_printer_hooks(const PrinterHooks& hooks);

// Where a print job's CP437 bytes go in place of a file or a command: a
// writer of the application (the PDF, the command-line report's output).
struct PrinterSink {
    void* context = nullptr;
    // Takes n bytes; false once the output has failed.
    bool (*write)(void* context, const char* bytes, int n) = nullptr;
    // Ends the job and frees the sink; false, with one line saying why in
    // *reason, when the output failed (then or before). Called once, whether
    // or not a write failed.
    bool (*close)(void* context, std::string* reason) = nullptr;
    // One line saying why a write failed.
    const char* (*reason)(void* context) = nullptr;
};

// While set, each print job goes to *sink (copied); null: PRN again.
void plat_set_printer_sink(const PrinterSink* sink);

// Makes the sink of a job whose PRN names a file ending in ".pdf" (any
// case): true with *sink filled, or false with the reason.
using PrinterPdfOpener = bool (*)(const char* path, PrinterSink* sink, std::string* reason);
void plat_set_printer_pdf(PrinterPdfOpener opener);

// PRN_ENCODING as a print job reads it: true for utf-8, false for cp437
// (the default; an unknown value is told once a run and taken as cp437).
bool plat_printer_utf8();

// For tests: how long a wait lasts before the wait hook hears of it, in
// milliseconds (500 by default); and forgetting that an unknown PRN_ENCODING
// has been told (it is told once a run).
void plat_printer_wait_delay(int ms);
void plat_printer_forget_encoding_note();

// For tests: while capture is on, what handles 0, 1 and 4 receive is kept in
// memory instead of being written; plat_take_output returns it and empties it.
void plat_capture_output(bool on);
std::string plat_take_output(int handle);

// For tests: makes handle 1 behave as a teletype on the (headless) screen as
// it does when standard output is the terminal. Capture takes precedence.
void plat_stdout_teletype(bool on);
