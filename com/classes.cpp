// The creatable classes of the component.
#include "com/server.h"

namespace vornex::com {

std::span<const ServedClass> ServedClasses() { return {}; }

}  // namespace vornex::com
