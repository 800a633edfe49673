/*
 * POSIX side of the console interface. isatty on descriptors 0 and 2 answers the terminal checks,
 * and the width comes from the error terminal's window size, then COLUMNS, then 80.
 * InterruptCatcher swaps in a SIGINT handler that flags the interrupt. Binary mode and argument
 * conversion have nothing to do here.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "tools/vornex/console.h"

namespace vornex::cli {
namespace {

// Set only while an InterruptCatcher lives; the handler reads it.
std::atomic<bool>* gInterrupted = nullptr;

void OnInterrupt(int) {
  if (gInterrupted) gInterrupted->store(true);
  // A second Ctrl-C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

bool InputIsTerminal() { return ::isatty(0) == 1; }

bool ErrorIsTerminal() { return ::isatty(2) == 1; }

int TerminalWidth() {
  winsize size{};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    int width = std::atoi(columns);
    if (width > 0) return width;
  }
  return 80;
}

// POSIX streams never translate.
void UseBinaryInput() {}

void UseBinaryOutput() {}

// Arguments and terminals are UTF-8 already.
ConsoleSession::ConsoleSession(int&, char**&) {}

ConsoleSession::~ConsoleSession() = default;

InterruptCatcher::InterruptCatcher(std::atomic<bool>& interrupted) {
  interrupted.store(false);
  gInterrupted = &interrupted;
  // The replaced handler is kept so that the destructor restores it.
  previous_ = std::signal(SIGINT, OnInterrupt);
}

InterruptCatcher::~InterruptCatcher() {
  std::signal(SIGINT, previous_);
  gInterrupted = nullptr;
}

}  // namespace vornex::cli
