// The .kvd file format: a KVCollection tree to bytes and back, with a versioned header and a
// checksum, strict enough that a damaged or hostile file is refused and never half-read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

class KVCollection;

namespace kvd {

inline constexpr uint32_t kFormatVersion = 1;
// Levels of collections and arrays below the root that a file may hold.
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kHeaderSize = 24;

// Appends the file image of root to out. A value that cannot be stored raises EngineError 13
// naming its place in the tree.
void Encode(const KVCollection& root, std::string& out);

// Reads a file image into `into`, which must be empty. Any fault raises EngineError 321 whose
// description names nameForErrors and the fault; `into` may then hold part of the tree, so
// callers decode into a fresh collection.
void Decode(std::string_view bytes, std::string_view nameForErrors, KVCollection& into);

// A complete file image around an encoded root body (header, length, checksum); for tools and
// tests that craft files.
std::string Frame(std::string_view payload);

}  // namespace kvd
}  // namespace vornex
