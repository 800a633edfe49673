// Collection<T>: the 1-based ordered collection handed to callers, and KeyedCollection<T>:
// insertion-ordered entries under case-exact string keys with O(1) key look-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/object.h"

namespace vornex {

namespace detail {
[[noreturn]] void ThrowOutOfRange(int64_t position, std::size_t count);
[[noreturn]] void ThrowMissingKey(std::string_view key);
[[noreturn]] void ThrowDuplicateKey(std::string_view key);
}  // namespace detail

template <class T>
class Collection : public Object {
 public:
  Collection() = default;
  Collection(std::initializer_list<T> items) : items_(items) {}

  void Add(T item) { items_.push_back(std::move(item)); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 1-based; a position outside 1..Count raises EngineError 9.
  const T& Item(int64_t position) const { return items_[Check(position)]; }
  T& Item(int64_t position) { return items_[Check(position)]; }
  void Remove(int64_t position) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Check(position)));
  }
  void Clear() { items_.clear(); }
  void Reserve(std::size_t n) { items_.reserve(n); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  const std::vector<T>& Items() const { return items_; }

 private:
  std::size_t Check(int64_t position) const {
    if (position < 1 || static_cast<std::size_t>(position) > items_.size()) {
      detail::ThrowOutOfRange(position, items_.size());
    }
    return static_cast<std::size_t>(position - 1);
  }
  std::vector<T> items_;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The key index is an open-addressing table of entry positions beside the entries, so each key
// is stored once, a look-up touches one or two cache lines, and adding needs no allocation
// beyond the growth of two vectors.
template <class T>
class KeyedCollection {
 public:
  struct Entry {
    std::string key;
    T value;
  };

  // Appends under key; a key already present raises EngineError 457.
  void Add(T value, std::string key) {
    std::size_t hash = StringHash{}(key);
    if (!slots_.empty() && Slot(key, hash) != kNone) detail::ThrowDuplicateKey(key);
    if ((entries_.size() + 1) * 2 > slots_.size()) Rehash((entries_.size() + 1) * 2);
    entries_.push_back(Entry{std::move(key), std::move(value)});
    Place(hash, entries_.size() - 1);
  }

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool Exists(std::string_view key) const { return Position(key) != kNone; }
  bool ExistsAt(int64_t position) const {
    return position >= 1 && static_cast<std::size_t>(position) <= entries_.size();
  }

  // Value by key (missing: EngineError 5) or by 1-based position (outside: EngineError 9).
  const T& Item(std::string_view key) const { return entries_[Find(key)].value; }
  T& Item(std::string_view key) { return entries_[Find(key)].value; }
  const T& ItemAt(int64_t position) const { return entries_[Check(position)].value; }
  T& ItemAt(int64_t position) { return entries_[Check(position)].value; }
  // nullptr when the key is absent.
  const T* Find(std::string_view key, std::nothrow_t) const {
    std::size_t i = Position(key);
    return i == kNone ? nullptr : &entries_[i].value;
  }
  T* Find(std::string_view key, std::nothrow_t) {
    std::size_t i = Position(key);
    return i == kNone ? nullptr : &entries_[i].value;
  }

  const std::string& Key(int64_t position) const { return entries_[Check(position)].key; }
  // 1-based position of key; missing: EngineError 5.
  int32_t Index(std::string_view key) const { return static_cast<int32_t>(Find(key) + 1); }

  void Remove(std::string_view key) { RemoveIndex(Find(key)); }
  void RemoveAt(int64_t position) { RemoveIndex(Check(position)); }
  void Clear() {
    entries_.clear();
    slots_.clear();
  }
  void Reserve(std::size_t n) {
    entries_.reserve(n);
    if (n * 2 > slots_.size()) Rehash(n * 2);
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // A slot holds the high 32 bits of the key's hash and the entry's position + 1 (0: empty).
  static uint64_t SlotValue(std::size_t hash, std::size_t i) {
    return (static_cast<uint64_t>(hash) & 0xFFFFFFFF00000000u) | static_cast<uint64_t>(i + 1);
  }
  static std::size_t EntryOf(uint64_t slot) {
    return static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1;
  }

  // The slot holding key, or kNone; the table must not be empty.
  std::size_t Slot(std::string_view key, std::size_t hash) const {
    std::size_t mask = slots_.size() - 1;
    uint64_t tag = static_cast<uint64_t>(hash) & 0xFFFFFFFF00000000u;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
      uint64_t slot = slots_[s];
      if (slot == 0) return kNone;
      if ((slot & 0xFFFFFFFF00000000u) == tag && entries_[EntryOf(slot)].key == key) return s;
    }
  }
  std::size_t Position(std::string_view key) const {
    if (slots_.empty()) return kNone;
    std::size_t s = Slot(key, StringHash{}(key));
    return s == kNone ? kNone : EntryOf(slots_[s]);
  }
  void Place(std::size_t hash, std::size_t i) {
    std::size_t mask = slots_.size() - 1;
    std::size_t s = hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = SlotValue(hash, i);
  }
  // A power-of-two table of at least `minimum` slots, filled from the entries.
  void Rehash(std::size_t minimum) {
    std::size_t size = 16;
    while (size < minimum) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) Place(StringHash{}(entries_[i].key), i);
  }

  std::size_t Find(std::string_view key) const {
    std::size_t i = Position(key);
    if (i == kNone) detail::ThrowMissingKey(key);
    return i;
  }
  std::size_t Check(int64_t position) const {
    if (!ExistsAt(position)) detail::ThrowOutOfRange(position, entries_.size());
    return static_cast<std::size_t>(position - 1);
  }
  void RemoveIndex(std::size_t i) {
    // Empty the entry's slot, moving later members of its probe run back so none is cut off.
    std::size_t mask = slots_.size() - 1;
    std::size_t hole = Slot(entries_[i].key, StringHash{}(entries_[i].key));
    slots_[hole] = 0;
    for (std::size_t s = (hole + 1) & mask; slots_[s] != 0; s = (s + 1) & mask) {
      std::size_t home = StringHash{}(entries_[EntryOf(slots_[s])].key) & mask;
      // The slot may move into the hole unless its home lies cyclically in (hole, s].
      bool homeAfterHole = hole <= s ? (home > hole && home <= s) : (home > hole || home <= s);
      if (!homeAfterHole) {
        slots_[hole] = slots_[s];
        slots_[s] = 0;
        hole = s;
      }
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == entries_.size()) return;  // the last entry: no position moved
    for (uint64_t& slot : slots_) {
      if (slot != 0 && EntryOf(slot) > i) --slot;
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint64_t> slots_;
};

}  // namespace vornex
