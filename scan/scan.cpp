/*
 * Detection modules call the Add operations. These skip ignored threat IDs and, except for
 * cookies, any location the threat already holds. Otherwise they file the threat through
 * FileDetection on its first hit, append the location and report it through EventThreatDetected,
 * which raises the callback event and bumps the detected counter of its scan type.
 * EventStartingLocation counts scanned items and lets the callback request an abort through the
 * engine's shared abort flag. GetScanResultsXML walks the detections in filing order and passes
 * every text through EscapeXml. Most operations run their body inside Trap with module "Scan" and
 * their own name.
 */
#include "scan/scan.h"

#include <limits>

#include "base/error.h"
#include "base/text.h"
#include "catalog/threat_lite.h"
#include "catalog/threat_summary.h"
#include "engine/state.h"
#include "history/ignored_threats.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/helper.h"
#include "platform/process_files.h"
#include "platform/registry.h"
#include "scan/scanner_callback.h"

namespace vornex {
namespace {

// Module name passed to each Trap call in this file.
constexpr std::string_view kModule = "Scan";

// The event text of a custom location.
constexpr std::string_view kCustomDetectedText = "Threat detected";

// Line ending added by AppendLine; the final closing tag of the report is written without it.
constexpr std::string_view kCrLf = "\r\n";

// Counters are signed 32-bit: passing the maximum is an overflow error, as the automation
// integer arithmetic raises it.
void Increment(int32_t& counter) {
  // Checked before incrementing because overflowing a signed ++ would be undefined. A counter at
  // 2147483647 throws kErrOverflow and keeps its value.
  if (counter == std::numeric_limits<int32_t>::max()) {
    throw EngineError(kErrOverflow, "Overflow");
  }
  ++counter;
}

// A path with a short-name part is filed in its long form; unconvertible paths stay as given.
std::string LongFormOf(std::string_view path) {
  // Only a path containing '~' can hold a short-name part, so every other path skips the
  // filesystem lookup and is returned as given.
  if (path.find('~') == std::string_view::npos) return std::string(path);
  return modKVFileExplorer::GetLongFileName(path);
}

// A location list may hold what the caller put there; an empty slot is an error, as reading a
// property of nothing is.
template <class T>
const T& Deref(const std::shared_ptr<T>& object) {
  // A null slot is turned into kErrNoObject, so the report ends inside its trap instead of
  // dereferencing null.
  if (!object) throw EngineError(kErrNoObject, "Object variable not set");
  return *object;
}

// U+FFFD as three UTF-8 bytes, written once for each rejected byte.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the UTF-8 character at text[i] when XML 1.0 allows it (tab, line feed,
// carriage return, U+0020 upwards without surrogates, U+FFFE and U+FFFF); 0 otherwise.
std::size_t XmlCharLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // ASCII bytes from 0x20 upward are accepted, plus tab, LF and CR; every other control byte
  // returns 0.
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  std::size_t length = 0;
  char32_t code = 0;
  // The lead byte fixes the sequence length and its payload bits. Bytes 0x80-0xC1 (continuation
  // bytes and overlong two-byte leads) and 0xF5-0xFF start nothing valid.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected rather than read past the end.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    // Each following byte must have the form 10xxxxxx, and its six low bits are shifted into code.
    // For E2 82 AC: 0x2, then (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, values above 0x10FFFF (an F4 lead with a high
  // second byte) and surrogates. The 0xC2 lower bound already excluded two-byte overlongs.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
      code == 0xFFFF) {
    return 0;
  }
  return length;
}

// Appends a line and its CR LF.
void AppendLine(std::string& xml, std::string_view line) {
  xml += line;
  xml += kCrLf;
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass gives the result of replacing &, ", ', <, > in turn: no entity made here is
  // looked at again. A byte that starts no character XML can carry (a control character, a
  // broken UTF-8 sequence, as file names and registry data may hold) becomes U+FFFD, so that
  // the report stays well-formed.
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default: {
        // Any other byte is checked as the start of a character. The continue skips the shared ++i
        // because i has already moved by one byte or by the character's length.
        std::size_t length = XmlCharLength(text, i);
        if (length == 0) {
          out += kReplacementCharacter;
          // Only the lead byte is replaced and the following bytes are examined again, so each
          // byte that starts no valid character gets its own U+FFFD. For example, E2 82 41 becomes
          // U+FFFD, U+FFFD, A.
          ++i;
        } else {
          out.append(text.substr(i, length));
          i += length;
        }
        continue;
      }
    }
    ++i;
  }
  return out;
}

