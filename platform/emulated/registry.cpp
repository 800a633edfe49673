/*
 * Holds an in-memory registry as three node trees (HKLM, HKCU, HKU) and serves Windows-style key
 * and value calls on them, returning Win32 error codes. Subkeys are kept sorted without regard to
 * case and found by binary search, while values keep creation order and get a case-insensitive
 * index once a key holds many of them. HKCR is not stored: Resolve pairs HKCU\Software\Classes
 * (primary) with HKLM\SOFTWARE\Classes (secondary), reads merge the two sides, and new HKCR keys
 * are created under HKLM. Import parses and validates the whole file before it changes any node,
 * then applies sections in file order, and changes set the dirty flag.
 */
#include "platform/emulated/registry.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "platform/emulated/reg_file.h"

namespace vornex::emulated {
namespace detail {

// is_transparent lets the index be searched with a string_view without building a std::string. The
// hash must agree with EqualsNoCase, so names that differ only in case land in the same bucket.
struct NoCaseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return HashNoCase(s); }
};

struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};

struct RegNode {
  std::string name;                                // as created
  // Child names are unique without regard to case, because ChildOrCreate returns an existing match
  // instead of inserting a new one.
  std::vector<std::unique_ptr<RegNode>> children;  // sorted by CompareNoCase of their names
  // Each name appears at most once, compared without case, because PutValue replaces a match in
  // place.
  std::vector<os::RegValue> values;                // in creation order
  // Name -> position, built once a key holds many values; dropped when one is deleted.
  std::unique_ptr<std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEqual>> index;
};

}  // namespace detail

