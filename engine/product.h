// The product's identity as the engine writes it: the engine component's name and version, and
// the product's registry key.
#pragma once

#include <string>
#include <string_view>

namespace vornex {

// The engine component's file name without its extension.
inline constexpr std::string_view kEngineName = "zelASThreatAudit";

// The product's key under HKEY_LOCAL_MACHINE (feedback opt-in, restart-time cleaner lists).
inline constexpr std::string_view kProductRegistryKey = "SOFTWARE\\Tessaly Software\\Vornex";

// major "." minor "." revision of the build, for example "1.0.0".
std::string EngineVersionText();

}  // namespace vornex