Scan::Scan() {
  Trap(kModule, "Class_Initialize", [&] { scanID_ = modFolderPaths::NewGuidString(); });
}

const std::shared_ptr<DetectedThreatCollection>& Scan::DetectedThreats() {
  // Created lazily, so this never returns nullptr. A null stored through the setter is replaced by
  // a fresh empty collection on the next call.
  if (!detectedThreats_) detectedThreats_ = std::make_shared<DetectedThreatCollection>();
  return detectedThreats_;
}

std::string Scan::TotalScanTime() {
  std::string text;
  Trap(kModule, "TotalScanTime",
       [&] { text = modHelper::GetTotalTimeDispaly(startDate_, endDate_); });
  return text;
}

void Scan::EventStartingLocation(const std::string& szLocation, enScanType ScanType) {
  Trap(kModule, "EventStartingLocation", [&] {
    // Without a callback there is no abort check and no event, but the item is still counted.
    if (callback_) {
      bool abort = false;
      callback_->EventRequestScanAbort(abort);
      if (abort) {
        // Sets the engine-wide flag that ScanAbortRequested reads. The return skips both the
        // StartingLocation event and the count.
        CurrentEngineState().abortScan = true;
        return;
      }
      callback_->EventStartingLocation(szLocation, ScanType);
    }
    // Only the four listed scan types are counted; any other value is announced but not counted.
    switch (ScanType) {
      case ScanTypeProcesses:
        Increment(scannedProcessCount_);
        break;
      case ScanTypeFiles:
        Increment(scannedFileCount_);
        break;
      case ScanTypeRegistry:
        Increment(scannedRegistryCount_);
        break;
      case ScanTypeCookies:
        Increment(scannedCookieCount_);
        break;
    }
  });
}

void Scan::EventThreatDetected(const std::string& szLocation, enScanType ScanType,
                               int32_t ThreatID) {
  Trap(kModule, "EventThreatDetected", [&] {
    if (callback_) callback_->EventThreatDetected(szLocation, ScanType, ThreatID);
    // The event is raised before counting, so the callback is notified even when Increment throws
    // on overflow.
    switch (ScanType) {
      case ScanTypeProcesses:
        Increment(detectedProcessCount_);
        break;
      case ScanTypeFiles:
        Increment(detectedFileCount_);
        break;
      case ScanTypeRegistry:
        Increment(detectedRegistryCount_);
        break;
      case ScanTypeCookies:
        Increment(detectedCookieCount_);
        break;
    }
  });
}

void Scan::EventScanAborted(const std::string& szReason) {
  Trap(kModule, "EventScanAborted", [&] {
    // The flag is set before the callback runs, so walks that test ScanAbortRequested stop
    // regardless of what the callback does.
    CurrentEngineState().abortScan = true;
    if (callback_) callback_->EventScanAborted(szReason);
    // An empty reason stores kDefaultAbortReason; any non-empty text is stored as given.
    abortReason_ = szReason.empty() ? std::string(kDefaultAbortReason) : szReason;
  });
}

bool Scan::DetectedThreatExists(std::string_view key) { return DetectedThreats()->Exists(key); }

DetectedThreat& Scan::FileDetection(enScanType ScanType, int32_t ThreatID) {
  const auto& detections = DetectedThreats();
  std::string key = DetectionKey(ThreatID);
  if (!DetectedThreatExists(key)) {
    auto detection = std::make_shared<DetectedThreat>();
    detection->ThreatID(ThreatID);
    const auto& current = CurrentEngineState().currentScan;
    // Takes the ID of the engine's current scan, which can be a different Scan object from this
    // one. Only when there is no current scan does it use this scan's own ID.
    detection->ScanID(current ? current->ScanID() : scanID_);
    detection->ScanType(ScanType);
    auto lite = modThreats::GetThreatLiteByThreatID(ThreatID);
    // The catalog object's ThreatID is overwritten with the requested one. A missing catalog entry
    // leaves Threat empty, and GetScanResultsXML later throws on that.
    if (lite) lite->ThreatID(ThreatID);
    detection->Threat(std::move(lite));
    detections->Add(std::move(detection));
  }
  // Find cannot come back empty here: the key was either present already or has just been added
  // under the same DetectionKey.
  return *detections->Find(key);
}