namespace {

using Node = detail::RegNode;
using Children = std::vector<std::unique_ptr<Node>>;

// Above 16 values FindValue builds and uses the index; at 16 or fewer it scans the values
// linearly.
constexpr std::size_t kValueIndexThreshold = 16;
// Sentinel position returned by FindValue when no value has the name.
constexpr std::size_t kNoValue = static_cast<std::size_t>(-1);
// Stored homes of the merged HKCR view; Create builds the HKLM one with this spelling when it is
// missing.
constexpr std::string_view kClassesLocalMachine = "SOFTWARE\\Classes";
constexpr std::string_view kClassesCurrentUser = "Software\\Classes";
// Number of names in either Classes path, added to an HKCR path's depth when the import is
// validated.
constexpr std::size_t kClassesDepth = 2;

// Returns the first child that does not sort before name, using the same case-insensitive order
// the children are kept in.
Children::const_iterator LowerBound(const Children& children, std::string_view name) {
  return std::lower_bound(children.begin(), children.end(), name,
                          [](const std::unique_ptr<Node>& child, std::string_view n) {
                            return CompareNoCase(child->name, n) < 0;
                          });
}

Node* FindChild(const Node* node, std::string_view name) {
  // A null node gives null, so Walk and Resolve can carry on past a missing level without
  // checking.
  if (node == nullptr) return nullptr;
  auto it = LowerBound(node->children, name);
  if (it == node->children.end() || CompareNoCase((*it)->name, name) != 0) return nullptr;
  return it->get();
}

// Sets created to true only and never resets it, so a caller walking a whole path learns whether
// any level was new.
Node* ChildOrCreate(Node& node, std::string_view name, bool& created) {
  Children& children = node.children;
  // Keys usually arrive in order (a .reg file is sorted): try the end first.
  auto it = children.empty() || CompareNoCase(children.back()->name, name) < 0
                ? children.end()
                : children.begin() + (LowerBound(children, name) - children.begin());
  // An existing match is returned with the case it was first created with.
  if (it != children.end() && CompareNoCase((*it)->name, name) == 0) return it->get();
  auto child = std::make_unique<Node>();
  child->name.assign(name);
  created = true;
  return children.insert(it, std::move(child))->get();
}

// A line break cannot be written in a .reg name: such a name would make the saved registry
// unreadable, so it is refused like any other invalid name.
bool HasLineBreak(std::string_view name) { return name.find_first_of("\r\n") != name.npos; }

// Drops one leading and one trailing backslash and counts the names. False when a name is
// empty or holds a line break, or the path is deeper than kMaxKeyDepth.
bool NormalizePath(std::string_view& path, std::size_t& depth) {
  // Only one leading and one trailing backslash are dropped, so "\\A" keeps an empty first name
  // and fails below.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  depth = 0;
  // An empty path is the hive root: depth 0 and valid.
  if (path.empty()) return true;
  if (HasLineBreak(path)) return false;
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('\\', start);
    // Rejects empty names. For example "A\\\\B" fails at end == start, and "A\\\\" trimmed to
    // "A\\" fails at start == size. A valid path such as "A\\B\\" becomes "A\\B" with depth 2.
    if (end == start || start == path.size()) return false;
    if (++depth > kMaxKeyDepth) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool IsRootPath(std::string_view path) {
  std::size_t depth;
  return NormalizePath(path, depth) && depth == 0;
}

// Calls visit(name) for each name of a normalized path until it returns false.
template <class F>
void ForEachName(std::string_view path, F&& visit) {
  if (path.empty()) return;
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('\\', start);
    // visit runs before the end check, so the last name is visited too.
    if (!visit(path.substr(start, end - start)) || end == std::string_view::npos) return;
    start = end + 1;
  }
}

// Returns null as soon as any name is missing; a null starting node stays null.
Node* Walk(Node* node, std::string_view path) {
  ForEachName(path, [&](std::string_view name) {
    node = FindChild(node, name);
    return node != nullptr;
  });
  return node;
}

// Visits the children of a and b merged in key order, a name present in both once: visit(x, y)
// with x from a and y from b, either null when the other list lacks the name.
template <class F>
void ForEachMergedChild(const Node* a, const Node* b, F&& visit) {
  static const Children kNone;
  const Children& left = a != nullptr ? a->children : kNone;
  const Children& right = b != nullptr ? b->children : kNone;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < left.size() || j < right.size()) {
    // An exhausted side counts as sorting after the other, so the remaining children of one list
    // still come out in order.
    int order = i == left.size()    ? 1
                : j == right.size() ? -1
                                    : CompareNoCase(left[i]->name, right[j]->name);
    // When the names are equal both sides advance, and the pair is visited once with both pointers
    // set.
    Node* x = order <= 0 ? left[i++].get() : nullptr;
    Node* y = order >= 0 ? right[j++].get() : nullptr;
    visit(x, y);
  }
}

std::size_t FindValue(Node& node, std::string_view name) {
  // The index is built on the first lookup after the key passes the threshold, and is then kept up
  // to date by PutValue.
  if (node.values.size() > kValueIndexThreshold) {
    if (!node.index) {
      node.index = std::make_unique<decltype(node.index)::element_type>();
      node.index->reserve(node.values.size());
      for (std::size_t i = 0; i < node.values.size(); ++i) {
        // Positions stay valid as long as values are only appended or replaced in place.
        node.index->emplace(node.values[i].name, i);
      }
    }
    auto it = node.index->find(name);
    return it == node.index->end() ? kNoValue : it->second;
  }
  for (std::size_t i = 0; i < node.values.size(); ++i) {
    if (EqualsNoCase(node.values[i].name, name)) return i;
  }
  return kNoValue;
}

// Replacing a value keeps its place and the case of its name.
void PutValue(Node& node, os::RegValue&& value) {
  std::size_t i = FindValue(node, value.name);
  if (i != kNoValue) {
    node.values[i].type = value.type;
    node.values[i].data = std::move(value.data);
    return;
  }
  node.values.push_back(std::move(value));
  // Updates the index only when it already exists; otherwise the next lookup past the threshold
  // builds it including this value.
  if (node.index) node.index->emplace(node.values.back().name, node.values.size() - 1);
}

