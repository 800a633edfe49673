/*
 * Converts a KVCollection tree to JSON and back with nlohmann's ordered_json. Kinds that plain
 * JSON cannot tell apart are written as one-member tagged objects ("$integer", "$double", "$date",
 * "$empty"), and a collection whose first key starts with '$' is wrapped in "$collection" so it is
 * not taken for a tag; Longs, strings, booleans, arrays and other collections are written plainly.
 * Export recurses over the tree with a PathNode chain built on the stack, so each error names a
 * JSON pointer. Import feeds parse events to TreeBuilder, either straight from the SAX parser or
 * by replaying a parsed value, so both paths keep one set of rules: an object at the root, nesting
 * within kvd::kMaxDepth, no duplicate names and range checks on numbers.
 */
#include "store/kv_json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/error.h"
#include "store/kv_array.h"
#include "store/kv_collection.h"
#include "store/kv_format.h"

namespace vornex {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kTagInteger = "$integer";
constexpr std::string_view kTagDouble = "$double";
constexpr std::string_view kTagDate = "$date";
constexpr std::string_view kTagEmpty = "$empty";
constexpr std::string_view kTagCollection = "$collection";
constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInfinity = "Infinity";
constexpr std::string_view kMinusInfinity = "-Infinity";

// Any name beginning with '$' counts, known or not; import refuses unknown tags instead of reading
// them as collection keys.
bool IsTagName(std::string_view name) { return !name.empty() && name.front() == '$'; }

// JSON Pointer escaping, one character at a time; e.g. "a/b~" becomes "/a~1b~0".
void AppendPointerToken(std::string& pointer, std::string_view token) {
  pointer += '/';
  for (char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
}

// An empty pointer stands for the whole document.
std::string PlaceText(const std::string& pointer) { return pointer.empty() ? "the root" : pointer; }

// UTF-8 as JSON requires it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  // n is the number of continuation bytes after the lead byte, and lowest is the smallest code
  // point that needs that length, so an overlong form such as C0 80, which decodes to 0, is
  // refused.
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    uint32_t lowest;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1, lowest = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, lowest = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, lowest = 0x10000, cp = c & 0x07;
    } else {
      // A stray continuation byte (80 to BF) or a lead byte from F8 up.
      return false;
    }
    // The lead byte plus n continuation bytes must fit, so more than n bytes must remain from p.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

// --- tree to JSON --------------------------------------------------------------------------

struct PathNode {
  const PathNode* parent;
  std::string_view key;
  // An index of 0 or more marks an array item, and the pointer then shows the index instead of the
  // key.
  int64_t index;  // 0-based array index, or -1 for a keyed member
};

// Collects the nodes up to, but not including, the root (the one with no parent), then appends
// them root first; the root alone gives "".
std::string PointerOf(const PathNode* node) {
  std::vector<const PathNode*> chain;
  for (; node != nullptr && node->parent != nullptr; node = node->parent) chain.push_back(node);
  std::string pointer;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    AppendPointerToken(pointer, (*it)->index >= 0 ? std::to_string((*it)->index) : (*it)->key);
  }
  return pointer;
}

[[noreturn]] void FailExport(const PathNode& here, const std::string& what) {
  throw EngineError(kErrTypeMismatch, "Cannot write the value at " + PlaceText(PointerOf(&here)) +
                                          " as JSON: " + what);
}

// Appends the single member directly to the ordered map's storage; with one member there is
// nothing to search.
Json Tagged(std::string_view tag, Json value) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().emplace_back(std::string(tag), std::move(value));
  return object;
}

Json ValueToJson(const Variant& v, int depth, const PathNode& here);

