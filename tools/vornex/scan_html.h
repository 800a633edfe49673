// The scan results as a readable HTML page: the machine and the scan's summary, then each threat
// with its level, category, description and advice, and the locations where it was found.
#pragma once

#include <string>

namespace vornex {
class Scan;
}

namespace vornex::cli {

// What heads the report besides the scan itself.
struct ReportHeading {
  std::string machine;             // the machine image
  std::string system;              // its Windows version and user
  std::string definitionsVersion;  // "" when the definitions carry none
  bool definitionsLoaded = true;
};

// One self-contained UTF-8 HTML document: the heading, the threats most severe first, and the
// next step to take. Every text from the machine or the definitions is escaped.
std::string ScanResultsHtml(vornex::Scan& scan, const ReportHeading& heading);

}  // namespace vornex::cli
