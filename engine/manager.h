// Manager: the engine's root object. It sets the engine's language and installation kind,
// opens the ignore list, hands out the engine's other objects and answers who the user is.
#pragma once

#include <memory>
#include <string>

#include "base/object.h"
#include "engine/state.h"

namespace vornex {

class Cleaner;
class IgnoredThreats;
class Quarantine;
class ScanHistory;
class Scanner;
class Settings;
class Threats;

class Manager : public Object {
 public:
  // Makes errors.log the destination of the thread's error trap.
  Manager();

  // Stores the language and installation kind, installs the carried MD5 library when it is
  // missing and loads the ignore list. Always false: callers read IsInititalized afterwards.
  bool Inititalize(enLanguages Language = LanguageEnglish,
                   enVersionType VersionType = VersionTypeClient);
  // True when the ignore list is loaded and holds its root entry.
  bool IsInititalized();
  // Releases every data file but the settings. Always false.
  bool UnInititalize();
  enLanguages CurrentLanguage();
  enVersionType CurrentVersionType();

  // Made on first request, then the same object for the life of this Manager.
  std::shared_ptr<vornex::Scanner> Scanner();
  std::shared_ptr<vornex::Cleaner> Cleaner();
  // A new object on every request; all of them work on the one engine state.
  std::shared_ptr<vornex::Threats> Threats();
  std::shared_ptr<vornex::Quarantine> Quarantine();
  std::shared_ptr<vornex::IgnoredThreats> IgnoredThreats();
  std::shared_ptr<vornex::ScanHistory> ScanHistory();
  std::shared_ptr<vornex::Settings> Settings();

  // The USERNAME environment variable; "" when unset.
  std::string UserName();
  bool HasAdminPermission();

 private:
  std::shared_ptr<vornex::Scanner> scanner_;
  std::shared_ptr<vornex::Cleaner> cleaner_;
};

}  // namespace vornex
