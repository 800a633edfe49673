// What a quarantine record keeps so that restore puts things back exactly: a removed registry
// value's real type and a data text that writes it back byte for byte, and read-only files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/platform.h"
#include "quarantine/quarantine_threat.h"

namespace vornex::modQuarantineRegistry {

// The data text of a value: string and expandable-string values as their text (the
// terminating NUL dropped), numbers in decimal (at least three digits), every other type (binary,
// multi-string, ...) as upper-case hex pairs of its bytes, so that separators and zero bytes
// survive the store. A number value whose data is not four bytes long, a value of type none, and
// a string value without its terminating NUL or whose text starts with "hex:", is "hex:" and its
// pairs.
std::string ValueDataText(const os::RegValue& value);

// Fills record's data and type from the value as it stands; false when the value is missing.
bool RecordRegistryValue(int32_t hive, std::string_view key, std::string_view valueName,
                         QThreatLocationRegKey& record);

// Writes the recorded value back with its own type (the key is created when missing); a type
// of 0 with a data text is written as a string. False when it could not be written.
bool RestoreRegistryValue(int32_t hive, std::string_view key, std::string_view valueName,
                          std::string_view dataText, int32_t dataType);

// Adds the read-only attribute to a file: a quarantine copy carries the attribute of the file it
// was taken from, and restore hands it back.
void SetReadOnlyAttribute(std::string_view path);

}  // namespace vornex::modQuarantineRegistry
