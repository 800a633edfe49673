// The .kvd file format, version 1. All numbers are little-endian.
//
//   offset  size  field
//   0       8     magic: 89 'V' 'K' 'V' 0D 0A 1A 0A (the high byte and the line ends catch
//                 files mangled by text-mode transfers)
//   8       4     format version (1)
//   12      4     CRC-32 (IEEE) of every byte from offset 16 to the end
//   16      8     payload length: the file size minus the 24 header bytes
//   24      ...   payload: the body of the root collection
//
// A collection body is a count (varint) followed by that many entries, each a key (varint
// length, then the key's UTF-8 bytes) and a value. A value is a one-byte type, then:
//   0 Empty      nothing
//   1 String     varint length, bytes
//   2 Integer    2 bytes, two's complement
//   3 Long       4 bytes, two's complement
//   4 Double     8 bytes, IEEE-754 binary64
//   5 Boolean    1 byte, 0 or 1
//   6 Date       8 bytes, IEEE-754 binary64 OLE date within 1/1/100 to 12/31/9999
//   7 KVCollection  a collection body
//   8 KVArray    varint count, then that many values
// A varint is unsigned LEB128 of at most 10 bytes. Collections and arrays nest at most
// kMaxDepth levels below the root.
//
// Reading trusts nothing: the header, the length and the checksum are verified before the
// payload is parsed, every declared length or count is checked against the bytes that remain
// before anything is allocated, keys are unique within a collection, and no byte may follow the
// root body.

#include "store/kv_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "store/crc32.h"
#include "store/kv_array.h"
#include "store/kv_collection.h"

