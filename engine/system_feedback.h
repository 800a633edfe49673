// The user's opt-in to system feedback, which gates every report sent to the definition
// provider.
#pragma once

namespace vornex::modCommon {

// True exactly when HKLM\SOFTWARE\Tessaly Software\Vornex "SystemFeedback" reads as "1"; any
// other value, no value or an error gives false.
bool SendSystemFeedBack();

}  // namespace vornex::modCommon
