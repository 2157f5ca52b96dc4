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
//      in the current directory. The destination is opened on the first
//      write and closed by plat_close_handle(4) (the toolkit does so when a
//      window routed to the printer is closed), so each report becomes one
//      print job. A destination that cannot be opened is reported through
//      the hook of plat_set_open_error_hook once per attempt, and the bytes
//      are dropped.
#pragma once

#include <string>

// Writes n bytes to a handle; returns n, or -1 for an unknown handle or a
// failed write.
int plat_write(int handle, const char* bytes, int n);

// Flushes a handle; for the printer closes its destination (reopened by the
// next write).
void plat_close_handle(int handle);

// Called with the destination's name when the printer cannot be opened.
void plat_set_open_error_hook(void (*hook)(const char* name));

// For tests: while capture is on, what handles 0, 1 and 4 receive is kept in
// memory instead of being written; plat_take_output returns it and empties it.
void plat_capture_output(bool on);
std::string plat_take_output(int handle);

// For tests: makes handle 1 behave as a teletype on the (headless) screen as
// it does when standard output is the terminal. Capture takes precedence.
void plat_stdout_teletype(bool on);
