// The machine image's file system: drive X:\ is the host folder drives/X/, answered in Windows
// terms (attributes, Win32 error codes, FindFirstFile order, locks held by running processes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/machine_state.h"
#include "platform/emulated/path_mapper.h"
#include "platform/os/platform.h"

namespace vornex::emulated {

// Where Windows keeps its delete-at-restart requests, and the prefix of the native paths there.
using os::kNativePathPrefix;
using os::kPendingFileRenameOperations;
using os::kSessionManagerKey;

// Attributes: a folder carries the directory bit alone; a file the archive bit, plus read-only
// when its owner write bit is off; a host link the reparse-point and archive bits and never the
// directory bit, so that no folder walk enters it. A file is locked while it is the image or a
// module of a process in the machine's process table: it cannot be deleted, moved or written
// (kErrorSharingViolation), and neither can a folder holding one be removed or moved.
class EmulatedFileSystem : public os::FileSystem {
 public:
  EmulatedFileSystem(std::filesystem::path machineRoot, MachineState& state,
                     os::Registry& registry);

  uint32_t Find(std::string_view pattern,
                const std::function<bool(const os::FindData&)>& visit) override;
  // Takes each entry's kind from the folder read itself: no stat per entry (only where the host
  // does not give the type), and no 8.3 names.
  uint32_t FindKinds(std::string_view pattern,
                     const std::function<bool(const os::FindData&)>& visit) override;
  uint32_t GetAttributes(std::string_view path, uint32_t& attributes) override;
  // Maps read-only onto the owner write bit of a file; other bits, and folders, are accepted
  // and left as they are.
  uint32_t SetAttributes(std::string_view path, uint32_t attributes) override;
  uint32_t GetLength(std::string_view path, uint64_t& length) override;
  // Across drives a file is copied then deleted; a folder fails with kErrorNotSameDevice.
  // Moving a folder into itself gives kErrorInvalidParameter. A destination differing from the
  // source only in case renames it.
  uint32_t MoveFile(std::string_view source, std::string_view destination) override;
  uint32_t CopyFile(std::string_view source, std::string_view destination,
                    bool failIfExists) override;
  // A read-only file or a folder gives kErrorAccessDenied, a locked file
  // kErrorSharingViolation.
  uint32_t DeleteFile(std::string_view path) override;
  uint32_t CreateDirectory(std::string_view path) override;
  // A file instead of a folder gives kErrorDirectory; a drive root kErrorAccessDenied.
  uint32_t RemoveDirectory(std::string_view path) override;
  // Deletes a folder (or a file) with everything below it, read-only files included; nothing
  // is deleted when a locked file lies below it. A drive root gives kErrorAccessDenied.
  uint32_t ShellDeleteTree(std::string_view path) override;
  // Appends ("\??\" + full path, "") to PendingFileRenameOperations. kErrorAccessDenied when
  // the user is not an administrator (the value lies under HKEY_LOCAL_MACHINE).
  uint32_t DeleteAtRestart(std::string_view path) override;

  std::unique_ptr<os::FileReader> OpenRead(std::string_view path, uint32_t& error) override;
  uint32_t ReadFile(std::string_view path, std::string& content) override;
  uint32_t WriteFile(std::string_view path, std::string_view data, bool append) override;
  uint32_t WriteFileAtomic(std::string_view path, std::string_view data) override;

  uint32_t GetLongPathName(std::string_view path, std::string& out) override;
  uint32_t GetShortPathName(std::string_view path, std::string& out) override;

  // The restart: carries out every pending request in order (an empty destination deletes,
  // a folder only when empty; otherwise moves, replacing the destination only when it is
  // marked with a leading "!"), then deletes the value. Returns how many were carried out.
  uint32_t RunPendingRenames();

  // The host path of an existing entry (nullopt when missing), and the mapper behind it.
  std::optional<std::filesystem::path> HostPath(std::string_view windowsPath) const;
  const PathMapper& Mapper() const { return mapper_; }

 private:
  uint32_t List(std::string_view pattern, bool full,
                const std::function<bool(const os::FindData&)>& visit);
  // Gives the listing of mapped's folder the short names the machine has handed out.
  void UseShortNameBook(FolderListing& listing, const MappedPath& mapped) const;
  // At restart nothing is locked yet and read-only files go as well.
  uint32_t RemoveAtRestart(const MappedPath& mapped);
  uint32_t Move(const MappedPath& source, std::string_view destination, bool replace,
                bool atRestart);
  uint32_t CheckWritable(const MappedPath& mapped, std::filesystem::path& content);
  // Host paths of the locked files that may be named name (every one when name is empty).
  std::vector<std::filesystem::path::string_type> LockedFiles(std::string_view name) const;
  bool IsLocked(const std::filesystem::path& host) const;
  bool HoldsLocked(const std::filesystem::path& folder) const;

  PathMapper mapper_;
  MachineState& state_;
  os::Registry& registry_;
};

}  // namespace vornex::emulated
