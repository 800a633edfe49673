// Removal of whole lines from a text file of the machine (ini files, hosts, wininit.ini): the
// line-level repair that custom removals and the polymorphic-scan repairs share.
#pragma once

#include <string_view>

namespace vornex::modCleanerHelper {

// Rewrites the file with every line that contains text (compared ignoring case) taken out; the
// kept lines are trimmed, lines of one character or less go, and each kept line ends in CR LF.
// A read-only file is written all the same and keeps its attributes. The file is replaced in one
// step, so that a failure leaves the old content. A missing file, or an empty text (which every
// line contains), leaves the file alone. Errors are
// logged under module "modCleanerHelper".
void RemoveFullLineFromFile(std::string_view path, std::string_view text);

// RemoveFullLineFromFile on the system folder's "drivers\etc\hosts" (logged in cleaner.log),
// the Windows folder's "system.ini" and "win.ini"; a missing file is skipped.
void RemoveHostFileLine(std::string_view text);
void RemoveSystemIniLine(std::string_view text);
void RemoveWinIniLine(std::string_view text);

}  // namespace vornex::modCleanerHelper
