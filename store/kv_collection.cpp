/*
 * Implements KVCollection on top of KeyedCollection. Item, SetItem and Exists take a String as a
 * key and send numbers through Position as 1-based positions. Save encodes the whole tree to bytes
 * with kvd::Encode and writes them in one atomic call to the file system. Load reads the bytes,
 * decodes them into a separate collection and swaps that in. Read and write failures become
 * EngineError 53 or 57, with a plain phrase and the system error number.
 */
#include "store/kv_collection.h"

#include "platform/os/platform.h"
#include "store/kv_array.h"
#include "store/kv_format.h"

namespace vornex {
namespace {

// A numeric IndexOrKey as a 1-based position (VB rounding); kinds that are neither key nor
// number are a type mismatch.
int64_t Position(const Variant& indexOrKey) {
  // Strings never reach this switch because every caller tests GetIfString first. Only the three
  // numeric kinds are accepted; Boolean, Empty, Date and objects raise 13.
  switch (indexOrKey.Kind()) {
    case VariantKind::Integer:
    case VariantKind::Long:
    case VariantKind::Double:
      return indexOrKey.AsLong();
    default:
      throw EngineError(kErrTypeMismatch,
                        "Type mismatch: a collection entry is named by a String key or a numeric "
                        "position, not by a value of kind " +
                            std::string(KindName(indexOrKey.Kind())));
  }
}

// Maps a system error code to a short phrase and appends the number. Access denied gives "access
// is denied (system error N)", and any unlisted code gives "the operation failed".
std::string FileErrorText(uint32_t error) {
  std::string text;
  switch (error) {
    case os::kErrorFileNotFound:
      text = "the file does not exist";
      break;
    case os::kErrorPathNotFound:
      text = "the folder does not exist";
      break;
    case os::kErrorAccessDenied:
      text = "access is denied";
      break;
    case os::kErrorSharingViolation:
    case os::kErrorLockViolation:
      text = "the file is in use";
      break;
    case os::kErrorInvalidName:
    case os::kErrorBadPathName:
      text = "the path is not valid";
      break;
    default:
      text = "the operation failed";
      break;
  }
  return text + " (system error " + std::to_string(error) + ")";
}

}  // namespace

Variant KVCollection::Item(const Variant& indexOrKey) const {
  // The String test comes first, so Variant("2") is a key and never position 2.
  if (const std::string* key = indexOrKey.GetIfString()) return entries_.Item(*key);
  return entries_.ItemAt(Position(indexOrKey));
}

void KVCollection::SetItem(const Variant& indexOrKey, Variant value) {
  if (const std::string* key = indexOrKey.GetIfString()) {
    entries_.Item(*key) = std::move(value);
  } else {
    entries_.ItemAt(Position(indexOrKey)) = std::move(value);
  }
}

void KVCollection::Add(Variant value, std::string key) {
  entries_.Add(std::move(value), std::move(key));
}

void KVCollection::Remove(int32_t index) { entries_.RemoveAt(index); }

bool KVCollection::Exists(const Variant& indexOrKey) const {
  if (const std::string* key = indexOrKey.GetIfString()) return entries_.Exists(*key);
  return entries_.ExistsAt(Position(indexOrKey));
}

std::shared_ptr<KVCollection> KVCollection::Child(std::string_view key) const {
  const Variant* value = Find(key);
  return value == nullptr ? nullptr : value->As<KVCollection>();
}

std::string KVCollection::ToBytes() const {
  std::string bytes;
  kvd::Encode(*this, bytes);
  return bytes;
}

// The collection is cleared first, and the data is decoded into a separate collection. A decode
// error therefore leaves this one empty instead of half filled.
void KVCollection::FromBytes(std::string_view bytes, std::string_view nameForErrors) {
  Clear();
  KVCollection fresh;
  kvd::Decode(bytes, nameForErrors, fresh);
  Swap(fresh);
}

void KVCollection::Save(std::string_view path) const { Save(os::CurrentPlatform().Files(), path); }

void KVCollection::Save(os::FileSystem& files, std::string_view path) const {
  // The whole tree is encoded before the file is touched. An unstorable value raises 13 and
  // nothing is written.
  std::string bytes = ToBytes();
  // The tests show that a failed atomic write keeps the old file and leaves no temporary file
  // behind.
  if (uint32_t error = files.WriteFileAtomic(path, bytes); error != os::kErrorSuccess) {
    throw EngineError(kErrFileIo,
                      "Cannot save \"" + std::string(path) + "\": " + FileErrorText(error));
  }
}

void KVCollection::Load(std::string_view path) { Load(os::CurrentPlatform().Files(), path); }

void KVCollection::Load(os::FileSystem& files, std::string_view path) {
  // The collection is cleared before the read, so a missing or unreadable file also leaves it
  // empty.
  Clear();
  std::string bytes;
  if (uint32_t error = files.ReadFile(path, bytes); error != os::kErrorSuccess) {
    // A missing file and a missing folder both map to 53; every other read error maps to 57.
    bool missing = error == os::kErrorFileNotFound || error == os::kErrorPathNotFound;
    throw EngineError(missing ? kErrFileNotFound : kErrFileIo,
                      "Cannot load \"" + std::string(path) + "\": " + FileErrorText(error));
  }
  FromBytes(bytes, path);
}

}  // namespace vornex
