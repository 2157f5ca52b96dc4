// Internal: handle 4's print jobs (printer.cpp), reached through plat_write
// and plat_close_handle (handles.h).
#pragma once

// Writes n bytes of the current print job, opening its destination on the
// first byte; returns n, or -1 once the job has failed.
int printer_write(const char* bytes, int n);

// Ends the current print job: writes what is left, closes the destination
// and, for a command, waits for it to finish. Nothing when no job is open.
void printer_close();
