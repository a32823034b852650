// Driver of the reactor program.
#pragma once

#include <string>

// Exit status of a run that did not reach its end time with all its
// records in oska.plt (the integration stopped abnormally, or the plot file
// could not be written), and of one that asked for a steady state and found
// none. Input errors end the run with status 1, a run that reaches its end
// time with 0.
inline constexpr int OSKA_RUN_FAILED = 2;

// Exit status of a command line the program refuses (it takes no arguments).
inline constexpr int OSKA_USAGE_ERROR = 2;

// The usage text of --help: what the program reads and writes, its exit
// statuses and where the manual is.
std::string OSKA_usage();
// Answers the command line before any file is read or written: without
// arguments it returns and the run goes on; "--help" or "-h" print the usage
// and "--version" the version on standard output and end with status 0;
// anything else is refused with the usage on standard error, status
// OSKA_USAGE_ERROR.
void OSKA_command_line(int argc, const char* const* argv);

// Start-up up to the closed input: input library, chemistry, banner, state
// and the <OSKA> section of "oska.inp".
void EVA_setup();

// Everything after the start-up: initial state, integrator, output, the
// time loop and the orderly end (status 0, or OSKA_RUN_FAILED after an
// abnormal stop or a failed write of the plot file).
[[noreturn]] void EVA_run();

// Runs the whole simulation and ends the process (status 0 after an orderly
// end, OSKA_RUN_FAILED after an abnormal stop or a failed write of the plot
// file; input errors end it earlier with status 1).
[[noreturn]] void OSKA_main();

// Closes what a run may leave open (the plot file) and resets the tables of
// every library, so that a further OSKA_main in this process starts as a
// fresh process would. For drivers that run the program many times in one
// process, with INP_set_stop_handler catching its end.
void OSKA_reset();
