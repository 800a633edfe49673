// Fuzz target of the .kvd loader. An input that starts with the file magic is loaded as a whole
// file; any other input is framed as the payload of a valid header first, so that mutations reach
// the tree decoder instead of stopping at the checksum.
#include <bit>
#include <cmath>

#include "base/error.h"
#include "fuzz/fuzz_check.h"
#include "store/kv_array.h"
#include "store/kv_collection.h"
#include "store/kv_format.h"
#include "store/kv_json.h"

namespace {

using vornex::fuzz::Require;

constexpr std::string_view kMagicStart = "\x89VKV";

bool SameValue(const vornex::Variant& a, const vornex::Variant& b);

// Trees equal as their JSON form can carry them: dates by their text (which keeps whole
// seconds), NaN as any NaN.
bool SameTree(const vornex::KVCollection& a, const vornex::KVCollection& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 1; i <= a.Count(); ++i) {
    if (a.Keys(i) != b.Keys(i) || !SameValue(a.Item(i), b.Item(i))) return false;
  }
  return true;
}

bool SameValue(const vornex::Variant& a, const vornex::Variant& b) {
  if (a.Kind() != b.Kind()) return false;
  if (auto ca = a.As<vornex::KVCollection>()) {
    auto cb = b.As<vornex::KVCollection>();
    return cb && SameTree(*ca, *cb);
  }
  if (auto aa = a.As<vornex::KVArray>()) {
    auto ab = b.As<vornex::KVArray>();
    if (!ab || aa->Count() != ab->Count()) return false;
    for (int32_t i = 1; i <= aa->Count(); ++i) {
      if (!SameValue(aa->Item(i), ab->Item(i))) return false;
    }
    return true;
  }
  switch (a.Kind()) {
    case vornex::VariantKind::Double:
      if (std::isnan(a.AsDouble())) return std::isnan(b.AsDouble());
      return std::bit_cast<uint64_t>(a.AsDouble()) == std::bit_cast<uint64_t>(b.AsDouble());
    case vornex::VariantKind::Date:
      return a.AsDate().ToString() == b.AsDate().ToString();
    default:
      return a == b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input = vornex::fuzz::AsText(data, size);
  std::string framed;
  if (!input.starts_with(kMagicStart)) {
    framed = vornex::kvd::Frame(input);
    input = framed;
  }

  vornex::KVCollection tree;
  try {
    tree.FromBytes(input, "fuzz.kvd");
  } catch (const vornex::EngineError& e) {
    Require(e.Number() == vornex::kErrInvalidFileFormat, "a bad file is refused with error 321");
    Require(tree.Count() == 0, "a refused file leaves the collection empty");
    return 0;
  }

  // Whatever loads saves again, and the saved image is stable.
  std::string saved = tree.ToBytes();
  vornex::KVCollection reloaded;
  reloaded.FromBytes(saved, "saved.kvd");
  Require(reloaded.ToBytes() == saved, "save, load and save again gives the same bytes");

  // kv export / kv import: a tree with a JSON form reads back as the same tree.
  std::string json;
  try {
    json = vornex::ToJsonText(tree);
  } catch (const vornex::EngineError& e) {
    Require(e.Number() == vornex::kErrTypeMismatch, "a value with no JSON form is error 13");
    return 0;
  }
  auto imported = vornex::FromJsonText(json);
  Require(SameTree(tree, *imported), "kv import of kv export gives the same tree");
  return 0;
}