bool Scan::DetectedFileLocationExists(const DetectedThreat& detection,
                                      std::string_view path) const {
  // An empty path is never treated as held, so each call with one files a new location.
  if (path.empty()) return false;
  for (const auto& location : *detection.ThreatLocationFiles()) {
    // Compared ignoring case; null slots in the list are skipped.
    if (location && EqualsNoCase(location->DetectedFilePath(), path)) return true;
  }
  return false;
}

bool Scan::DetectedFolderLocationExists(const DetectedThreat& detection,
                                        std::string_view path) const {
  if (path.empty()) return false;
  for (const auto& location : *detection.ThreatLocationFolders()) {
    if (location && EqualsNoCase(location->DetectedFolderPath(), path)) return true;
  }
  return false;
}

bool Scan::DetectedRegKeyLocationExists(const DetectedThreat& detection, int32_t hive,
                                        std::string_view key, std::string_view valueName,
                                        std::string_view valueData) const {
  // A match needs the same hive and equal key, value name and data, ignoring case. An empty key is
  // never treated as held.
  if (key.empty()) return false;
  for (const auto& location : *detection.ThreatLocationRegKeys()) {
    if (location && location->RegHive() == hive && EqualsNoCase(location->Regkey(), key) &&
        EqualsNoCase(location->RegValueName(), valueName) &&
        EqualsNoCase(location->RegValueData(), valueData)) {
      return true;
    }
  }
  return false;
}

bool Scan::DetectedCustomLocationExists(const DetectedThreat& detection, int32_t customID) const {
  // Custom ID 0 is never treated as held, so every location with ID 0 is appended.
  if (customID == 0) return false;
  for (const auto& location : *detection.ThreatLocationCustoms()) {
    if (location && location->CustomID() == customID) return true;
  }
  return false;
}

void Scan::AddDetectedThreatCookie(enScanType ScanType, int32_t ThreatID, std::string_view Cookie,
                                   std::string_view FilePath) {
  Trap(kModule, "AddDetectedThreatCookie", [&] {
    // Cookies have no duplicate check, so the same cookie reported twice gives two locations and
    // two events.
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    DetectedThreat& detection = FileDetection(ScanType, ThreatID);
    auto location = std::make_shared<ThreatLocationCookie>();
    location->Cookie(std::string(Cookie));
    location->DetectedFilePath(std::string(FilePath));
    detection.ThreatLocationCookies()->Add(std::move(location));
    EventThreatDetected(std::string(Cookie), ScanType, ThreatID);
  });
}

void Scan::AddDetectedThreatFile(enScanType ScanType, int32_t ThreatID, std::string_view MD5,
                                 std::string_view FilePath) {
  Trap(kModule, "AddDetectedThreatFile", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    // The long form is used both for the duplicate check and for the stored path, so short and
    // long spellings of one file compare equal.
    std::string path = LongFormOf(FilePath);
    if (modKVFileExplorer::FileExists(path)) {
      // Find is used instead of FileDetection so that checking for a duplicate does not file a new
      // threat record.
      if (auto filed = DetectedThreats()->Find(DetectionKey(ThreatID))) {
        if (DetectedFileLocationExists(*filed, path)) return;
      }
      DetectedThreat& detection = FileDetection(ScanType, ThreatID);
      auto location = std::make_shared<ThreatLocationFile>();
      location->MD5(std::string(MD5));
      location->DetectedFilePath(path);
      detection.ThreatLocationFiles()->Add(std::move(location));
      EventThreatDetected(path, ScanType, ThreatID);
    } else if (modKVFileExplorer::FolderExists(path)) {
      FileFolder(ScanType, ThreatID, path);
    }
  });
}

void Scan::AddDetectedThreatFolder(enScanType ScanType, int32_t ThreatID,
                                   std::string_view FolderPath) {
  Trap(kModule, "AddDetectedThreatFolder", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    // Unlike files, no existence check is made, so any folder path is filed.
    FileFolder(ScanType, ThreatID, LongFormOf(FolderPath));
  });
}

