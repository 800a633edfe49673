/*
 * Windows side of the console interface, where a standard handle whose console mode can be read
 * counts as a terminal. ConsoleSession swaps main's arguments for UTF-8 copies of the wide command
 * line and switches the console to UTF-8 output and escape-sequence processing, restoring both
 * when it ends. InterruptCatcher registers a control handler that flags Ctrl-C or Ctrl-Break.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/os/wide.h"
#include "tools/vornex/console.h"

namespace vornex::cli {
namespace {

// Read on the console's own thread.
std::atomic<std::atomic<bool>*> gInterrupted{nullptr};

// Runs on a thread of its own that the console starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  // Every other control event is passed on to the next handler.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::atomic<bool>* interrupted = gInterrupted.load();
  // A second Ctrl-C goes to the default handler, which ends the program at once.
  if (interrupted == nullptr || interrupted->exchange(true)) return FALSE;
  return TRUE;
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE handle = GetStdHandle(which);
  // GetConsoleMode fails on a file or a pipe, so redirected streams are not terminals.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // This is the visible window's width, not the buffer's: Left 0 and Right 119 give 120.
    int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    int width = std::atoi(columns);
    if (width > 0) return width;
  }
  return 80;
}

void UseBinaryInput() { _setmode(_fileno(stdin), _O_BINARY); }

void UseBinaryOutput() {
  // Buffered text is flushed before the switch, so it goes out in the mode it was queued under.
  std::cout.flush();
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

ConsoleSession::ConsoleSession(int& argc, char**& argv) {
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments_.push_back(os::Narrow(wide[i]));
    LocalFree(wide);
    // argv_ points into the strings of arguments_, so the argv handed back stays valid only while
    // the session lives; the trailing null matches main's argv.
    for (auto& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    argc = count;
    argv = argv_.data();
  }
  if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
    // Saved only when changed; 0 tells the destructor to leave the code page alone.
    previousCodePage_ = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  // The progress line is redrawn with terminal escape sequences.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Fails when standard error is not a console, and in that case nothing is restored later.
  if (GetConsoleMode(error, &mode) &&
      SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    previousErrorMode_ = mode;
    restoreErrorMode_ = true;
  }
}

ConsoleSession::~ConsoleSession() {
  if (restoreErrorMode_) {
    SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), static_cast<DWORD>(previousErrorMode_));
  }
  if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

InterruptCatcher::InterruptCatcher(std::atomic<bool>& interrupted) {
  interrupted.store(false);
  gInterrupted = &interrupted;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptCatcher::~InterruptCatcher() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  gInterrupted = nullptr;
}

}  // namespace vornex::cli
