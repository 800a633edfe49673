// KVCollection: the ordered, string-keyed collection of variant values on which all stored
// engine data rests; nested collections and arrays make a tree that saves to one file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/collection.h"
#include "base/object.h"
#include "base/variant.h"

namespace vornex {

namespace os {
class FileSystem;
}

class KVCollection : public Object {
 public:
  using Entry = KeyedCollection<Variant>::Entry;

  KVCollection() = default;
  KVCollection(const KVCollection&) = delete;
  KVCollection& operator=(const KVCollection&) = delete;

  // A String is a key, a number a 1-based position. Missing key: EngineError 5; position out
  // of range: 9; any other kind: 13. A nested collection or array comes back as an object.
  Variant Item(const Variant& indexOrKey) const;
  // Replaces the value under an existing key or position; the entry keeps its place.
  void SetItem(const Variant& indexOrKey, Variant value);
  // Appends at the end; a key already present raises EngineError 457.
  void Add(Variant value, std::string key);
  // Removes the entry at a 1-based position; later entries move up.
  void Remove(int32_t index);
  int32_t Count() const { return entries_.Count(); }
  // Key at a 1-based position (EngineError 9 outside 1..Count).
  const std::string& Keys(int32_t index) const { return entries_.Key(index); }
  // 1-based position of key (EngineError 5 when absent).
  int32_t Index(std::string_view key) const { return entries_.Index(key); }
  // True when the key (String) or the position (number) is present; other kinds: 13.
  bool Exists(const Variant& indexOrKey) const;
  bool Exists(std::string_view key) const { return entries_.Exists(key); }
  bool Exists(const char* key) const { return key != nullptr && entries_.Exists(key); }
  bool Exists(const std::string& key) const { return entries_.Exists(key); }
  // Removes all entries and gives their memory back.
  void Clear() { entries_ = {}; }

  // Writes the whole tree to a file of the platform in use (created or replaced atomically).
  // Failure: EngineError 57 naming the path; the tree is unchanged. A value that cannot be
  // stored (an object other than a collection or array, or nesting deeper than the format
  // allows) raises 13 and nothing is written.
  void Save(std::string_view path) const;
  void Save(os::FileSystem& files, std::string_view path) const;
  // Replaces the contents with the tree in the file. A missing file raises 53, an unreadable
  // one 57, a damaged or foreign one 321; the collection is then left empty.
  void Load(std::string_view path);
  void Load(os::FileSystem& files, std::string_view path);

  // The file format: the bytes Save writes, and the reverse (errors as Load, naming
  // nameForErrors; on failure the collection is empty).
  std::string ToBytes() const;
  void FromBytes(std::string_view bytes, std::string_view nameForErrors);

  // Fast paths for hot code. The pointer is valid until the collection next changes.
  const Variant* Find(std::string_view key) const { return entries_.Find(key, std::nothrow); }
  // The nested collection under key, or nullptr when absent or not a collection.
  std::shared_ptr<KVCollection> Child(std::string_view key) const;

  void Reserve(std::size_t n) { entries_.Reserve(n); }
  void Swap(KVCollection& other) noexcept { std::swap(entries_, other.entries_); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  KeyedCollection<Variant> entries_;
};

}  // namespace vornex
