// Fuzz target of the PE version-resource reader. An input that starts with "MZ" is read as a
// file the way modFileInfoAPI reads one (headers first, then the resource section, in short
// reads); any other input is taken as a version block and queried directly.
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "fuzz/fuzz_check.h"
#include "platform/os/host_file_system.h"
#include "platform/os/platform.h"
#include "platform/version_info.h"
#include "platform/version_resource.h"

namespace {

using vornex::fuzz::Require;
namespace os = vornex::os;

constexpr std::string_view kFilePath = "C:\\fuzz.dll";
// Readers hand out at most this much per call, as pipes and network files do.
constexpr std::size_t kReadChunk = 4096;

class MemoryReader : public os::FileReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
  int64_t Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, kReadChunk, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }
  uint64_t Length() const override { return bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// One file, served from memory; every other call is the host's and never made here.
class MemoryFiles : public os::HostFileSystem {
 public:
  std::unique_ptr<os::FileReader> OpenRead(std::string_view path, uint32_t& error) override {
    if (path != kFilePath) {
      error = os::kErrorFileNotFound;
      return nullptr;
    }
    error = os::kErrorSuccess;
    return std::make_unique<MemoryReader>(content);
  }
  std::string_view content;
};

class MemoryPlatform : public os::Platform {
 public:
  os::FileSystem& Files() override { return files; }
  os::Registry& Reg() override { Unused(); }
  os::Processes& Procs() override { Unused(); }
  os::Services& Svc() override { Unused(); }
  os::Shell& Sh() override { Unused(); }
  os::Network& Net() override { Unused(); }
  void Flush() override {}
  MemoryFiles files;

 private:
  [[noreturn]] static void Unused() {
    throw vornex::EngineError(vornex::kErrNoObject, "not part of the fuzzed reader");
  }
};

MemoryPlatform& Platform() {
  static std::shared_ptr<MemoryPlatform> platform = [] {
    auto p = std::make_shared<MemoryPlatform>();
    os::UsePlatform(p);
    return p;
  }();
  return *platform;
}

// The queries modFileInfoAPI makes of a version block.
void QueryBlock(std::string_view block) {
  std::string value;
  if (vornex::version_resource::VerQueryValue(block, "\\", value)) {
    Require(!value.empty() && value.size() <= block.size(), "the fixed record lies in the block");
  }
  vornex::version_resource::VerQueryValue(block, "\\VarFileInfo\\Translation", value);
  for (std::string_view name :
       {"CompanyName", "FileDescription", "LegalCopyright", "FileVersion"}) {
    Require(!vornex::modFileInfoAPI::GetInfoString(name, block).empty(),
            "a string-table query always answers a text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input = vornex::fuzz::AsText(data, size);
  if (!input.starts_with("MZ")) {
    QueryBlock(input);
    return 0;
  }
  Platform().files.content = input;
  std::string block;
  bool read = vornex::version_resource::ReadFileVersionResource(kFilePath, block);
  if (read) {
    Require(block.size() <= vornex::version_resource::kMaxVersionInfoSize,
            "a version block is at most the size GetFileVersionInfo reads");
    QueryBlock(block);
  }
  // Reading the headers and the resource section finds what the whole image holds.
  vornex::version_resource::ImageBytes image;
  image.AddPiece(0, std::string(input));
  std::string whole;
  bool found = vornex::version_resource::FindVersionResource(image, whole);
  Require(!read || (found && whole == block), "a file read in parts reads as the whole image");
  if (found && !read) QueryBlock(whole);
  return 0;
}
