// Process-wide basics of the input library: the clean-exit chain.
//
// Every table that a library creates registers its release here; every
// orderly or fatal end of the run goes through INP_stop, which runs the
// releases, most recently registered first, and ends the process.
#pragma once

using INP_cleanup = void (*)();

// Appends a clean-up operation to the chain unless it is already in it.
void INP_at_exit(INP_cleanup cleanup);

// Runs every registered clean-up, most recent first, removing each from the
// chain as it goes, then ends the process with `status`.
[[noreturn]] void INP_stop(int status);
