// PathMatchSpec: tests a file name against a Windows path-pattern list ("*.exe;*.DLL"), the way
// the known-files search filters names.
#pragma once

#include <string_view>

namespace vornex {

// True when name matches one of the ";"-separated wildcard patterns of patterns (leading spaces of
// a pattern ignored; "*" any run, "?" any one character, letters without regard to case; "*.*"
// matches every name, with or without an extension).
bool PathMatchSpec(std::string_view name, std::string_view patterns);

}  // namespace vornex
