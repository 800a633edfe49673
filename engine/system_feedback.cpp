/*
 * Reads the product key's SystemFeedback value in the local machine hive, and only the text "1"
 * opts in.
 */
#include "engine/system_feedback.h"

#include "base/error.h"
#include "engine/product.h"
#include "platform/registry.h"

namespace vornex::modCommon {
namespace {
constexpr std::string_view kSystemFeedbackValue = "SystemFeedback";
}

bool SendSystemFeedBack() {
  bool optedIn = false;
  // A failed read is swallowed and leaves false.
  IgnoreErrors([&] {
    optedIn =
        modRegistry::RegistryGetValue(kHiveLocalMachine, kProductRegistryKey, kSystemFeedbackValue)
            .AsString() == "1";
  });
  return optedIn;
}

}  // namespace vornex::modCommon
