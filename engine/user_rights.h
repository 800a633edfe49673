// Whether the user the engine runs for belongs to the built-in Administrators group, read from
// the groups of the access token.
#pragma once

namespace vornex::modCommon {

// True when one of the first 101 token groups is the Administrators group (S-1-5-32-544); false
// when the groups cannot be read.
bool IsUserAdministrator();

}  // namespace vornex::modCommon