Json CollectionToJson(const KVCollection& c, int depth, const PathNode& here) {
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(static_cast<std::size_t>(c.Count()));
  for (const auto& entry : c) {
    PathNode member{&here, entry.key, -1};
    if (!IsValidUtf8(entry.key)) FailExport(member, "its key is not UTF-8 text");
    // Keys are unique in a collection, so the members go straight to the end of the list
    // (the ordered map's own insert searches all members first).
    members.emplace_back(entry.key, ValueToJson(entry.value, depth, member));
  }
  // Import decides from the first name alone whether an object is a tag or a collection, so only
  // the first key needs checking; e.g. {"$x": 1, "a": 2} is written as {"$collection": {"$x": 1,
  // "a": 2}}. An empty collection stays {}.
  if (c.Count() > 0 && IsTagName(c.begin()->key)) return Tagged(kTagCollection, std::move(object));
  return object;
}

Json ValueToJson(const Variant& v, int depth, const PathNode& here) {
  switch (v.Kind()) {
    case VariantKind::Empty:
      // A bare null is refused on import, so Empty always takes this tagged form.
      return Tagged(kTagEmpty, nullptr);
    case VariantKind::String: {
      const std::string& s = *v.GetIfString();
      // Checked here so that the error names the value's place in the tree; nlohmann's dump
      // refuses invalid UTF-8 by default.
      if (!IsValidUtf8(s)) FailExport(here, "the text is not UTF-8");
      return s;
    }
    case VariantKind::Integer:
      // Plain whole numbers import as Long, so an untagged Integer would come back as a different
      // kind.
      return Tagged(kTagInteger, v.AsInteger());
    case VariantKind::Long:
      return v.AsLong();
    case VariantKind::Double: {
      double d = v.AsDouble();
      // JSON numbers cannot hold NaN or the infinities, so they are written as names. Finite
      // doubles are tagged as well, so a whole value such as 2.0 comes back as a Double and not as
      // a Long.
      if (std::isnan(d)) return Tagged(kTagDouble, kNaN);
      if (std::isinf(d)) return Tagged(kTagDouble, d > 0 ? kInfinity : kMinusInfinity);
      return Tagged(kTagDouble, d);
    }
    case VariantKind::Boolean:
      return v.AsBool();
    case VariantKind::Date:
      if (!v.AsDate().IsValid()) FailExport(here, "the date is outside the range of dates");
      return Tagged(kTagDate, v.AsDate().ToString());
    case VariantKind::Object:
      break;
  }
  // The same depth rule as the binary file, so any tree that can be saved can also be exported.
  if (depth + 1 > kvd::kMaxDepth) {
    FailExport(here, "the tree nests deeper than " + std::to_string(kvd::kMaxDepth) + " levels");
  }
  if (auto c = v.As<KVCollection>()) return CollectionToJson(*c, depth + 1, here);
  if (auto a = v.As<KVArray>()) {
    Json array = Json::array();
    auto& items = array.get_ref<Json::array_t&>();
    items.reserve(a->Items().size());
    int64_t index = 0;
    for (const Variant& item : a->Items()) {
      items.push_back(ValueToJson(item, depth + 1, PathNode{&here, {}, index++}));
    }
    return array;
  }
  FailExport(here, v.AsObject() ? "an object that is neither a KVCollection nor a KVArray"
                                : "an object reference that is Nothing");
}

// --- JSON to tree --------------------------------------------------------------------------

// Builds the tree from parse events (nlohmann's SAX interface). Streaming keeps import linear
// in the number of members and lets duplicate names be caught, which a parsed ordered_json
// would have merged silently.
class TreeBuilder {
 public:
  using string_t = Json::string_t;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using binary_t = Json::binary_t;

  // Moves the root out, so a second call finds it empty and fails.
  std::shared_ptr<KVCollection> Result() {
    if (!root_) Fail(kErrInvalidFileFormat, "the JSON text holds no value");
    return std::move(root_);
  }

  // null is accepted only as the value of "$empty".
  bool null() {
    if (const std::string* tag = OpenTag()) {
      if (*tag != kTagEmpty) BadTagValue(*tag);
      return Deliver(Variant());
    }
    Fail(kErrTypeMismatch, "null is no stored value (Empty is written {\"$empty\": null})");
  }

  // No tag takes a boolean.
  bool boolean(bool value) {
    if (const std::string* tag = OpenTag()) BadTagValue(*tag);
    return Deliver(Variant(value));
  }

