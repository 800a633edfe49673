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
constexpr LocationKind kLocationKinds[] = {{"file", ThreatLocationTypeFile},
                                           {"folder", ThreatLocationTypeFolder},
                                           {"cookie", ThreatLocationTypeCookie}};

// A cookie is named by its site; a cookie file's name (or path) stands for the site it carries.
std::string CookieSite(const std::string& text) {
  std::size_t slash = text.find_last_of("\\/");
  std::string site = modScannerCookies::CookieSiteFromFileName(
      slash == std::string::npos ? text : text.substr(slash + 1));
  return site.empty() ? text : site;
}

int RunLookup(Context& context, const std::string& kind, const std::string& location) {
  enThreatLocationTypes type = ThreatLocationTypeFile;
  for (const LocationKind& k : kLocationKinds) {
    if (k.name == kind) type = k.type;
  }
  std::string asked = type == ThreatLocationTypeCookie ? CookieSite(location) : location;
  auto machine = context.OpenMachine();
  Manager manager;
  ErrorLogWatch watch;
  auto t = manager.Threats()->GetThreatByLocation(asked, type);
  FailOnEngineError(watch, "cannot look the " + kind + " up");
  auto& r = context.result;
  r["Kind"] = kind;
  r["Location"] = asked;
  r["Found"] = t != nullptr;
  if (!t) {
    context.Print("No threat at " + kind + " " + asked);
    return kExitOk;
  }
  r["ThreatID"] = t->ThreatID();
  r["ThreatName"] = t->ThreatName();
  r["Category"] = t->Category();
  context.Print("Threat " + std::to_string(t->ThreatID()) + ": " + t->ThreatName() + " (" + kind +
                " " + asked + ")");
  return kExitFound;
}

}  // namespace

void RegisterThreat(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* threat = app.add_subcommand("threat", "The threat catalog");
  threat->require_subcommand(1);
  static int32_t id = 0;

  auto* show = threat->add_subcommand(
      "show", "Print a threat's record with its level name, description and advice");
  show->add_option("ID", id, "The threat ID")->required();
  show->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto t = manager.Threats()->GetThreatByThreatID(id);
      if (!t) {
        FailOnEngineError(watch, "cannot read the threat catalog");
        throw CommandError(kExitFailed, "no threat " + std::to_string(id) + " in the catalog");
      }
      auto& r = context.result;
      r["ThreatID"] = t->ThreatID();
      r["ThreatName"] = t->ThreatName();
      r["Category"] = t->Category();
      r["ThreatType"] = t->ThreatType();
      r["DescriptionShort"] = t->DescriptionShort();
      r["Author"] = t->Author();
      r["AuthorURL"] = t->AuthorURL();
      r["ThreatLevel"] = t->ThreatLevel();
      r["AdviseType"] = t->AdviseType();
      r["AdviseDetails"] = t->AdviseDetails();
      r["CanQuarantine"] = t->CanQuarantine();
      r["CustomRemovalType"] = static_cast<int32_t>(t->CustomRemovalType());
      r["CustomData"] = t->CustomData();
      r["GetThreatLevel"] = t->GetThreatLevel();
      r["GetThreatLevelDisplayName"] = t->GetThreatLevelDisplayName();
      r["GetThreatLevelDescription"] = t->GetThreatLevelDescription();
      r["GetCategoryDescription"] = t->GetCategoryDescription();
      r["GetDescriptionDisplay"] = t->GetDescriptionDisplay();
      r["GetAdviseTypeDescription"] = t->GetAdviseTypeDescription();
      r["GetAdviseDisplay"] = t->GetAdviseDisplay();

      context.Print("Threat " + std::to_string(t->ThreatID()) + ": " + t->ThreatName());
      context.Print("Category: " + t->Category());
      context.Print("Threat type: " + std::to_string(t->ThreatType()));
      std::string level = std::to_string(t->GetThreatLevel());
      if (!t->GetThreatLevelDisplayName().empty()) {
        level += " (" + t->GetThreatLevelDisplayName() + ")";
      }
      context.Print("Level: " + level);
      if (!t->Author().empty()) context.Print("Author: " + t->Author());
      if (!t->AuthorURL().empty()) context.Print("Author URL: " + t->AuthorURL());
      context.Print("Can quarantine: " + YesNo(t->CanQuarantine()));
      context.Print("Custom removal type: " +
                    std::to_string(static_cast<int32_t>(t->CustomRemovalType())));
      if (!t->CustomData().empty()) context.Print("Custom data: " + t->CustomData());
      context.Print("Description: " + Lines(t->GetDescriptionDisplay()));
      context.Print("Advice: " + Lines(t->GetAdviseDisplay()));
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
  lookup->callback([&] { run = [&] { return RunLookup(context, kind, location); }; });
}

}  // namespace vornex::cli
