// Collection<T>: the 1-based ordered collection handed to callers, and KeyedCollection<T>:
// insertion-ordered entries under case-exact string keys with O(1) key look-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

template <class T>
class KeyedCollection {
 public:
  struct Entry {
    std::string key;
    T value;
  };

  // Appends under key; a key already present raises EngineError 457.
  void Add(T value, std::string key) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (!inserted) detail::ThrowDuplicateKey(key);
    entries_.push_back(Entry{std::move(key), std::move(value)});
  }

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool Exists(std::string_view key) const { return index_.find(key) != index_.end(); }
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
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].value;
  }
  T* Find(std::string_view key, std::nothrow_t) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].value;
  }

  const std::string& Key(int64_t position) const { return entries_[Check(position)].key; }
  // 1-based position of key; missing: EngineError 5.
  int32_t Index(std::string_view key) const { return static_cast<int32_t>(Find(key) + 1); }

  void Remove(std::string_view key) { RemoveIndex(Find(key)); }
  void RemoveAt(int64_t position) { RemoveIndex(Check(position)); }
  void Clear() {
    entries_.clear();
    index_.clear();
  }
  void Reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  std::size_t Find(std::string_view key) const {
    auto it = index_.find(key);
    if (it == index_.end()) detail::ThrowMissingKey(key);
    return it->second;
  }
  std::size_t Check(int64_t position) const {
    if (!ExistsAt(position)) detail::ThrowOutOfRange(position, entries_.size());
    return static_cast<std::size_t>(position - 1);
  }
  void RemoveIndex(std::size_t i) {
    index_.erase(index_.find(std::string_view(entries_[i].key)));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t j = i; j < entries_.size(); ++j) index_.find(entries_[j].key)->second = j;
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> index_;
};

}  // namespace vornex
