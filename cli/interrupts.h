// Ctrl-C (SIGINT) and SIGTERM asking a long command to stop: caught once,
// then read by the command's view at each block.
#pragma once

namespace trimora::cli {

// From now on SIGINT and SIGTERM are noted instead of ending the program.
void CatchInterrupts();
// The signal that asked to stop, 0 while none came.
int Interrupted();

}  // namespace trimora::cli
