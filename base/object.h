// Root of every automation object that a Variant can hold.
// Objects are reference-counted through std::shared_ptr; "no object" is nullptr.
#pragma once

namespace vornex {

class Object {
 public:
  virtual ~Object() = default;
};

}  // namespace vornex