  bool number_integer(number_integer_t value) {
    return WholeNumber(value, false, static_cast<double>(value));
  }

  bool number_unsigned(number_unsigned_t value) {
    // Values above the int64 maximum are flagged as huge and passed as 0, since they are outside
    // every integer range; asDouble still carries the value for "$double".
    bool huge = value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return WholeNumber(huge ? 0 : static_cast<int64_t>(value), huge, static_cast<double>(value));
  }

  // A number with a fraction or an exponent is accepted only under "$double"; nlohmann reports 1.0
  // as a float, so a plain 1.0 is refused too.
  bool number_float(number_float_t value, const string_t&) {
    if (const std::string* tag = OpenTag()) {
      if (*tag != kTagDouble) BadTagValue(*tag);
      return Deliver(Variant(static_cast<double>(value)));
    }
    Fail(kErrTypeMismatch,
         "the number is not a whole 32-bit number (a Double is written {\"$double\": x})");
  }

  // Under "$date" the text must parse as a date; under "$double" only the three special names are
  // accepted; any other tag refuses a string. Untagged, it is a plain String.
  bool string(string_t& value) {
    if (const std::string* tag = OpenTag()) {
      if (*tag == kTagDate) {
        auto date = Date::Parse(value);
        if (!date) Fail(kErrTypeMismatch, "\"" + value + "\" is not a date in general date form");
        return Deliver(Variant(*date));
      }
      if (*tag == kTagDouble) {
        if (value == kNaN) return Deliver(Variant(std::numeric_limits<double>::quiet_NaN()));
        if (value == kInfinity) return Deliver(Variant(std::numeric_limits<double>::infinity()));
        if (value == kMinusInfinity) {
          return Deliver(Variant(-std::numeric_limits<double>::infinity()));
        }
      }
      BadTagValue(*tag);
    }
    return Deliver(Variant(std::move(value)));
  }

  bool binary(binary_t&) { Fail(kErrTypeMismatch, "binary data is no stored value"); }

  // Under an open tag only "$collection" takes an object. Otherwise the object is pushed as
  // Pending, since only its first name will show whether it is a tag or a collection.
  bool start_object(std::size_t) {
    if (const std::string* tag = OpenTag()) {
      if (*tag != kTagCollection) BadTagValue(*tag);
      // Inside {"$collection": ...} the object is the collection, whatever its first name.
      Push(Frame::Kind::Collection).collection = std::make_shared<KVCollection>();
      return true;
    }
    Push(Frame::Kind::Pending);
    return true;
  }

  bool key(string_t& name) {
    Frame& top = stack_.back();
    if (top.kind == Frame::Kind::Tag) {
      // A tagged object holds exactly one member.
      Fail(kErrTypeMismatch, "a tagged value {\"" + top.key + "\": ...} has no further members");
    }
    if (top.kind == Frame::Kind::Pending) {
      if (IsTagName(name)) {
        top.kind = Frame::Kind::Tag;
        top.key = std::move(name);
        // A tag object adds no nesting level, so the count Push added is taken back; Pop then
        // skips the decrement for Tag frames.
        --containers_;
        if (top.key != kTagInteger && top.key != kTagDouble && top.key != kTagDate &&
            top.key != kTagEmpty && top.key != kTagCollection) {
          Fail(kErrTypeMismatch, "unknown tag \"" + top.key + "\"");
        }
        return true;
      }
      top.kind = Frame::Kind::Collection;
      top.collection = std::make_shared<KVCollection>();
    }
    top.key = std::move(name);
    top.inMember = true;
    // Checked as soon as the name is read, before its value is built.
    if (top.collection->Exists(top.key)) {
      Fail(kErrDuplicateKey, "the member name appears twice in one object");
    }
    return true;
  }

  bool end_object() {
    Frame top = std::move(stack_.back());
    Pop();
    switch (top.kind) {
      // No names were read, so the object was {}: an empty collection.
      case Frame::Kind::Pending:
        return Deliver(Variant(std::make_shared<KVCollection>()));
      case Frame::Kind::Collection:
        return Deliver(Variant(std::move(top.collection)));
      // The tag's value was stored by Deliver, and it now goes to the enclosing container.
      default:  // a tag, whose value has been read
        return Deliver(std::move(top.value));
    }
  }

