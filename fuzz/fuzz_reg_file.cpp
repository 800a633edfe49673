// Fuzz target of the .reg reader and of registry import: any bytes are either refused with a
// "line N: reason" error that leaves the registry as it was, or merged into it; a merged
// registry exports to .reg text that imports into an empty registry as the same registry.
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/emulated/reg_file.h"
#include "platform/emulated/registry.h"

namespace {

using vornex::fuzz::Require;

// A registry that already holds keys in all three stored hives and in both halves of the
// merged classes view, so that imports also replace and delete.
constexpr std::string_view kBase =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\r\n"
    "@=\"txtfile\"\r\n"
    "\"Content Type\"=\"text/plain\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
    "\"evil\"=\"C:\\\\WINDOWS\\\\evil.exe\"\r\n"
    "\"n\"=dword:00000001\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Classes\\.txt]\r\n"
    "\"PerceivedType\"=hex(2):74,00,65,00,78,00,74,00,00,00\r\n"
    "\r\n"
    "[HKEY_USERS\\.DEFAULT\\Software]\r\n"
    "\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n";

bool StartsWithLine(const std::string& error) {
  if (!error.starts_with("line ") || error.size() < 6) return false;
  std::size_t i = 5;
  while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i;
  return i > 5 && error.compare(i, 2, ": ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input = vornex::fuzz::AsText(data, size);

  std::vector<vornex::emulated::RegFileSection> sections;
  std::string parseError;
  bool parsed = vornex::emulated::ParseRegFile(input, sections, parseError);
  Require(parsed || StartsWithLine(parseError), "a parse error names its line");

  vornex::emulated::EmulatedRegistry registry;
  std::string error;
  Require(registry.Import(kBase, error), "the base registry imports");
  static const std::string before = registry.ExportAll();
  if (!registry.Import(input, error)) {
    Require(StartsWithLine(error), "an import error names its line");
    Require(registry.ExportAll() == before, "a refused import changes nothing");
    return 0;
  }
  Require(parsed, "what imports also parses");

  std::string exported = registry.ExportAll();
  vornex::emulated::EmulatedRegistry copy;
  Require(copy.Import(exported, error), "an exported registry imports");
  Require(copy.ExportAll() == exported, "an exported registry imports as the same registry");
  return 0;
}