bool RemoveValue(Node& node, std::string_view name) {
  std::size_t i = FindValue(node, name);
  if (i == kNoValue) return false;
  node.values.erase(node.values.begin() + static_cast<std::ptrdiff_t>(i));
  // Erasing shifts every later position, so the index is dropped instead of patched and is rebuilt
  // on the next lookup.
  node.index.reset();
  return true;
}

// The values of a key of the merged view: the HKCU key's (primary) in their order, then those
// of the HKLM key (secondary) whose names the HKCU key lacks, in theirs.
template <class F>
void ForEachMergedValue(Node* primary, Node* secondary, F&& visit) {
  if (primary != nullptr) {
    for (const auto& value : primary->values) visit(value);
  }
  if (secondary != nullptr) {
    for (const auto& value : secondary->values) {
      // A secondary value whose name the primary side also holds stays hidden, so each name
      // appears once in the merged view.
      if (primary == nullptr || FindValue(*primary, value.name) == kNoValue) visit(value);
    }
  }
}

// Depth stays bounded by kMaxKeyDepth, so recursion is safe here.
void ExportTree(Node* primary, Node* secondary, std::string& path, RegFileWriter& writer) {
  // Values are written before subkeys, and path is extended and cut back around each child, so one
  // buffer serves the whole walk.
  writer.BeginKey(path);
  ForEachMergedValue(primary, secondary,
                     [&](const os::RegValue& value) { writer.WriteValue(value); });
  ForEachMergedChild(primary, secondary, [&](Node* x, Node* y) {
    std::size_t length = path.size();
    path += '\\';
    // When both sides hold the name, the HKCU spelling is used.
    path += (x != nullptr ? x : y)->name;
    ExportTree(x, y, path, writer);
    path.resize(length);
  });
}

}  // namespace

// Starts with three empty roots; HKCR has none of its own.
EmulatedRegistry::EmulatedRegistry()
    : localMachine_(std::make_unique<Node>()),
      currentUser_(std::make_unique<Node>()),
      users_(std::make_unique<Node>()) {}

EmulatedRegistry::~EmulatedRegistry() = default;

// Gives null for HKCR and any unknown handle, which the public calls turn into
// kErrorInvalidHandle.
EmulatedRegistry::Node* EmulatedRegistry::StoredRoot(uint32_t hive) const {
  switch (hive) {
    case os::kHkeyLocalMachine:
      return localMachine_.get();
    case os::kHkeyCurrentUser:
      return currentUser_.get();
    case os::kHkeyUsers:
      return users_.get();
    default:
      return nullptr;
  }
}

EmulatedRegistry::View EmulatedRegistry::Resolve(uint32_t hive, std::string_view key,
                                                 std::string* storedPath) const {
  View view;
  std::size_t depth;
  if (!NormalizePath(key, depth)) return view;
  if (hive == os::kHkeyClassesRoot) {
    // The HKCU side is primary, so its keys and values take precedence in merged reads.
    view.primary = Walk(currentUser_.get(), kClassesCurrentUser);
    view.secondary = Walk(localMachine_.get(), kClassesLocalMachine);
  } else {
    view.primary = StoredRoot(hive);
  }
  // For the stored hives secondary stays null throughout, because FindChild keeps null as null.
  ForEachName(key, [&](std::string_view name) {
    view.primary = FindChild(view.primary, name);
    view.secondary = FindChild(view.secondary, name);
    if (!view.Exists()) return false;
    if (storedPath != nullptr) {
      *storedPath += '\\';
      *storedPath += (view.primary != nullptr ? view.primary : view.secondary)->name;
    }
    return true;
  });
  return view;
}

