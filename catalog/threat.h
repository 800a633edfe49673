// Threat: one threat of the catalog as the caller receives it, with four location collections
// that the caller may attach.
#pragma once

#include <memory>

#include "base/collection.h"
#include "catalog/threat_record.h"

namespace vornex {

class ThreatLocationCookie;
class ThreatLocationFile;
class ThreatLocationFolder;
class ThreatLocationRegKey;

class Threat : public ThreatRecord {
 public:
  using Cookies = Collection<std::shared_ptr<ThreatLocationCookie>>;
  using Files = Collection<std::shared_ptr<ThreatLocationFile>>;
  using Folders = Collection<std::shared_ptr<ThreatLocationFolder>>;
  using RegKeys = Collection<std::shared_ptr<ThreatLocationRegKey>>;

  // Set by reference; nothing until the caller sets them.
  const std::shared_ptr<Cookies>& ThreatLocationCookies() const { return cookies_; }
  void ThreatLocationCookies(std::shared_ptr<Cookies> value) { cookies_ = std::move(value); }
  const std::shared_ptr<Files>& ThreatLocationFiles() const { return files_; }
  void ThreatLocationFiles(std::shared_ptr<Files> value) { files_ = std::move(value); }
  const std::shared_ptr<Folders>& ThreatLocationFolders() const { return folders_; }
  void ThreatLocationFolders(std::shared_ptr<Folders> value) { folders_ = std::move(value); }
  const std::shared_ptr<RegKeys>& ThreatLocationRegKeys() const { return regKeys_; }
  void ThreatLocationRegKeys(std::shared_ptr<RegKeys> value) { regKeys_ = std::move(value); }

 private:
  std::shared_ptr<Cookies> cookies_;
  std::shared_ptr<Files> files_;
  std::shared_ptr<Folders> folders_;
  std::shared_ptr<RegKeys> regKeys_;
};

}  // namespace vornex