namespace vornex::kvd {
namespace {

constexpr char kMagic[8] = {'\x89', 'V', 'K', 'V', '\r', '\n', '\x1A', '\n'};
constexpr std::size_t kChecksumFrom = 16;
constexpr const char* kDateOutOfRange = "a date outside the range 1/1/100 to 12/31/9999";

enum Tag : uint8_t {
  kTagEmpty = 0,
  kTagString = 1,
  kTagInteger = 2,
  kTagLong = 3,
  kTagDouble = 4,
  kTagBoolean = 5,
  kTagDate = 6,
  kTagCollection = 7,
  kTagArray = 8,
};

// --- writing -------------------------------------------------------------------------------

template <class U>
void PutLe(std::string& out, U value) {
  char bytes[sizeof(U)];
  for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.append(bytes, sizeof(U));
}

template <class U>
void PatchLe(std::string& out, std::size_t at, U value) {
  for (std::size_t i = 0; i < sizeof(U); ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

void PutVarint(std::string& out, uint64_t value) {
  char bytes[10];
  std::size_t n = 0;
  while (value >= 0x80) {
    bytes[n++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes[n++] = static_cast<char>(value);
  out.append(bytes, n);
}

// Where a value sits in the tree; built on the stack, read only to word an error.
struct PathNode {
  const PathNode* parent;
  std::string_view key;
  int32_t position;  // 1-based for array items, 0 for keyed entries
};

std::string PathText(const PathNode* node) {
  std::vector<const PathNode*> chain;
  for (; node != nullptr && node->parent != nullptr; node = node->parent) chain.push_back(node);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    text += '/';
    if ((*it)->position > 0) {
      text += std::to_string((*it)->position);
    } else {
      text += (*it)->key;
    }
  }
  return text.empty() ? "/" : text;
}

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  void CollectionBody(const KVCollection& c, int depth, const PathNode& here) {
    PutVarint(out_, static_cast<uint64_t>(c.Count()));
    for (const auto& entry : c) {
      PutVarint(out_, entry.key.size());
      out_.append(entry.key);
      Value(entry.value, depth, PathNode{&here, entry.key, 0});
    }
  }

 private:
  void Value(const Variant& v, int depth, const PathNode& here) {
    switch (v.Kind()) {
      case VariantKind::Empty:
        out_.push_back(static_cast<char>(kTagEmpty));
        return;
      case VariantKind::String: {
        const std::string& s = *v.GetIfString();
        out_.push_back(static_cast<char>(kTagString));
        PutVarint(out_, s.size());
        out_.append(s);
        return;
      }
      case VariantKind::Integer:
        out_.push_back(static_cast<char>(kTagInteger));
        PutLe(out_, static_cast<uint16_t>(v.AsInteger()));
        return;
      case VariantKind::Long:
        out_.push_back(static_cast<char>(kTagLong));
        PutLe(out_, static_cast<uint32_t>(v.AsLong()));
        return;
      case VariantKind::Double:
        out_.push_back(static_cast<char>(kTagDouble));
        PutLe(out_, std::bit_cast<uint64_t>(v.AsDouble()));
        return;
      case VariantKind::Boolean:
        out_.push_back(static_cast<char>(kTagBoolean));
        out_.push_back(v.AsBool() ? 1 : 0);
        return;
      case VariantKind::Date:
        // Load refuses a date outside the range; writing one would make the file unreadable.
        if (!v.AsDate().IsValid()) Fail(here, kDateOutOfRange);
        out_.push_back(static_cast<char>(kTagDate));
        PutLe(out_, std::bit_cast<uint64_t>(v.AsDate().Value()));
        return;
      case VariantKind::Object:
        ObjectValue(v.AsObject().get(), depth, here);
        return;
    }
  }

  void ObjectValue(const vornex::Object* object, int depth, const PathNode& here) {
    if (depth + 1 > kMaxDepth) {
      Fail(here, "the tree nests deeper than " + std::to_string(kMaxDepth) +
                     " levels (does a collection contain itself?)");
    }
    if (auto* c = dynamic_cast<const KVCollection*>(object)) {
      out_.push_back(static_cast<char>(kTagCollection));
      CollectionBody(*c, depth + 1, here);
      return;
    }
    if (auto* a = dynamic_cast<const KVArray*>(object)) {
      out_.push_back(static_cast<char>(kTagArray));
      PutVarint(out_, a->Items().size());
      int32_t position = 0;
      for (const Variant& item : a->Items())
        Value(item, depth + 1, PathNode{&here, {}, ++position});
      return;
    }
    Fail(here, object == nullptr ? "an object reference that is Nothing"
                                 : "an object that is neither a KVCollection nor a KVArray");
  }

  [[noreturn]] static void Fail(const PathNode& here, const std::string& what) {
    throw EngineError(kErrTypeMismatch,
                      "Cannot store the value at " + PathText(&here) + ": " + what);
  }

  std::string& out_;
};

// --- reading -------------------------------------------------------------------------------

template <class U>
U GetLe(const unsigned char* p) {
  U value = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(U{p[i]} << (8 * i));
  return value;
}

class Decoder {
 public:
  Decoder(std::string_view payload, std::string_view name)
      : begin_(reinterpret_cast<const unsigned char*>(payload.data())),
        p_(begin_),
        end_(begin_ + payload.size()),
        name_(name),
        reserveBudget_(payload.size() / 2) {}

  void Root(KVCollection& into) {
    CollectionBody(into, 0);
    if (p_ != end_) Fail("unexpected bytes after the root collection");
  }

 private:
  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }

  [[noreturn]] void Fail(const std::string& fault) const {
    throw EngineError(kErrInvalidFileFormat,
                      "Cannot load \"" + std::string(name_) + "\": " + fault + " at byte " +
                          std::to_string(kHeaderSize + static_cast<std::size_t>(p_ - begin_)));
  }

  void Need(std::size_t n, const char* what) const {
    if (Remaining() < n) Fail(std::string("the file ends inside ") + what);
  }

  uint64_t Varint(const char* what) {
    uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      Need(1, what);
      uint8_t byte = *p_++;
      if (shift == 63 && byte > 1) break;
      value |= uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
    Fail(std::string("an overlong number in ") + what);
  }

  // Declared lengths never exceed what is left, and all reservations together stay within
  // what a legitimate file of this size could need.
  std::size_t Length(const char* what) {
    uint64_t n = Varint(what);
    if (n > Remaining()) {
      Fail(std::string(what) + " declares " + std::to_string(n) + " bytes but only " +
           std::to_string(Remaining()) + " remain");
    }
    return static_cast<std::size_t>(n);
  }

  std::size_t Count(const char* what, std::size_t minBytesPerItem) {
    uint64_t n = Varint(what);
    if (n > Remaining() / minBytesPerItem) {
      Fail(std::string(what) + " declares " + std::to_string(n) + " items but only " +
           std::to_string(Remaining()) + " bytes remain");
    }
    return static_cast<std::size_t>(n);
  }

  std::size_t TakeReserve(std::size_t n) {
    n = std::min(n, reserveBudget_);
    reserveBudget_ -= n;
    return n;
  }

  void CollectionBody(KVCollection& c, int depth) {
    std::size_t count = Count("a collection", 2);
    c.Reserve(TakeReserve(count));
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t keyLength = Length("a key");
      std::string_view key(reinterpret_cast<const char*>(p_), keyLength);
      p_ += keyLength;
      Variant value = Value(depth);
      try {
        c.Add(std::move(value), std::string(key));
      } catch (const EngineError&) {
        Fail("the key \"" + std::string(key) + "\" appears twice in one collection");
      }
    }
  }

  void ArrayBody(KVArray& a, int depth) {
    std::size_t count = Count("an array", 1);
    a.Reserve(TakeReserve(count));
    for (std::size_t i = 0; i < count; ++i) a.Add(Value(depth));
  }

  Variant Value(int depth) {
    Need(1, "a value");
    uint8_t tag = *p_++;
    switch (tag) {
      case kTagEmpty:
        return Variant();
      case kTagString: {
        std::size_t n = Length("a text");
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return Variant(std::move(s));
      }
      case kTagInteger:
        Need(2, "an Integer");
        p_ += 2;
        return Variant(static_cast<int16_t>(GetLe<uint16_t>(p_ - 2)));
      case kTagLong:
        Need(4, "a Long");
        p_ += 4;
        return Variant(static_cast<int32_t>(GetLe<uint32_t>(p_ - 4)));
      case kTagDouble:
        Need(8, "a Double");
        p_ += 8;
        return Variant(std::bit_cast<double>(GetLe<uint64_t>(p_ - 8)));
      case kTagBoolean: {
        Need(1, "a Boolean");
        uint8_t b = *p_;
        if (b > 1) Fail("a Boolean holds the byte " + std::to_string(b));
        ++p_;
        return Variant(b == 1);
      }
      case kTagDate: {
        Need(8, "a Date");
        Date date(std::bit_cast<double>(GetLe<uint64_t>(p_)));
        if (!date.IsValid()) Fail(kDateOutOfRange);
        p_ += 8;
        return Variant(date);
      }
      case kTagCollection: {
        CheckDepth(depth);
        auto c = std::make_shared<KVCollection>();
        CollectionBody(*c, depth + 1);
        return Variant(std::move(c));
      }
      case kTagArray: {
        CheckDepth(depth);
        auto a = std::make_shared<KVArray>();
        ArrayBody(*a, depth + 1);
        return Variant(std::move(a));
      }
      default:
        --p_;
        Fail("unknown value type " + std::to_string(tag));
    }
  }

  void CheckDepth(int depth) const {
    if (depth + 1 > kMaxDepth) {
      Fail("collections nest deeper than " + std::to_string(kMaxDepth) + " levels");
    }
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  std::string_view name_;
  std::size_t reserveBudget_;
};

[[noreturn]] void FailHeader(std::string_view name, const std::string& fault) {
  throw EngineError(kErrInvalidFileFormat, "Cannot load \"" + std::string(name) + "\": " + fault);
}

}  // namespace

void Encode(const KVCollection& root, std::string& out) {
  std::size_t start = out.size();
  // Entries of a flat tree take some 16 bytes each; one reservation spares the regrowth.
  out.reserve(start + kHeaderSize + static_cast<std::size_t>(root.Count()) * 16 + 64);
  out.append(kMagic, sizeof kMagic);
  PutLe(out, kFormatVersion);
  PutLe(out, uint32_t{0});  // checksum, patched below
  PutLe(out, uint64_t{0});  // payload length, patched below
  PathNode rootPath{nullptr, {}, 0};
  Encoder(out).CollectionBody(root, 0, rootPath);
  PatchLe(out, start + 16, static_cast<uint64_t>(out.size() - start - kHeaderSize));
  PatchLe(out, start + 12, Crc32(std::string_view(out).substr(start + kChecksumFrom)));
}

std::string Frame(std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  out.append(kMagic, sizeof kMagic);
  PutLe(out, kFormatVersion);
  PutLe(out, uint32_t{0});
  PutLe(out, static_cast<uint64_t>(payload.size()));
  out.append(payload);
  PatchLe(out, 12, Crc32(std::string_view(out).substr(kChecksumFrom)));
  return out;
}

void Decode(std::string_view bytes, std::string_view nameForErrors, KVCollection& into) {
  if (bytes.empty()) FailHeader(nameForErrors, "the file is empty");
  std::size_t magicSeen = std::min(bytes.size(), sizeof kMagic);
  if (std::memcmp(bytes.data(), kMagic, magicSeen) != 0) {
    FailHeader(nameForErrors, "not a data file of this program (no valid header)");
  }
  if (bytes.size() < kHeaderSize) {
    FailHeader(nameForErrors, "the file is truncated inside its header (" +
                                  std::to_string(bytes.size()) + " of " +
                                  std::to_string(kHeaderSize) + " bytes)");
  }
  auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
  uint32_t version = GetLe<uint32_t>(header + 8);
  if (version != kFormatVersion) {
    FailHeader(nameForErrors, "unsupported format version " + std::to_string(version) +
                                  " (this program reads version " + std::to_string(kFormatVersion) +
                                  ")");
  }
  uint64_t declared = GetLe<uint64_t>(header + 16);
  std::size_t held = bytes.size() - kHeaderSize;
  if (declared > held) {
    FailHeader(nameForErrors, "the file is truncated: its header declares " +
                                  std::to_string(declared) + " bytes of data, it holds " +
                                  std::to_string(held));
  }
  if (declared < held) {
    FailHeader(nameForErrors, "the file is damaged: " + std::to_string(held - declared) +
                                  " unexpected bytes follow the declared data");
  }
  if (Crc32(bytes.substr(kChecksumFrom)) != GetLe<uint32_t>(header + 12)) {
    FailHeader(nameForErrors, "the file is damaged (checksum mismatch)");
  }
  Decoder(bytes.substr(kHeaderSize), nameForErrors).Root(into);
}

}  // namespace vornex::kvd
