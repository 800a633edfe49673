// Fuzz target of the JSON form of a data file (vornex kv import): any text is either refused with
// an engine error or read into a tree that exports and imports back to the same stored bytes.
#include "base/error.h"
#include "fuzz/fuzz_check.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"

namespace {

using vornex::fuzz::Require;

bool IsJsonError(int32_t number) {
  return number == vornex::kErrInvalidFileFormat || number == vornex::kErrTypeMismatch ||
         number == vornex::kErrOverflow || number == vornex::kErrDuplicateKey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::shared_ptr<vornex::KVCollection> tree;
  try {
    tree = vornex::FromJsonText(vornex::fuzz::AsText(data, size));
  } catch (const vornex::EngineError& e) {
    Require(IsJsonError(e.Number()), "a bad JSON text is refused with a documented error");
    return 0;
  }
  Require(tree != nullptr, "an accepted text gives a tree");

  std::string stored = tree->ToBytes();
  auto again = vornex::FromJsonText(vornex::ToJsonText(*tree));
  Require(again->ToBytes() == stored, "kv export of an imported tree imports to the same file");
  vornex::KVCollection loaded;
  loaded.FromBytes(stored, "fuzz.kvd");
  Require(loaded.ToBytes() == stored, "an imported tree saves and loads");
  return 0;
}
