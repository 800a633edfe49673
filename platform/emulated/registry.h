// The emulated machine's registry: an in-memory tree of keys and typed values behind the
// platform's Registry interface, loaded from and saved as .reg text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/platform.h"

namespace vornex::emulated {

struct RegFileSection;
namespace detail {
struct RegNode;
}

// Windows refuses keys deeper than this; the bound also keeps every walk of the tree shallow.
inline constexpr std::size_t kMaxKeyDepth = 512;

// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS are stored; HKEY_CLASSES_ROOT is the
// merged view of HKCU\Software\Classes over HKLM\SOFTWARE\Classes. Names match without regard
// to case (Unicode simple case folding, base/text.h) and keep the case they were created with;
// subkeys enumerate sorted without regard to case, values in creation order. Results are Win32
// error codes: an unknown hive gives kErrorInvalidHandle; a path with an empty name (or deeper than
// kMaxKeyDepth) gives kErrorInvalidParameter on create and kErrorFileNotFound elsewhere. Key and
// value names holding a line break are refused (kErrorInvalidParameter): .reg text cannot carry
// them.
//
// The merged view is one view for every read: a key exists when it exists under either;
// EnumKeys gives the union of both; a value is the HKCU key's when that key has it, else the
// HKLM key's (QueryValue), and EnumValues lists exactly those values, the HKCU key's in their
// order followed by the HKLM key's that HKCU lacks, in theirs. Changes go to the HKCU key when it
// exists, else to HKLM (created there as needed); DeleteValue removes the value that a read
// finds (an HKLM value of the same name then shows through).
class EmulatedRegistry : public os::Registry {
 public:
  EmulatedRegistry();
  ~EmulatedRegistry() override;
  EmulatedRegistry(const EmulatedRegistry&) = delete;
  EmulatedRegistry& operator=(const EmulatedRegistry&) = delete;

  bool KeyExists(uint32_t hive, std::string_view key) override;
  uint32_t CreateKey(uint32_t hive, std::string_view key) override;
  uint32_t DeleteKey(uint32_t hive, std::string_view key) override;
  uint32_t QueryValue(uint32_t hive, std::string_view key, std::string_view name,
                      os::RegValue& value) override;
  uint32_t SetValue(uint32_t hive, std::string_view key, std::string_view name, uint32_t type,
                    std::string_view data) override;
  uint32_t DeleteValue(uint32_t hive, std::string_view key, std::string_view name) override;
  uint32_t EnumKeys(uint32_t hive, std::string_view key, std::vector<std::string>& names) override;
  uint32_t EnumValues(uint32_t hive, std::string_view key,
                      std::vector<os::RegValue>& values) override;

  // Deletes the key with everything below it. In the merged view the key goes from both
  // HKCU and HKLM, so that it is gone from the view. kErrorFileNotFound when it is missing,
  // kErrorAccessDenied for a hive root.
  uint32_t DeleteKeyTree(uint32_t hive, std::string_view key);

  // Set by every change since the last ClearDirty.
  bool Dirty() const { return dirty_; }
  void ClearDirty() { dirty_ = false; }

  // Merges a .reg file into the registry: [key] creates, [-key] deletes a key tree, "name"=-
  // deletes a value. All or nothing: on a malformed line returns false with error
  // "line N: reason" and changes nothing.
  bool Import(std::string_view regFileBytes, std::string& error);

  // The whole registry (HKLM, HKCU, HKU), or with fullKeyPath ("HKEY_LOCAL_MACHINE\SOFTWARE\X",
  // short hive names and HKCR accepted) that key with everything below it, as .reg text.
  // nullopt when the hive is unknown or the key does not exist.
  std::optional<std::string> Export(std::string_view fullKeyPath = "") const;
  // The whole registry as .reg text.
  std::string ExportAll() const { return *Export(); }

 private:
  using Node = detail::RegNode;
  // A key as one hive shows it: in the merged view the HKCU node (primary) over the HKLM node
  // (secondary); elsewhere the key's node alone.
  struct View {
    Node* primary = nullptr;
    Node* secondary = nullptr;
    bool Exists() const { return primary != nullptr || secondary != nullptr; }
  };

  Node* StoredRoot(uint32_t hive) const;
  View Resolve(uint32_t hive, std::string_view key, std::string* storedPath = nullptr) const;
  Node* Create(uint32_t hive, std::string_view key, uint32_t& error);
  Node* WriteTarget(uint32_t hive, std::string_view key, uint32_t& error);
  uint32_t RemoveKey(uint32_t hive, std::string_view key, bool tree);
  bool ValidateImport(const std::vector<RegFileSection>& sections, std::string& error) const;

  std::unique_ptr<Node> localMachine_;
  std::unique_ptr<Node> currentUser_;
  std::unique_ptr<Node> users_;
  bool dirty_ = false;
};

}  // namespace vornex::emulated