  bool start_array(std::size_t) {
    // No tag takes an array.
    if (const std::string* tag = OpenTag()) BadTagValue(*tag);
    Push(Frame::Kind::Array).array = std::make_shared<KVArray>();
    return true;
  }

  bool end_array() {
    std::shared_ptr<KVArray> array = std::move(stack_.back().array);
    Pop();
    return Deliver(Variant(std::move(array)));
  }

  // Throws instead of returning false, so a parse error never reaches Result with a partly built
  // tree.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw EngineError(kErrInvalidFileFormat, std::string("Invalid JSON text: ") + error.what());
  }

 private:
  // One open object or array. A Pending frame turns into a Collection or a Tag when its first name
  // is read.
  struct Frame {
    enum class Kind { Pending, Collection, Array, Tag } kind;
    std::shared_ptr<KVCollection> collection;
    std::shared_ptr<KVArray> array;
    std::string key;        // Collection: the member being read; Tag: the tag
    bool inMember = false;  // Collection: a member's name has been read, its value not yet
    bool hasValue = false;  // Tag: its value has been read
    Variant value;
  };

  // The tag whose value comes next, or nullptr when the next value is no tag's.
  const std::string* OpenTag() const {
    if (stack_.empty()) return nullptr;
    const Frame& top = stack_.back();
    return top.kind == Frame::Kind::Tag && !top.hasValue ? &top.key : nullptr;
  }

  [[noreturn]] void BadTagValue(const std::string& tag) const {
    std::string_view expected = tag == kTagInteger ? "a whole number"
                                : tag == kTagDouble
                                    ? "a number, \"NaN\", \"Infinity\" or \"-Infinity\""
                                : tag == kTagDate  ? "a date text"
                                : tag == kTagEmpty ? "null"
                                                   : "an object";
    Fail(kErrTypeMismatch, "the value of \"" + tag + "\" must be " + std::string(expected));
  }

  // Under "$double" any whole number is accepted, as asDouble; under "$integer" it must fit 16
  // bits. Untagged, it becomes a Long and must fit 32 bits; e.g. a plain 40000 gives a Long, and
  // {"$integer": 40000} fails with an overflow.
  bool WholeNumber(int64_t value, bool huge, double asDouble) {
    if (const std::string* tag = OpenTag()) {
      if (*tag == kTagDouble) return Deliver(Variant(asDouble));
      if (*tag != kTagInteger) BadTagValue(*tag);
      if (huge || value < std::numeric_limits<int16_t>::min() ||
          value > std::numeric_limits<int16_t>::max()) {
        Fail(kErrOverflow, "the number is outside the Integer range -32768..32767");
      }
      return Deliver(Variant(static_cast<int16_t>(value)));
    }
    if (huge || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      Fail(kErrOverflow, "the number is outside the Long range -2147483648..2147483647");
    }
    return Deliver(Variant(static_cast<int32_t>(value)));
  }

  bool Deliver(Variant value) {
    // With no open frame the value is the top-level one, and it must be a collection.
    if (stack_.empty()) {
      root_ = value.As<KVCollection>();
      if (!root_) Fail(kErrTypeMismatch, "the JSON value must be an object (a collection)");
      return true;
    }
    Frame& top = stack_.back();
    switch (top.kind) {
      case Frame::Kind::Collection:
        // The key was already checked against duplicates in key(); it is cleared so that Fail no
        // longer names a member that has been read.
        top.collection->Add(std::move(value), std::move(top.key));
        top.key.clear();
        top.inMember = false;
        break;
      case Frame::Kind::Array:
        top.array->Add(std::move(value));
        break;
      default:
        // A tag's frame keeps its value until end_object delivers it to the parent.
        top.value = std::move(value);
        top.hasValue = true;
        break;
    }
    return true;
  }

  Frame& Push(Frame::Kind kind) {
    // containers_ counts open objects and arrays, tags excluded. The root object is 1, so the
    // limit kMaxDepth + 1 allows kMaxDepth levels below the root, as in the binary format.
    if (++containers_ > kvd::kMaxDepth + 1) {
      Fail(kErrTypeMismatch,
           "objects and arrays nest deeper than " + std::to_string(kvd::kMaxDepth) + " levels");
    }
    stack_.push_back(Frame{kind, nullptr, nullptr, {}, false, false, {}});
    return stack_.back();
  }

  void Pop() {
    if (stack_.back().kind != Frame::Kind::Tag) --containers_;
    stack_.pop_back();
  }

  // Names the value being read by its JSON pointer.
  [[noreturn]] void Fail(int32_t number, const std::string& what) const {
    // A collection adds its member's name only while that member's value is being read, an array
    // adds its current count (the index of the item being read), and a tag adds its name. E.g.
    // [{"$integer": 99999}] under member "a" fails at "/a/0/$integer".
    std::string pointer;
    for (const Frame& frame : stack_) {
      if (frame.kind == Frame::Kind::Collection && frame.inMember) {
        AppendPointerToken(pointer, frame.key);
      } else if (frame.kind == Frame::Kind::Array) {
        AppendPointerToken(pointer, std::to_string(frame.array->Count()));
      } else if (frame.kind == Frame::Kind::Tag) {
        AppendPointerToken(pointer, frame.key);
      }
    }
    throw EngineError(number, "Invalid JSON value at " + PlaceText(pointer) + ": " + what);
  }

  std::vector<Frame> stack_;
  int containers_ = 0;
  std::shared_ptr<KVCollection> root_;
};

