/*
 * Out-of-line throwers for the collection templates; each raises EngineError with its error number
 * and a message naming the failing position and count, or the key.
 */
#include "base/collection.h"

namespace vornex::detail {

// The message gives the collection size, so "position 0 of 2" shows the caller the valid 1-based
// range.
void ThrowOutOfRange(int64_t position, std::size_t count) {
  throw EngineError(kErrOutOfRange, "Subscript out of range: position " + std::to_string(position) +
                                        " of " + std::to_string(count));
}

void ThrowMissingKey(std::string_view key) {
  throw EngineError(kErrInvalidCall, "Invalid procedure call or argument: no entry under key \"" +
                                         std::string(key) + "\"");
}

void ThrowDuplicateKey(std::string_view key) {
  throw EngineError(kErrDuplicateKey,
                    "This key is already associated with an element of this collection: \"" +
                        std::string(key) + "\"");
}

}  // namespace vornex::detail
