/*
 * Runs the command through popen's shell: the program and arguments as written, with standard
 * input from /dev/null and standard error redirected into errorsFile, written in single quotes.
 * Standard output is read to its end before pclose waits. code is the exit status only for a
 * normal exit, and -1 when popen fails or a signal ended the program.
 */
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "platform/os/host_io.h"
#include "tools/vornex/test_support/run_program.h"

namespace vornex::testing {

ProgramResult RunProgram(const std::string& program, const std::string& arguments,
                         const std::filesystem::path& errorsFile) {
  std::string command = program + " " + arguments + " </dev/null 2>'" + errorsFile.string() + "'";
  ProgramResult r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    r.out.append(buffer.data(), n);
  }
  int status = ::pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::error_code ec;
  os::ReadHostFile(errorsFile, r.err, ec);
  return r;
}

}  // namespace vornex::testing