// Replays a parsed value as parse events, so that both entry points share one set of rules.
void Replay(const Json& j, TreeBuilder& builder) {
  switch (j.type()) {
    case Json::value_t::null:
      builder.null();
      return;
    case Json::value_t::boolean:
      builder.boolean(j.get<bool>());
      return;
    case Json::value_t::number_integer:
      builder.number_integer(j.get<Json::number_integer_t>());
      return;
    case Json::value_t::number_unsigned:
      builder.number_unsigned(j.get<Json::number_unsigned_t>());
      return;
    case Json::value_t::number_float:
      // A replayed float has no source text; TreeBuilder ignores that argument anyway.
      builder.number_float(j.get<Json::number_float_t>(), {});
      return;
    case Json::value_t::string: {
      // TreeBuilder's string and key take mutable references, so each gets its own copy.
      std::string s = j.get<std::string>();
      builder.string(s);
      return;
    }
    case Json::value_t::object:
      builder.start_object(j.size());
      for (const auto& [name, value] : j.items()) {
        std::string key = name;
        builder.key(key);
        Replay(value, builder);
      }
      builder.end_object();
      return;
    case Json::value_t::array:
      builder.start_array(j.size());
      for (const Json& item : j) Replay(item, builder);
      builder.end_array();
      return;
    // Binary values, and any other type, are refused through the same event that the parser would
    // raise.
    default: {
      Json::binary_t none;
      builder.binary(none);
      return;
    }
  }
}

}  // namespace

Json ToJson(const KVCollection& collection) {
  // The root node has no parent, so it adds nothing to error pointers.
  PathNode root{nullptr, {}, -1};
  return CollectionToJson(collection, 0, root);
}

// Indents by two spaces per level.
std::string ToJsonText(const KVCollection& collection) { return ToJson(collection).dump(2); }

std::shared_ptr<KVCollection> FromJson(const Json& json) {
  TreeBuilder builder;
  // Replay raises the same events as the parser, so a parsed value is checked by the same rules as
  // text.
  Replay(json, builder);
  return builder.Result();
}

std::shared_ptr<KVCollection> FromJsonText(std::string_view text) {
  TreeBuilder builder;
  // Faults arrive as exceptions from the builder, not through the parser's return value; Result
  // then refuses input that produced no value.
  Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.Result();
}

}  // namespace vornex