void Scan::FileFolder(enScanType ScanType, int32_t ThreatID, std::string_view FolderPath) {
  // Has no trap of its own; both callers invoke it inside theirs.
  if (auto filed = DetectedThreats()->Find(DetectionKey(ThreatID))) {
    if (DetectedFolderLocationExists(*filed, FolderPath)) return;
  }
  DetectedThreat& detection = FileDetection(ScanType, ThreatID);
  auto location = std::make_shared<ThreatLocationFolder>();
  location->DetectedFolderPath(std::string(FolderPath));
  detection.ThreatLocationFolders()->Add(std::move(location));
  EventThreatDetected(std::string(FolderPath), ScanType, ThreatID);
}

void Scan::AddDetectedThreatRegKey(enScanType ScanType, int32_t ThreatID, int32_t RegHive,
                                   std::string_view Regkey, std::string_view RegValueName,
                                   std::string_view RegValueData) {
  Trap(kModule, "AddDetectedThreatRegKey", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    if (auto filed = DetectedThreats()->Find(DetectionKey(ThreatID))) {
      if (DetectedRegKeyLocationExists(*filed, RegHive, Regkey, RegValueName, RegValueData)) {
        return;
      }
    }
    DetectedThreat& detection = FileDetection(ScanType, ThreatID);
    auto location = std::make_shared<ThreatLocationRegKey>();
    location->RegHive(RegHive);
    location->Regkey(std::string(Regkey));
    location->RegValueName(std::string(RegValueName));
    location->RegValueData(std::string(RegValueData));
    detection.ThreatLocationRegKeys()->Add(std::move(location));
    // The event text is the hive name, a backslash and the key; the value name and data are left
    // out.
    std::string text = modHelper::GetRegistryHiveNameFromHive(RegHive);
    text += '\\';
    text += Regkey;
    EventThreatDetected(text, ScanType, ThreatID);
  });
}

void Scan::AddDetectedThreatCustom(enScanType ScanType, int32_t ThreatID,
                                   std::shared_ptr<ThreatLocationCustom> oThreatLocationCustom) {
  Trap(kModule, "AddDetectedThreatCustom", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    // Checked after the ignore test, so a null location for an ignored threat raises nothing.
    if (!oThreatLocationCustom) throw EngineError(kErrNoObject, "Object variable not set");
    if (auto filed = DetectedThreats()->Find(DetectionKey(ThreatID))) {
      if (DetectedCustomLocationExists(*filed, oThreatLocationCustom->CustomID())) return;
    }
    DetectedThreat& detection = FileDetection(ScanType, ThreatID);
    // The caller's object itself is stored, so later changes to it show in the detection.
    detection.ThreatLocationCustoms()->Add(std::move(oThreatLocationCustom));
    // Every custom location is announced with the same fixed text.
    EventThreatDetected(std::string(kCustomDetectedText), ScanType, ThreatID);
  });
}

std::string Scan::GetFilePathFromDetectedCookie(int32_t ThreatID, std::string_view Cookie) {
  std::string path;
  Trap(kModule, "GetFilePathFromDetectedCookie", [&] {
    auto detection = DetectedThreats()->Find(DetectionKey(ThreatID));
    if (!detection) return;
    // The loop does not stop at a match, so the last matching location wins.
    for (const auto& location : *detection->ThreatLocationCookies()) {
      if (location && EqualsNoCase(location->Cookie(), Cookie)) {
        path = location->DetectedFilePath();
      }
    }
  });
  return path;
}

std::string Scan::GetFilePathFromDetectedFile(int32_t ThreatID, std::string_view MD5) {
  std::string path;
  Trap(kModule, "GetFilePathFromDetectedFile", [&] {
    auto detection = DetectedThreats()->Find(DetectionKey(ThreatID));
    if (!detection) return;
    // As with cookies, the last location with a matching MD5 wins.
    for (const auto& location : *detection->ThreatLocationFiles()) {
      if (location && EqualsNoCase(location->MD5(), MD5)) path = location->DetectedFilePath();
    }
  });
  return path;
}

