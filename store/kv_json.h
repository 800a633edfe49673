// The JSON form of a KVCollection tree (vornex kv export / import): members keep their order,
// texts, Longs and Booleans are plain JSON, the other kinds are tagged objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vornex {

class KVCollection;

// Form of each kind:
//   String "text"           Long 5                  Boolean true / false
//   Integer {"$integer": 5} Double {"$double": 1.5} (or "NaN", "Infinity", "-Infinity")
//   Date {"$date": "12/12/2026 1:32:55 PM"}        Empty {"$empty": null}
//   KVCollection: an object; KVArray: an array.
// An object whose first member name starts with '$' is a tagged value, so a collection whose
// first key starts with '$' is written {"$collection": {...}}.

// The JSON value of a tree. A value with no JSON form (a text that is not UTF-8, an object
// that is neither a collection nor an array, nesting too deep) raises EngineError 13 naming
// its JSON path.
nlohmann::ordered_json ToJson(const KVCollection& collection);
// The same, as text indented by two spaces.
std::string ToJsonText(const KVCollection& collection);

// The tree of a JSON value, which must be an object. A member with no tree form (null, a
// number that is not a whole 32-bit number, an unknown or ill-formed tag, a duplicate name)
// raises EngineError naming its JSON path (RFC 6901): 13 for a wrong kind, 6 for a number out
// of range, 457 for a duplicate name.
std::shared_ptr<KVCollection> FromJson(const nlohmann::ordered_json& json);
// The same from JSON text; a syntax error raises EngineError 321.
std::shared_ptr<KVCollection> FromJsonText(std::string_view text);

}  // namespace vornex
