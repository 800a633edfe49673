// The terminal vornex talks to: whether standard input and error are terminals, the width of the
// error terminal, Ctrl-C during a scan, and the program's arguments and output as UTF-8. POSIX
// terminals and signals in console_posix.cpp, the Windows console in console_win32.cpp.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace vornex::cli {

// True when standard input (error) is a terminal; the error terminal's width in columns (80 when
// it cannot be told).
bool InputIsTerminal();
bool ErrorIsTerminal();
int TerminalWidth();

// Standard input (output) carries bytes as they stand from here on: Windows' C runtime would
// otherwise translate line ends.
void UseBinaryInput();
void UseBinaryOutput();

// For the program's run: the arguments as UTF-8 (Windows hands main the ANSI code page's form)
// and a terminal that shows UTF-8 text and the progress line's escape sequences. Restores the
// terminal's settings when it ends.
class ConsoleSession {
 public:
  ConsoleSession(int& argc, char**& argv);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
  unsigned previousCodePage_ = 0;
  unsigned long previousErrorMode_ = 0;
  bool restoreErrorMode_ = false;
};

// While it lives, the first Ctrl-C sets interrupted instead of ending the program; a second one
// ends the program at once. One at a time.
class InterruptCatcher {
 public:
  explicit InterruptCatcher(std::atomic<bool>& interrupted);
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  void (*previous_)(int) = nullptr;
};

}  // namespace vornex::cli
