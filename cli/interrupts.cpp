#include "cli/interrupts.h"

#include <csignal>

namespace trimora::cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int signal) { gInterrupted = signal; }

}  // namespace

void CatchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int Interrupted() { return gInterrupted; }

}  // namespace trimora::cli
