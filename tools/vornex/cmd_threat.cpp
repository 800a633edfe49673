// vornex threat show: one threat of the catalog with the texts derived from it.
#include "catalog/threats.h"
#include "engine/manager.h"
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

}  // namespace

void RegisterThreat(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* threat = app.add_subcommand("threat", "The threat catalog");
  threat->require_subcommand(1);
  static std::string idText;

  auto* show = threat->add_subcommand(
      "show", "Print a threat's record with its level name, description and advice");
  show->add_option("ID", idText, "The threat ID")->required();
  show->callback([&] {
    run = [&] {
      const int32_t id = ParseThreatID(idText);
      auto machine = context.OpenMachine();
      Manager manager;
      ErrorLogWatch watch;
      auto t = manager.Threats()->GetThreatByThreatID(id);
      if (!t) {
        FailOnEngineError(watch, "cannot read the threat catalog");
        throw CommandError(kExitFailed, "no threat " + std::to_string(id) + " in the catalog");
      }
      auto& r = context.result;
      r["threatId"] = t->ThreatID();
      r["threatName"] = t->ThreatName();
      r["category"] = t->Category();
      r["categoryDescription"] = t->GetCategoryDescription();
      r["threatType"] = t->ThreatType();
      r["level"] = t->GetThreatLevel();
      r["levelName"] = t->GetThreatLevelDisplayName();
      r["levelDescription"] = t->GetThreatLevelDescription();
      r["descriptionShort"] = t->DescriptionShort();
      r["description"] = t->GetDescriptionDisplay();
      r["author"] = t->Author();
      r["authorUrl"] = t->AuthorURL();
      r["adviseType"] = t->AdviseType();
      r["adviseTypeDescription"] = t->GetAdviseTypeDescription();
      r["adviseDetails"] = t->AdviseDetails();
      r["advice"] = t->GetAdviseDisplay();
      r["canQuarantine"] = t->CanQuarantine();
      r["customRemovalType"] = static_cast<int32_t>(t->CustomRemovalType());
      r["customData"] = t->CustomData();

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
}

}  // namespace vornex::cli
