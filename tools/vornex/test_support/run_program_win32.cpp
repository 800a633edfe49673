/*
 * Starts a program with CreateProcessW the way the POSIX version does through the shell.
 * ShellWords splits the argument text as a shell would, and AppendQuoted writes each word back in
 * the form the child's C runtime splits again into the same word. Wide converts the UTF-8 words
 * for the wide API. The child gets NUL as standard input, a pipe as standard output and errorsFile
 * as standard error. Its output is read to the end and its exit code taken after the wait; then
 * the error file is read, and CR LF pairs in both texts become LF.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <array>
#include <vector>

#include "platform/os/host_io.h"
#include "tools/vornex/test_support/run_program.h"

namespace vornex::testing {
namespace {

// The words of a POSIX shell command line (the tests write their arguments that way).
std::vector<std::string> ShellWords(const std::string& line) {
  // Quotes glue onto the word around them, so a'b c'd is the one word "ab cd". inWord is set
  // before the quote is read, so '' yields an empty word; the tests use this to pass an empty
  // argument. Inside double quotes a backslash escapes only ", \, $ and `. An unclosed quote runs
  // to the end of the line.
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      for (++i; i < line.size() && line[i] != '\''; ++i) word += line[i];
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// One argument as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

std::wstring Wide(const std::string& utf8) {
  // The first call only measures. The string is then sized exactly and filled by the second call.
  int count =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
  return wide;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::string& arguments,
                         const std::filesystem::path& errorsFile) {
  ProgramResult r;
  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const auto& word : ShellWords(arguments)) {
    line += L' ';
    AppendQuoted(line, Wide(word));
  }

  // Inheritable handles, so that CreateProcessW, with inheritance turned on, passes them to the
  // child.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE errors = CreateFileW(errorsFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  if (input == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE ||
      !CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
    // On any failure r keeps code -1 and empty texts, and the handles opened so far are closed.
    return r;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The parent closes its copies of the child's handles once the child holds its own. If outWrite
  // stayed open here, ReadFile would never see the end of the pipe.
  CloseHandle(input);
  CloseHandle(errors);
  CloseHandle(outWrite);
  if (started) {
    std::array<char, 4096> buffer;
    DWORD n = 0;
    // Reading before waiting lets a child with more output than the pipe holds keep writing
    // instead of blocking forever. ReadFile fails or returns 0 bytes once the child has closed its
    // end.
    while (ReadFile(outRead, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) &&
           n > 0) {
      r.out.append(buffer.data(), n);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // code stays -1 when the program did not start or its exit code cannot be read.
    if (GetExitCodeProcess(process.hProcess, &code)) r.code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outRead);
  std::error_code ec;
  os::ReadHostFile(errorsFile, r.err, ec);
  // The C runtime writes text-mode line ends (CR LF); the tests compare the lines.
  for (std::string* text : {&r.out, &r.err}) {
    std::string lines;
    for (std::size_t i = 0; i < text->size(); ++i) {
      // A CR is dropped only when an LF follows it; a lone CR stays.
      if ((*text)[i] != '\r' || i + 1 >= text->size() || (*text)[i + 1] != '\n')
        lines += (*text)[i];
    }
    *text = std::move(lines);
  }
  return r;
}

}  // namespace vornex::testing
