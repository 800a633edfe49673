#include "tools/vornex/demo.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "platform/emulated/registry.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"
#include "tools/vornex/demo_data.h"

namespace vornex::cli {
namespace {

// Recipe paths may start with the user's profile folder written as this placeholder, so that
// the recipe follows the machine's user.
constexpr std::string_view kProfilePlaceholder = "%PROFILE%";
constexpr std::string_view kProfileRoot = "C:\\Documents and Settings\\";

std::string Resolve(const std::string& path, const std::string& user) {
  return Replace(path, kProfilePlaceholder, std::string(kProfileRoot) + user);
}

void MakeFolders(os::FileSystem& fs, const std::string& folder) {
  // Every ancestor from the drive down; an existing one answers an error that is of no concern.
  for (auto slash = folder.find('\\', 3); slash != std::string::npos;
       slash = folder.find('\\', slash + 1)) {
    fs.CreateDirectory(folder.substr(0, slash));
  }
  fs.CreateDirectory(folder);
  uint32_t attributes = 0;
  if (fs.GetAttributes(folder, attributes) != os::kErrorSuccess ||
      (attributes & os::kAttrDirectory) == 0) {
    throw EngineError(kErrFileIo, "cannot plant the folder " + folder);
  }
}

void Write(os::FileSystem& fs, const std::string& path, std::string_view bytes) {
  MakeFolders(fs, path.substr(0, path.find_last_of('\\')));
  if (fs.WriteFile(path, bytes, false) != os::kErrorSuccess) {
    throw EngineError(kErrFileIo, "cannot plant " + path);
  }
}

void Add16(std::string& b, uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void Add32(std::string& b, uint32_t v) {
  Add16(b, v & 0xFFFF);
  Add16(b, v >> 16);
}

// A minimal shell link: the header and a link-information block with a local target path,
// which is all the engine reads from a shortcut.
std::string ShellLink(const std::string& target) {
  std::string b;
  Add32(b, 0x4C);
  constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0,
                                            0xC0, 0,    0,    0, 0, 0, 0, 0x46};
  b.append(reinterpret_cast<const char*>(kLinkClsid), sizeof kLinkClsid);
  Add32(b, 0x2);       // link flags: has link information
  Add32(b, 0x20);      // file attributes
  b.append(24, '\0');  // times
  Add32(b, 0);         // file size
  b.append(20, '\0');  // icon, show command, hot key, reserved
  constexpr uint32_t kHeader = 0x1C;
  std::string volume;
  Add32(volume, 0x11);
  Add32(volume, 3);  // fixed drive
  Add32(volume, 0);
  Add32(volume, 0x10);
  volume += '\0';
  const uint32_t baseOffset = kHeader + static_cast<uint32_t>(volume.size());
  const uint32_t suffixOffset = baseOffset + static_cast<uint32_t>(target.size()) + 1;
  Add32(b, suffixOffset + 1);  // the block's size
  Add32(b, kHeader);
  Add32(b, 0x1);  // volume id and local base path
  Add32(b, kHeader);
  Add32(b, baseOffset);
  Add32(b, 0);
  Add32(b, suffixOffset);
  b += volume;
  b += target;
  b += '\0';
  b += '\0';    // empty common path suffix
  Add32(b, 0);  // no extra data
  return b;
}

void InstallDefinitions(os::FileSystem& fs, std::string_view fileName, std::string_view json) {
  FromJsonText(json)->Save(fs, modDataManager::DataFilePath(fileName));
}

}  // namespace

void PlantDemo(emulated::Machine& machine) {
  os::FileSystem& fs = machine.Files();
  const auto recipe = nlohmann::json::parse(demo_data::kMachineRecipe);
  const std::string user = machine.State().user;

  for (const auto& folder : recipe.at("folders")) {
    MakeFolders(fs, Resolve(folder.get<std::string>(), user));
  }
  for (const auto& file : recipe.at("files")) {
    Write(fs, Resolve(file.at("path").get<std::string>(), user),
          file.at("text").get<std::string>());
  }
  for (const auto& link : recipe.at("shortcuts")) {
    Write(fs, Resolve(link.at("path").get<std::string>(), user),
          ShellLink(Resolve(link.at("target").get<std::string>(), user)));
  }

  std::string error;
  if (!machine.Registry().Import(demo_data::kMachineRegistry, error)) {
    throw EngineError(kErrInvalidCall, "demo registry: " + error);
  }

  for (const auto& p : recipe.at("processes")) {
    emulated::ProcessRecord process;
    process.pid = p.at("pid").get<uint32_t>();
    process.parentPid = p.at("parentPid").get<uint32_t>();
    process.exe = p.at("exe").get<std::string>();
    process.image = p.at("image").get<std::string>();
    process.modules = p.at("modules").get<std::vector<std::string>>();
    process.threads = p.at("threads").get<uint32_t>();
    machine.State().processes.push_back(std::move(process));
  }
  for (const auto& s : recipe.at("services")) {
    emulated::ServiceRecord service;
    service.name = s.at("name").get<std::string>();
    service.pid = s.at("pid").get<uint32_t>();
    service.state = s.at("state").get<std::string>();
    machine.State().services.push_back(std::move(service));
  }
  machine.MarkStateChanged();

  InstallDefinitions(fs, kThreatDataFileName, demo_data::kThreatData);
  InstallDefinitions(fs, kScanDataFileName, demo_data::kScanData);
}

}  // namespace vornex::cli
