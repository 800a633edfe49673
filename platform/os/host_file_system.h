// HostFileSystem: the platform's file system over plain host paths, for tools that work on
// host files (vornex kv) and for tests; it answers in Windows terms like every backend.
#pragma once

#include "platform/os/platform.h"

namespace vornex::os {

// Paths are host paths as given (no drive letters, '/' separates folders). Windows behaviour
// is kept where the engine depends on it: a file without its owner's write permission is
// read-only and can then be neither written, replaced nor deleted; MoveFile never replaces
// an existing destination; Find patterns match without regard to case. Delete-at-restart
// requests are not supported, and long and short names are the path itself.
class HostFileSystem : public FileSystem {
 public:
  uint32_t Find(std::string_view pattern,
                const std::function<bool(const FindData&)>& visit) override;
  uint32_t GetAttributes(std::string_view path, uint32_t& attributes) override;
  uint32_t SetAttributes(std::string_view path, uint32_t attributes) override;
  uint32_t GetLength(std::string_view path, uint64_t& length) override;
  uint32_t MoveFile(std::string_view source, std::string_view destination) override;
  uint32_t CopyFile(std::string_view source, std::string_view destination,
                    bool failIfExists) override;
  uint32_t DeleteFile(std::string_view path) override;
  uint32_t CreateDirectory(std::string_view path) override;
  uint32_t RemoveDirectory(std::string_view path) override;
  uint32_t ShellDeleteTree(std::string_view path) override;
  uint32_t DeleteAtRestart(std::string_view path) override;
  std::unique_ptr<FileReader> OpenRead(std::string_view path, uint32_t& error) override;
  uint32_t ReadFile(std::string_view path, std::string& content) override;
  uint32_t WriteFile(std::string_view path, std::string_view data, bool append) override;
  uint32_t WriteFileAtomic(std::string_view path, std::string_view data) override;
  uint32_t GetLongPathName(std::string_view path, std::string& out) override;
  uint32_t GetShortPathName(std::string_view path, std::string& out) override;
};

}  // namespace vornex::os
