#include "com/dispatch.h"

#include <mutex>
#include <unordered_map>

namespace vornex::com {

namespace {

std::mutex wrappersMutex;
std::unordered_map<const Object*, IUnknown*>& Wrappers() {
  static std::unordered_map<const Object*, IUnknown*> wrappers;
  return wrappers;
}

}  // namespace

IUnknown* FindWrapper(const Object* target) {
  std::lock_guard<std::mutex> hold(wrappersMutex);
  auto it = Wrappers().find(target);
  if (it == Wrappers().end()) return nullptr;
  it->second->AddRef();
  return it->second;
}

void AddWrapper(const Object* target, IUnknown* wrapper) {
  if (!target) return;
  std::lock_guard<std::mutex> hold(wrappersMutex);
  Wrappers()[target] = wrapper;
}

void RemoveWrapper(const Object* target, IUnknown* wrapper) {
  std::lock_guard<std::mutex> hold(wrappersMutex);
  auto it = Wrappers().find(target);
  if (it != Wrappers().end() && it->second == wrapper) Wrappers().erase(it);
}

}  // namespace vornex::com
