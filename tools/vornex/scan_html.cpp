/*
 * Renders one finished scan as a standalone HTML page. ScanResultsHtml writes a heading table from
 * the ReportHeading and the scan's counts, then a block for each detected threat with its catalog
 * details and every location, then a closing paragraph that names the next step. Row and Location
 * append table rows to the same growing string. Every value taken from the scan, the catalog or
 * the heading passes through Esc, while labels and markup are fixed literals. Paragraph keeps the
 * lines of multi-line catalog texts as <br> breaks.
 */
#include "tools/vornex/scan_html.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "catalog/threat_lite.h"
#include "platform/registry.h"
#include "scan/detected_threat.h"
#include "scan/scan.h"

namespace vornex::cli {
namespace {

// The inline style keeps the page to one file. The level classes match the class "levelN" set on
// each Severity cell: levels 1 and 2 share one color, 3 has its own, and 4 and 5 share a third. A
// level with no rule, such as 0, keeps the default text color.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:2em;color:#222}"
    "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left;vertical-align:top}"
    ".threat{border:1px solid #ccc;border-radius:6px;padding:0.5em 1em;margin:1em 0}"
    ".level1,.level2{color:#a00}.level3{color:#b60}.level4,.level5{color:#060}"
    ".verdict,.next{font-size:1.1em}"
    "code{word-break:break-all}";

std::string Esc(std::string_view text) { return EscapeXml(text); }

// Texts that carry CR LF between their parts keep their lines.
std::string Paragraph(std::string_view text) {
  // Escaping comes first, so the <br> tags added afterwards are not escaped themselves. Every CR
  // is dropped, so "a\r\nb" becomes "a<br>b".
  std::string out = Esc(text);
  std::string html;
  for (char c : out) {
    if (c == '\r') continue;
    if (c == '\n') {
      html += "<br>";
    } else {
      html += c;
    }
  }
  return html;
}

// Only value is escaped. label is written as it stands, so callers must pass fixed text with no
// markup there.
void Row(std::string& html, std::string_view label, std::string_view value) {
  html.append("<tr><th>").append(label).append("</th><td>").append(Esc(value)).append("</td></tr>");
}

// The location goes in a <code> cell, which the style lets break anywhere, so long paths wrap.
void Location(std::string& html, std::string_view kind, std::string_view where) {
  html.append("<tr><td>")
      .append(kind)
      .append("</td><td><code>")
      .append(Esc(where))
      .append("</code></td></tr>");
}

}  // namespace

std::string ScanResultsHtml(vornex::Scan& scan, const ReportHeading& heading) {
  // count is the number of detections the scan holds, taken before sorting. It decides both the
  // "no threats" verdict and the next step.
  const auto& detections = scan.DetectedThreats();
  const int32_t count = detections->Count();
  std::string html;
  html.reserve(16 * 1024);
  html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  html += "<title>Vornex scan report: " + Esc(heading.machine) + "</title><style>";
  html += kStyle;
  html += "</style></head><body>\n<h1>Vornex scan report</h1>\n<table>";
  Row(html, "Machine", heading.machine);
  if (!heading.system.empty()) Row(html, "System", heading.system);
  Row(html, "Scanned on", scan.StartDate().ToString());
  // Three cases: no definitions at all, definitions without a version, or definitions with their
  // version.
  Row(html, "Definitions",
      !heading.definitionsLoaded           ? "none loaded: this scan could not find anything"
      : heading.definitionsVersion.empty() ? "loaded (no version given)"
                                           : "version " + heading.definitionsVersion);
  Row(html, "Scan", scan.ScanID());
  if (!scan.TotalScanTime().empty()) Row(html, "Duration", scan.TotalScanTime());
  if (!scan.AbortReason().empty()) Row(html, "Stopped", scan.AbortReason());
  Row(html, "Scanned",
      std::to_string(scan.ScannedProcessCount()) + " processes, " +
          std::to_string(scan.ScannedFileCount()) + " files, " +
          std::to_string(scan.ScannedRegistryCount()) + " registry entries, " +
          std::to_string(scan.ScannedCookieCount()) + " cookies");
  Row(html, "Threats found", std::to_string(count));
  html += "</table>\n";
  if (count == 0) {
    html += "<p class=\"verdict\">No threats were found.</p>\n";
  }

  // Most severe first (level 1 is the worst); threats the catalog does not know come last; equal
  // levels keep the order they were found in.
  std::vector<const DetectedThreat*> sorted;
  for (const auto& detection : *detections) sorted.push_back(detection.get());
  // A threat's level is its rank. A detection with no catalog record, or with a level of 0 or
  // below, ranks after every real level. Example: levels 3, none, 1 sort to 1, 3, none.
  auto rank = [](const DetectedThreat* d) {
    const int32_t level = d->Threat() ? d->Threat()->GetThreatLevel() : 0;
    return level > 0 ? level : std::numeric_limits<int32_t>::max();
  };
  std::stable_sort(
      sorted.begin(), sorted.end(),
      [&](const DetectedThreat* a, const DetectedThreat* b) { return rank(a) < rank(b); });

  for (const DetectedThreat* detection : sorted) {
    const auto& threat = detection->Threat();
    // Uses the catalog name when there is one and "Threat 42" for threat 42 otherwise, so the
    // heading is never empty.
    const std::string name = threat && !threat->ThreatName().empty()
                                 ? threat->ThreatName()
                                 : "Threat " + std::to_string(detection->ThreatID());
    const int32_t level = threat ? threat->GetThreatLevel() : 0;
    html += "<div class=\"threat\"><h2>" + Esc(name) + "</h2>\n<table>";
    Row(html, "Threat ID", std::to_string(detection->ThreatID()));
    if (threat) {
      const std::string levelName = threat->GetThreatLevelDisplayName();
      // An empty level name shows as "Unknown". The class takes the level number, so a level of 5
      // gets class "level5".
      html += "<tr><th>Severity</th><td class=\"level" + std::to_string(level) + "\">" +
              Esc(levelName.empty() ? "Unknown" : levelName) + "</td></tr>";
      Row(html, "Category", threat->Category());
      html += "<tr><th>Description</th><td>" + Paragraph(threat->GetDescriptionDisplay()) +
              "</td></tr>";
      html += "<tr><th>Advice</th><td>" + Paragraph(threat->GetAdviseDisplay()) + "</td></tr>";
    } else {
      // A detection whose threat is not in the catalog gets only its ID and this row: no category,
      // description or advice.
      Row(html, "Severity", "Unknown (not in the threat catalog)");
    }
    html += "</table>\n<h3>Found at</h3>\n<table>";
    // Locations are listed by kind: files first, then folders, registry, cookies and custom ones,
    // each kind in the detection's own order.
    for (const auto& file : *detection->ThreatLocationFiles()) {
      Location(html, "file", file->DetectedFilePath());
    }
    for (const auto& folder : *detection->ThreatLocationFolders()) {
      Location(html, "folder", folder->DetectedFolderPath());
    }
    for (const auto& key : *detection->ThreatLocationRegKeys()) {
      // A registry location reads as the hive name, a backslash and the key, with the value name
      // in brackets when there is one, e.g. "HKEY_CURRENT_USER\Software\X [Name]".
      std::string where =
          modHelper::GetRegistryHiveNameFromHive(key->RegHive()) + "\\" + key->Regkey();
      if (!key->RegValueName().empty()) where += " [" + key->RegValueName() + "]";
      Location(html, "registry", where);
    }
    for (const auto& cookie : *detection->ThreatLocationCookies()) {
      Location(html, "cookie", cookie->Cookie() + " (" + cookie->DetectedFilePath() + ")");
    }
    for (const auto& custom : *detection->ThreatLocationCustoms()) {
      Location(html, "custom", custom->DisplayData());
    }
    html += "</table></div>\n";
  }

  html += "<h2>Next step</h2>\n<p class=\"next\">";
  // Found threats come first and point at clean. Otherwise an aborted scan asks for a rerun and
  // missing definitions ask for definitions. Only a complete scan with definitions says there is
  // nothing to do.
  if (count > 0) {
    html +=
        "Run <code>vornex clean</code> to move these threats into the quarantine "
        "(<code>vornex quarantine restore QID</code> puts one back).";
  } else if (!scan.AbortReason().empty()) {
    html += "The scan was stopped before its end: run it again to check the whole machine.";
  } else if (!heading.definitionsLoaded) {
    html += "Install threat definitions, then scan again.";
  } else {
    html += "Nothing to do.";
  }
  // A scan that found threats and was also stopped gets both pieces of advice: clean first, then
  // scan again.
  if (count > 0 && !scan.AbortReason().empty()) {
    html += " The scan was stopped before its end: scan again afterwards.";
  }
  html += "</p>\n</body></html>\n";
  return html;
}

}  // namespace vornex::cli