EmulatedRegistry::Node* EmulatedRegistry::Create(uint32_t hive, std::string_view key,
                                                 uint32_t& error) {
  std::size_t depth;
  // The handle is checked before the path, so a bad handle wins over a bad path.
  if (hive != os::kHkeyClassesRoot && StoredRoot(hive) == nullptr) {
    error = os::kErrorInvalidHandle;
    return nullptr;
  }
  if (!NormalizePath(key, depth)) {
    error = os::kErrorInvalidParameter;
    return nullptr;
  }
  if (hive == os::kHkeyClassesRoot) {
    // Only the HKCU side is checked here; a key present only under HKLM is found again by
    // ChildOrCreate in the HKLM call below.
    if (Node* existing = Resolve(hive, key).primary) {
      error = os::kErrorSuccess;
      return existing;
    }
    std::string stored(kClassesLocalMachine);
    if (!key.empty()) {
      stored += '\\';
      stored += key;
    }
    // For example, HKCR "Foo\\Bar" becomes HKLM "SOFTWARE\\Classes\\Foo\\Bar". The two extra names
    // can push a path past kMaxKeyDepth and make this call fail with kErrorInvalidParameter, which
    // is why ValidateImport adds kClassesDepth.
    return Create(os::kHkeyLocalMachine, stored, error);
  }
  Node* node = StoredRoot(hive);
  bool created = false;
  ForEachName(key, [&](std::string_view name) {
    // Missing intermediate keys are created along the way; NormalizePath has already ruled out
    // empty names.
    node = ChildOrCreate(*node, name, created);
    return true;
  });
  // Dirty only when at least one node was added, so re-creating an existing key changes nothing.
  if (created) dirty_ = true;
  error = os::kErrorSuccess;
  return node;
}

// Never creates a key, except the HKCR root, which is created under HKLM on first write. Otherwise
// a missing key returns kErrorFileNotFound.
EmulatedRegistry::Node* EmulatedRegistry::WriteTarget(uint32_t hive, std::string_view key,
                                                      uint32_t& error) {
  if (hive != os::kHkeyClassesRoot && StoredRoot(hive) == nullptr) {
    error = os::kErrorInvalidHandle;
    return nullptr;
  }
  View view = Resolve(hive, key);
  if (view.Exists()) {
    error = os::kErrorSuccess;
    // Writes to an HKCR key go to the HKCU copy when there is one.
    return view.primary != nullptr ? view.primary : view.secondary;
  }
  // The merged view's root always exists; its writes land in HKLM\SOFTWARE\Classes.
  if (hive == os::kHkeyClassesRoot && IsRootPath(key)) return Create(hive, key, error);
  error = os::kErrorFileNotFound;
  return nullptr;
}

uint32_t EmulatedRegistry::RemoveKey(uint32_t hive, std::string_view key, bool tree) {
  if (hive != os::kHkeyClassesRoot && StoredRoot(hive) == nullptr) {
    return os::kErrorInvalidHandle;
  }
  std::size_t depth;
  // An invalid path returns kErrorFileNotFound rather than kErrorInvalidParameter, and a hive root
  // can never be removed.
  if (!NormalizePath(key, depth)) return os::kErrorFileNotFound;
  if (depth == 0) return os::kErrorAccessDenied;
  // Splits off the last name, e.g. "A\\B\\C" gives parent "A\\B" and last "C".
  std::size_t cut = key.rfind('\\');
  std::string_view parentPath =
      cut == std::string_view::npos ? std::string_view() : key.substr(0, cut);
  std::string_view last = cut == std::string_view::npos ? key : key.substr(cut + 1);
  View parent = Resolve(hive, parentPath);

  auto removeFrom = [&](Node* node) -> uint32_t {
    if (node == nullptr) return os::kErrorFileNotFound;
    auto it = LowerBound(node->children, last);
    if (it == node->children.end() || CompareNoCase((*it)->name, last) != 0) {
      return os::kErrorFileNotFound;
    }
    // Without tree, only subkeys block removal; values do not.
    if (!tree && !(*it)->children.empty()) return os::kErrorAccessDenied;
    // Erasing the owning unique_ptr frees the whole subtree.
    node->children.erase(it);
    dirty_ = true;
    return os::kErrorSuccess;
  };

  if (hive != os::kHkeyClassesRoot) return removeFrom(parent.primary);
  // A tree delete on HKCR removes the key from both sides and succeeds if either side had it.
  if (tree) {
    uint32_t fromUser = removeFrom(parent.primary);
    uint32_t fromMachine = removeFrom(parent.secondary);
    return fromUser == os::kErrorSuccess || fromMachine == os::kErrorSuccess
               ? os::kErrorSuccess
               : os::kErrorFileNotFound;
  }
  uint32_t result = removeFrom(parent.primary);
  // A single-key delete tries HKCU first and falls back to HKLM only when HKCU lacks the key;
  // kErrorAccessDenied from HKCU is returned unchanged.
  return result == os::kErrorFileNotFound ? removeFrom(parent.secondary) : result;
}

