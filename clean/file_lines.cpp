/*
 * Rewrites text files of the machine with whole lines taken out. RemoveFullLineFromFile reads the
 * file, keeps each trimmed line longer than one character that does not contain the text (ignoring
 * case), and writes the result in one step, clearing a read-only attribute for the write and
 * putting it back afterwards. The hosts, system.ini and win.ini wrappers build their path through
 * RemoveLineFromFileIn from the system or Windows folder, and each runs inside Trap under kModule.
 */
#include "clean/file_lines.h"

#include <string>

#include "base/error.h"
#include "base/text.h"
#include "clean/cleaner_log.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/os/platform.h"

namespace vornex::modCleanerHelper {
namespace {

constexpr std::string_view kModule = "modCleanerHelper";
constexpr std::string_view kLineBreak = "\r\n";
// Lines this long or shorter are dropped as empty.
constexpr std::size_t kMaxDroppedLineLength = 1;

// Appended to the folder with no separator added, so the folder string must end in its own
// backslash for the path to resolve.
constexpr std::string_view kHostsFile = "drivers\\etc\\hosts";
constexpr std::string_view kSystemIniFile = "system.ini";
constexpr std::string_view kWinIniFile = "win.ini";
constexpr std::string_view kHostsLogLine = "Restore host file host ";

// Takes the lines out of folder + name when the folder is known and the file exists.
void RemoveLineFromFileIn(const std::string& folder, std::string_view name, std::string_view text) {
  // Without this check an unknown folder would leave the bare relative name as the path.
  if (folder.empty()) return;
  std::string path = folder + std::string(name);
  if (modKVFileExplorer::FileExists(path)) RemoveFullLineFromFile(path, text);
}

}  // namespace

void RemoveFullLineFromFile(std::string_view path, std::string_view text) {
  Trap(kModule, "RemoveFullLineFromFile", [&] {
    // Every line contains the empty text: taking it out would empty the file.
    if (text.empty() || !modKVFileExplorer::FileExists(path)) return;
    std::string kept;
    for (const std::string& line : Split(modKVFileExplorer::TextFileRead(path, true), kLineBreak)) {
      std::string trimmed = Trim(line);
      // Blank lines (size 0) and single characters such as "x" (size 1) are dropped along with
      // every matching line.
      if (trimmed.size() <= kMaxDroppedLineLength || Contains(trimmed, text, Compare::Text)) {
        continue;
      }
      kept += trimmed;
      kept += kLineBreak;
    }
    os::FileSystem& files = os::CurrentPlatform().Files();
    uint32_t attributes = 0;
    // A failing GetAttributes counts as not read-only, so the attributes are left untouched.
    bool readOnly = files.GetAttributes(path, attributes) == os::kErrorSuccess &&
                    (attributes & os::kAttrReadOnly) != 0;
    if (readOnly) files.SetAttributes(path, attributes & ~os::kAttrReadOnly);
    uint32_t written = files.WriteFileAtomic(path, kept);
    // The attributes are put back before the write result is checked, so a failed write still
    // restores the read-only flag.
    if (readOnly) files.SetAttributes(path, attributes);
    if (written != os::kErrorSuccess) {
      // Thrown inside Trap, which handles it under kModule.
      throw EngineError(kErrFileIo, "Cannot write " + std::string(path));
    }
  });
}

void RemoveHostFileLine(std::string_view text) {
  Trap(kModule, "RemoveHostFileLine", [&] {
    // Logged before the folder and file checks, so the line appears even when no hosts file
    // exists.
    CleanerLog(std::string(kHostsLogLine) + std::string(text));
    RemoveLineFromFileIn(modFolderPaths::GetPathSystem(), kHostsFile, text);
  });
}

void RemoveSystemIniLine(std::string_view text) {
  Trap(kModule, "RemoveSystemIniLine",
       [&] { RemoveLineFromFileIn(modFolderPaths::GetPathWindows(), kSystemIniFile, text); });
}

void RemoveWinIniLine(std::string_view text) {
  Trap(kModule, "RemoveWinIniLine",
       [&] { RemoveLineFromFileIn(modFolderPaths::GetPathWindows(), kWinIniFile, text); });
}

}  // namespace vornex::modCleanerHelper
