// vornex threat show: one threat of the catalog with the texts derived from it; vornex threat
// lookup: the threat that a file, folder or cookie belongs to.
#include "catalog/threats.h"
#include "engine/manager.h"
#include "scan/scanner_cookies.h"
#include "tools/vornex/cli.h"
#include "tools/vornex/engine_errors.h"

namespace vornex::cli {
namespace {

std::string YesNo(bool value) { return value ? "Yes" : "No"; }

// Multi-line texts (the advice carries CR LF before its details) as plain lines.
std::string Lines(const std::string& text) {
  // Drops every CR, whether lone or before an LF: "a\r\nb" becomes "a\nb".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

struct LocationKind {
  std::string_view name;
  enThreatLocationTypes type;
};
// Maps the KIND words to location types; the option's IsMember check keeps KIND to these three
// words.
constexpr LocationKind kLocationKinds[] = {{"file", ThreatLocationTypeFile},
                                           {"folder", ThreatLocationTypeFolder},
                                           {"cookie", ThreatLocationTypeCookie}};

// A cookie is named by its site; a cookie file's name (or path) stands for the site it carries.
std::string CookieSite(const std::string& text) {
  // Either separator ends the folder part, so "a/b\c.txt" hands "c.txt" to the cookie scanner's
  // name parser; when that yields no site, the argument as given is used.
  std::size_t slash = text.find_last_of("\\/");
  std::string site = modScannerCookies::CookieSiteFromFileName(
      slash == std::string::npos ? text : text.substr(slash + 1));
  return site.empty() ? text : site;
}

// A threat's record with its derived texts: the 'threat show' document in r, and (with lines)
// its text lines.
void ShowThreat(Context& context, const Threat& threat, nlohmann::ordered_json& r, bool lines) {
  // r is filled the same way for both commands: show passes the result root with lines, and lookup
  // passes result["threat"] without them and prints its own summary line.
  r["threatId"] = threat.ThreatID();
  r["threatName"] = threat.ThreatName();
  r["category"] = threat.Category();
  r["categoryDescription"] = threat.GetCategoryDescription();
  r["threatType"] = threat.ThreatType();
  r["level"] = threat.GetThreatLevel();
  r["levelName"] = threat.GetThreatLevelDisplayName();
  r["levelDescription"] = threat.GetThreatLevelDescription();
  r["descriptionShort"] = threat.DescriptionShort();
  r["description"] = threat.GetDescriptionDisplay();
  r["author"] = threat.Author();
  r["authorUrl"] = threat.AuthorURL();
  r["adviseType"] = threat.AdviseType();
  r["adviseTypeDescription"] = threat.GetAdviseTypeDescription();
  r["adviseDetails"] = threat.AdviseDetails();
  r["advice"] = threat.GetAdviseDisplay();
  r["canQuarantine"] = threat.CanQuarantine();
  r["customRemovalType"] = static_cast<int32_t>(threat.CustomRemovalType());
  r["customData"] = threat.CustomData();
  if (!lines) return;

  context.Print("Threat " + std::to_string(threat.ThreatID()) + ": " + threat.ThreatName());
  context.Print("Category: " + threat.Category());
  context.Print("Threat type: " + std::to_string(threat.ThreatType()));
  // Level 3 with the display name High prints "3 (High)"; with no display name it prints just "3".
  std::string level = std::to_string(threat.GetThreatLevel());
  if (!threat.GetThreatLevelDisplayName().empty()) {
    level += " (" + threat.GetThreatLevelDisplayName() + ")";
  }
  context.Print("Level: " + level);
  if (!threat.Author().empty()) context.Print("Author: " + threat.Author());
  if (!threat.AuthorURL().empty()) context.Print("Author URL: " + threat.AuthorURL());
  context.Print("Can quarantine: " + YesNo(threat.CanQuarantine()));
  context.Print("Custom removal type: " +
                std::to_string(static_cast<int32_t>(threat.CustomRemovalType())));
  if (!threat.CustomData().empty()) context.Print("Custom data: " + threat.CustomData());
  context.Print("Description: " + Lines(threat.GetDescriptionDisplay()));
  context.Print("Advice: " + Lines(threat.GetAdviseDisplay()));
}

int RunLookup(Context& context, const std::string& kind, const std::string& location) {
  // With the IsMember check in place, the loop finds exactly one entry; File is only the initial
  // value.
  enThreatLocationTypes type = ThreatLocationTypeFile;
  for (const LocationKind& k : kLocationKinds) {
    if (k.name == kind) type = k.type;
  }
  // The platform is opened before the path is resolved, since MachinePath reads the machine, and
  // it stays open through the engine lookup.
  auto machine = context.OpenPlatform();
  // Files and folders are typed paths: the canonical form, and a clear error when missing.
  std::string asked = type == ThreatLocationTypeCookie
                          ? CookieSite(location)
                          : MachinePath(*machine, location, type == ThreatLocationTypeFolder);
  Manager manager;
  ErrorLogWatch watch;
  auto t = manager.Threats()->GetThreatByLocation(asked, type);
  // Checked before the result is filled, so an engine failure exits as a failure rather than as
  // "no threat".
  FailOnEngineError(watch, "cannot look the " + kind + " up");
  auto& r = context.result;
  r["kind"] = kind;
  r["path"] = asked;
  r["found"] = t != nullptr;
  // The key is null when nothing is found, and ShowThreat replaces it otherwise, so the document
  // has the same keys either way.
  r["threat"] = nullptr;
  if (!t) {
    context.Print("No threat at " + kind + " " + asked);
    return kExitOk;
  }
  ShowThreat(context, *t, r["threat"], false);
  context.Print("Threat " + std::to_string(t->ThreatID()) + ": " + t->ThreatName() + " (" + kind +
                " " + asked + ")");
  // A found threat answers kExitFound, which the help text gives as exit status 1, and a miss
  // answers kExitOk, so scripts can branch on the status alone.
  return kExitFound;
}

}  // namespace

void RegisterThreat(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* threat = app.add_subcommand("threat", "The threat catalog");
  threat->require_subcommand(1);
  // Static so that the deferred run lambda can still read it after this function returns; it is
  // parsed into an ID only when run executes.
  static std::string idText;

  auto* show = threat->add_subcommand(
      "show", "Print a threat's record with its level name, description and advice");
  show->add_option("ID", idText, "The threat ID")->required();
  show->callback([&] {
    run = [&] {
      const int32_t id = ParseThreatID(idText);
      auto machine = context.OpenPlatform();
      Manager manager;
      ErrorLogWatch watch;
      auto t = manager.Threats()->GetThreatByThreatID(id);
      // A missing threat may come from a failed catalog read, so the engine log is checked first;
      // only when no error was logged is it reported as an unknown ID with kExitFailed.
      if (!t) {
        FailOnEngineError(watch, "cannot read the threat catalog");
        throw CommandError(kExitFailed, "no threat " + std::to_string(id) + " in the catalog");
      }
      ShowThreat(context, *t, context.result, true);
      return kExitOk;
    };
  });

  static std::string kind;
  static std::string location;
  auto* lookup = threat->add_subcommand(
      "lookup", "Print the threat a file, folder or cookie belongs to (exit status 1 when found)");
  lookup->add_option("KIND", kind, "file, folder or cookie")
      ->required()
      ->check(CLI::IsMember({"file", "folder", "cookie"}));
  lookup
      ->add_option("PATH", location,
                   "The file or folder path, or the cookie's site (or its cookie file name)")
      ->required();
  // kind and location are statics like idText, and RunLookup's return value is what run returns.
  lookup->callback([&] { run = [&] { return RunLookup(context, kind, location); }; });
}

}  // namespace vornex::cli