bool EmulatedRegistry::KeyExists(uint32_t hive, std::string_view key) {
  // The HKCR root always exists, even when neither Classes key does.
  if (hive == os::kHkeyClassesRoot && IsRootPath(key)) return true;
  return Resolve(hive, key).Exists();
}

uint32_t EmulatedRegistry::CreateKey(uint32_t hive, std::string_view key) {
  uint32_t error;
  Create(hive, key, error);
  return error;
}

uint32_t EmulatedRegistry::DeleteKey(uint32_t hive, std::string_view key) {
  return RemoveKey(hive, key, false);
}

uint32_t EmulatedRegistry::DeleteKeyTree(uint32_t hive, std::string_view key) {
  return RemoveKey(hive, key, true);
}

uint32_t EmulatedRegistry::QueryValue(uint32_t hive, std::string_view key, std::string_view name,
                                      os::RegValue& value) {
  if (hive != os::kHkeyClassesRoot && StoredRoot(hive) == nullptr) {
    return os::kErrorInvalidHandle;
  }
  View view = Resolve(hive, key);
  // The HKCU side is searched first, so its value hides an HKLM value with the same name.
  for (Node* node : {view.primary, view.secondary}) {
    if (node == nullptr) continue;
    std::size_t i = FindValue(*node, name);
    if (i != kNoValue) {
      value = node->values[i];
      return os::kErrorSuccess;
    }
  }
  return os::kErrorFileNotFound;
}

uint32_t EmulatedRegistry::SetValue(uint32_t hive, std::string_view key, std::string_view name,
                                    uint32_t type, std::string_view data) {
  uint32_t error;
  Node* node = WriteTarget(hive, key, error);
  if (node == nullptr) return error;
  // Key errors are reported before a bad value name is checked.
  if (HasLineBreak(name)) return os::kErrorInvalidParameter;
  // Type and data are stored exactly as passed, whatever their size.
  PutValue(*node, os::RegValue{std::string(name), type, std::string(data)});
  // The dirty flag is set even when the value written equals the old one.
  dirty_ = true;
  return os::kErrorSuccess;
}

uint32_t EmulatedRegistry::DeleteValue(uint32_t hive, std::string_view key, std::string_view name) {
  if (hive != os::kHkeyClassesRoot && StoredRoot(hive) == nullptr) {
    return os::kErrorInvalidHandle;
  }
  View view = Resolve(hive, key);
  for (Node* node : {view.primary, view.secondary}) {
    // Removes the value only from the first side that holds it, so an HKLM value hidden by an HKCU
    // one becomes visible afterwards.
    if (node != nullptr && RemoveValue(*node, name)) {
      dirty_ = true;
      return os::kErrorSuccess;
    }
  }
  return os::kErrorFileNotFound;
}

uint32_t EmulatedRegistry::EnumKeys(uint32_t hive, std::string_view key,
                                    std::vector<std::string>& names) {
  // Cleared first, so every failing call leaves the output empty.
  names.clear();
  if (hive != os::kHkeyClassesRoot && StoredRoot(hive) == nullptr) {
    return os::kErrorInvalidHandle;
  }
  View view = Resolve(hive, key);
  if (!view.Exists()) {
    // The HKCR root enumerates as empty with success when neither Classes key exists.
    return hive == os::kHkeyClassesRoot && IsRootPath(key) ? os::kErrorSuccess
                                                           : os::kErrorFileNotFound;
  }
  // Names come out merged in sorted order, each once, with the HKCU spelling taking precedence.
  ForEachMergedChild(view.primary, view.secondary, [&](const Node* x, const Node* y) {
    names.push_back((x != nullptr ? x : y)->name);
  });
  return os::kErrorSuccess;
}

