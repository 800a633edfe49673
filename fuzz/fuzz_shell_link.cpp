// Fuzz target of the shortcut reader: any bytes give a target path or none, never a read out of
// bounds, and the path is UTF-8 text.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "platform/shell_link.h"

using vornex::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input = vornex::fuzz::AsText(data, size);
  if (input.size() > vornex::kShellLinkReadLimit)
    input = input.substr(0, vornex::kShellLinkReadLimit);
  std::string path = vornex::ShellLinkLocalPath(input);
  bool utf8 = true;
  try {
    // The JSON writer refuses text that is not UTF-8.
    (void)nlohmann::json(path).dump();
  } catch (const nlohmann::json::exception&) {
    utf8 = false;
  }
  Require(utf8, "the target path is UTF-8 text");
  return 0;
}
