// The scan results as a readable HTML page: the scan's summary, then each threat with its level,
// category, description and advice, and the locations where it was found.
#pragma once

#include <string>

namespace vornex {
class Scan;
}

namespace vornex::cli {

// One self-contained UTF-8 HTML document; every text from the machine or the definitions is
// escaped.
std::string ScanResultsHtml(vornex::Scan& scan);

}  // namespace vornex::cli