std::string Scan::GetScanResultsXML() {
  std::string result;
  Trap(kModule, "GetScanResultsXML", [&] {
    std::string xml;
    // Every text put into the report is escaped, Category, Regkey and folder paths included,
    // so that the report is always well-formed XML.
    xml += "<ScanResultsXML startdate=\"";
    xml += EscapeXml(startDate_.ToString());
    xml += "\" enddate=\"";
    xml += EscapeXml(endDate_.ToString());
    AppendLine(xml, "\">");
    AppendLine(xml, "<Threats>");
    for (const auto& detection : *DetectedThreats()) {
      // Deref turns a null detection slot into kErrNoObject. A detection without a catalog record
      // also throws, which ends the whole report.
      const auto& threat = Deref(detection).Threat();
      if (!threat) {
        throw EngineError(kErrNoObject, "Object variable not set: threat " +
                                            std::to_string(detection->ThreatID()) +
                                            " is not in the catalog");
      }
      // threatid, threattype and threatlevel are numbers and go in unescaped.
      xml += "<Threat threatid=\"";
      xml += std::to_string(detection->ThreatID());
      xml += "\" nam=\"";
      xml += EscapeXml(threat->ThreatName());
      xml += "\" category=\"";
      xml += EscapeXml(threat->Category());
      xml += "\" threattype=\"";
      xml += std::to_string(threat->ThreatType());
      xml += "\" threatlevel=\"";
      xml += std::to_string(threat->ThreatLevel());
      xml += "\" desc=\"";
      xml += EscapeXml(threat->GetDescriptionDisplay());
      AppendLine(xml, "\">");

      AppendLine(xml, "<Files>");
      // Each list and each slot goes through Deref, so a null entry throws instead of being
      // skipped.
      for (const auto& fileSlot : Deref(detection->ThreatLocationFiles())) {
        const ThreatLocationFile& file = Deref(fileSlot);
        xml += "<File nam=\"";
        xml += EscapeXml(file.FileName());
        xml += "\" md5=\"";
        xml += EscapeXml(file.MD5());
        xml += "\" pub=\"";
        // The publisher is looked up from the file path while the report is built; it is not
        // stored in the detection.
        xml += EscapeXml(modFiles::GetApplicationPublisherFromPath(file.DetectedFilePath()));
        // A space follows the start tag, so the element text is the path with a leading space;
        // folders and cookies are written the same way.
        xml += "\"> ";
        xml += EscapeXml(file.DetectedFilePath());
        AppendLine(xml, "</File>");
      }
      AppendLine(xml, "</Files>");

      AppendLine(xml, "<Folders>");
      for (const auto& folderSlot : Deref(detection->ThreatLocationFolders())) {
        const ThreatLocationFolder& folder = Deref(folderSlot);
        xml += "<Folder> ";
        xml += EscapeXml(folder.DetectedFolderPath());
        AppendLine(xml, "</Folder>");
      }
      AppendLine(xml, "</Folders>");

      AppendLine(xml, "<RegKeys>");
      for (const auto& regKeySlot : Deref(detection->ThreatLocationRegKeys())) {
        const ThreatLocationRegKey& regKey = Deref(regKeySlot);
        xml += "<RegKey reghive=\"";
        xml += std::to_string(regKey.RegHive());
        xml += "\" regkey=\"";
        xml += EscapeXml(regKey.Regkey());
        xml += "\" regvaluename=\"";
        xml += EscapeXml(regKey.RegValueName());
        xml += "\" regvaluedata=\"";
        // Double quotes are removed from the value data before escaping, so none appear in the
        // attribute, not even as &quot;.
        xml += EscapeXml(Replace(regKey.RegValueData(), "\"", ""));
        AppendLine(xml, "\"></RegKey>");
      }
      AppendLine(xml, "</RegKeys>");

      AppendLine(xml, "<Cookies>");
      for (const auto& cookieSlot : Deref(detection->ThreatLocationCookies())) {
        const ThreatLocationCookie& cookie = Deref(cookieSlot);
        xml += "<Cookie nam=\"";
        xml += EscapeXml(cookie.Cookie());
        xml += "\"> ";
        xml += EscapeXml(cookie.DetectedFilePath());
        AppendLine(xml, "</Cookie>");
      }
      AppendLine(xml, "</Cookies>");
      AppendLine(xml, "</Threat>");
    }
    AppendLine(xml, "</Threats>");
    // The root closing tag gets no CR LF, so the text does not end with a line break.
    xml += "</ScanResultsXML>";
    // result is assigned only after the whole document is built, so a throw partway never yields a
    // partial report.
    result = std::move(xml);
  });
  return result;
}

}  // namespace vornex
