// Ending the program.
//
// plat_exit() runs the routines registered with plat_at_exit (last
// registered first; the programs register closing all their tables), then
// restores the terminal and exits with the code. Every terminating signal
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, ...; see exit.cpp)
// ends the program the same way: the terminal is restored, the routines run
// (any key they wait for reads as Esc) and the process ends by the signal.
// A second signal while that runs ends it at once. A SIGPIPE from a write
// to a closed pipe does not end it: that write fails instead.
#pragma once

[[noreturn]] void plat_exit(int code);

// Registers a routine to run on plat_exit and on a terminating signal. Registering
// the same routine twice keeps one entry.
void plat_at_exit(void (*routine)());

// True once plat_exit or a terminating signal has begun ending the program.
bool plat_exiting();
