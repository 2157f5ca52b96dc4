// A progress line on standard error for dbutil's long work (a large import,
// export, check, reindex or pack): shown only when standard error is a
// terminal and the work has gone on for more than a second, redrawn at
// most ten times a second, and wiped when the command ends, so that what
// it prints after stays as it was.
#pragma once

// Starts timing a command ("import NAMES.DBF"), and has the engine report
// its own long work here.
void progress_start(const char* label);
// Shows how far the work named what has got; with counts false only the
// percentage is shown (for a total that is not in records). Safe to call
// from any thread.
void progress_show(const char* what, long long done, long long total, bool counts = true);
// Wipes the line, if one is shown, before other text goes to the terminal;
// the next progress_show draws it again.
void progress_wipe();
// Wipes the line and stops the engine's reports.
void progress_end();