uint32_t EmulatedRegistry::EnumValues(uint32_t hive, std::string_view key,
                                      std::vector<os::RegValue>& values) {
  values.clear();
  if (hive != os::kHkeyClassesRoot && StoredRoot(hive) == nullptr) {
    return os::kErrorInvalidHandle;
  }
  View view = Resolve(hive, key);
  if (!view.Exists()) {
    return hive == os::kHkeyClassesRoot && IsRootPath(key) ? os::kErrorSuccess
                                                           : os::kErrorFileNotFound;
  }
  ForEachMergedValue(view.primary, view.secondary,
                     [&](const os::RegValue& value) { values.push_back(value); });
  return os::kErrorSuccess;
}

// Checks every section before any is applied, so a bad line later in the file leaves the registry
// untouched. HKCR paths count two extra levels because they are stored under SOFTWARE\Classes.
bool EmulatedRegistry::ValidateImport(const std::vector<RegFileSection>& sections,
                                      std::string& error) const {
  for (const auto& section : sections) {
    std::string_view path = section.path;
    std::size_t depth;
    std::string reason;
    if (!NormalizePath(path, depth) ||
        depth + (section.hive == os::kHkeyClassesRoot ? kClassesDepth : 0) > kMaxKeyDepth) {
      reason = "key path deeper than " + std::to_string(kMaxKeyDepth) + " keys";
    } else if (section.remove && depth == 0) {
      reason = "a hive root cannot be deleted";
    }
    if (!reason.empty()) {
      error = "line " + std::to_string(section.line) + ": " + reason;
      return false;
    }
  }
  return true;
}

bool EmulatedRegistry::Import(std::string_view regFileBytes, std::string& error) {
  std::vector<RegFileSection> sections;
  if (!ParseRegFile(regFileBytes, sections, error) || !ValidateImport(sections, error)) {
    return false;
  }
  for (auto& section : sections) {
    if (section.remove) {
      // The result is ignored, so deleting a key that does not exist is not an error.
      RemoveKey(section.hive, section.path, true);
      continue;
    }
    uint32_t result;
    Node* node = Create(section.hive, section.path, result);
    if (node == nullptr) continue;  // ruled out by ValidateImport
    for (auto& entry : section.values) {
      if (!entry.remove) {
        PutValue(*node, std::move(entry.value));
        dirty_ = true;
      } else if (section.hive == os::kHkeyClassesRoot) {
        DeleteValue(section.hive, section.path, entry.value.name);
      } else if (RemoveValue(*node, entry.value.name)) {
        // Dirty only when a value was actually removed.
        dirty_ = true;
      }
    }
  }
  return true;
}

std::optional<std::string> EmulatedRegistry::Export(std::string_view fullKeyPath) const {
  RegFileWriter writer;
  std::string path;
  // An empty path exports the three stored hives; HKCR is left out because its content lives under
  // HKLM and HKCU.
  if (fullKeyPath.empty()) {
    for (uint32_t hive : {os::kHkeyLocalMachine, os::kHkeyCurrentUser, os::kHkeyUsers}) {
      path.assign(RegNameOfHive(hive));
      ExportTree(StoredRoot(hive), nullptr, path, writer);
    }
    return writer.Finish();
  }
  uint32_t hive;
  std::string_view key;
  if (!SplitFullRegPath(fullKeyPath, hive, key)) return std::nullopt;
  path.assign(RegNameOfHive(hive));
  View view = Resolve(hive, key, &path);
  // Gives nullopt for an unknown hive prefix or a missing key, except the HKCR root, which is
  // exported even when neither side exists.
  if (!view.Exists() && !(hive == os::kHkeyClassesRoot && IsRootPath(key))) return std::nullopt;
  ExportTree(view.primary, view.secondary, path, writer);
  return writer.Finish();
}

}  // namespace vornex::emulated
