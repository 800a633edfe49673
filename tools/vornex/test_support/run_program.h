// For the command-line tests: runs a built program as a user's shell would, with its standard
// output and error caught. POSIX popen in run_program_posix.cpp, CreateProcessW on Windows.
#pragma once

#include <filesystem>
#include <string>

namespace vornex::testing {

struct ProgramResult {
  // The exit status; -1 when the program could not be started or did not end normally.
  int code = -1;
  std::string out;
  std::string err;
};

// Runs program with arguments written as a POSIX shell reads them (words apart by blanks, '...'
// and "..." quoting, backslash escapes; no redirections) and standard input empty. Standard
// error goes through errorsFile, which the caller owns.
ProgramResult RunProgram(const std::string& program, const std::string& arguments,
                         const std::filesystem::path& errorsFile);

}  // namespace vornex::testing
