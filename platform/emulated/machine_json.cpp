/*
 * Turns machine.json text into a MachineState and back. ParseMachineState starts from the defaults
 * held by MachineState's own initializers, and each read passes the current value as its fallback,
 * so a missing or null member keeps that default. The readers in the unnamed namespace raise
 * EngineError through Bad with the dotted member name, so the first bad member ends the parse.
 * MachineStateToJson writes every stored member, with shell folder ids in the hex form that
 * ParseHexId reads back.
 */
#include "platform/emulated/machine_json.h"

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/text.h"

namespace vornex::emulated {
namespace {

using Json = nlohmann::ordered_json;

// Every refusal goes through here, giving messages such as "machine.json: os.build: has the wrong
// type".
[[noreturn]] void Bad(const std::string& member, const std::string& why) {
  throw EngineError(kErrInvalidCall, "machine.json: " + member + ": " + why);
}

template <class T>
T Get(const Json& object, const char* key, const std::string& where, T fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  // A present member of another type, such as a string where a bool is wanted, makes get throw;
  // the catch names the member instead. Bad never returns, so no value follows it.
  try {
    return it->get<T>();
  } catch (const nlohmann::json::exception&) {
    Bad(where + key, "has the wrong type");
  }
}

// A whole number from 0 to 4294967295. A fraction, a negative or a larger number is refused:
// converting it would cut or wrap it into some other number (or, past the range, be undefined).
uint32_t GetUnsigned(const Json& object, const char* key, const std::string& where,
                     uint32_t fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  // is_number_unsigned holds only for non-negative integers as parsed, so -1 and 3.5 fall through
  // to the error, and 4294967296 fails the range test.
  if (it->is_number_unsigned()) {
    const auto value = it->get<Json::number_unsigned_t>();
    if (value <= UINT32_MAX) return static_cast<uint32_t>(value);
  }
  Bad(where + key, "must be a whole number from 0 to 4294967295");
}

const Json& Object(const Json& parent, const char* key, const std::string& where) {
  // A missing or null member yields this static empty object, so callers look up and iterate
  // without checking, and the reference stays valid.
  static const Json kEmpty = Json::object();
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return kEmpty;
  if (!it->is_object()) Bad(where + key, "must be an object");
  return *it;
}

const Json& Array(const Json& parent, const char* key) {
  static const Json kEmpty = Json::array();
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return kEmpty;
  // The message names only the key, since both callers read top-level arrays.
  if (!it->is_array()) Bad(key, "must be an array");
  return *it;
}

std::string HexId(int32_t id) {
  char buf[16];
  // At least two upper-case hex digits: 0x1A gives "0x1A", 0x5 gives "0x05".
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(id));
  return buf;
}

int32_t ParseHexId(const std::string& text) {
  try {
    std::size_t used = 0;
    // Base 0 lets stol read "0x1A", "26" and "032" (octal) alike, all as id 26; used must cover
    // the whole text, so "0x1Az" is refused, as are negatives and values above 0xFFFF.
    long value = std::stol(text, &used, 0);
    if (used != text.size() || value < 0 || value > 0xFFFF) Bad("shellFolders", "bad id " + text);
    return static_cast<int32_t>(value);
  } catch (const std::logic_error&) {
    // stol's invalid_argument and out_of_range both derive from logic_error, so empty and
    // overflowing text are reported the same way.
    Bad("shellFolders", "bad id " + text);
  }
}

}  // namespace

std::map<int32_t, std::string> DefaultShellFolders(const std::string& user) {
  // Every path hangs off p, the user's profile, or a, the shared one; two ids may name the same
  // folder, as 0x07 and 0x1D do.
  const std::string p = "C:\\Documents and Settings\\" + user;
  const std::string a = "C:\\Documents and Settings\\All Users";
  return {
      {0x24, "C:\\WINDOWS"},
      {0x25, "C:\\WINDOWS\\system32"},
      {0x26, "C:\\Program Files"},
      {0x28, p},
      {0x1A, p + "\\Application Data"},
      {0x1C, p + "\\Local Settings\\Application Data"},
      {0x10, p + "\\Desktop"},
      {0x21, p + "\\Cookies"},
      {0x06, p + "\\Favorites"},
      {0x0B, p + "\\Start Menu"},
      {0x02, p + "\\Start Menu\\Programs"},
      {0x07, p + "\\Start Menu\\Programs\\Startup"},
      {0x1D, p + "\\Start Menu\\Programs\\Startup"},
      {0x19, a + "\\Desktop"},
      {0x16, a + "\\Start Menu"},
      {0x17, a + "\\Start Menu\\Programs"},
      {0x18, a + "\\Start Menu\\Programs\\Startup"},
      {0x1E, a + "\\Start Menu\\Programs\\Startup"},
      {0x1F, a + "\\Favorites"},
  };
}

MachineState ParseMachineState(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // A syntax error, and also a number too large for a double (out_of_range 406).
    throw EngineError(kErrInvalidCall, std::string("machine.json: not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) Bad("document", "must be an object");
  MachineState s;

  const Json& os = Object(doc, "os", "");
  s.os.major = GetUnsigned(os, "major", "os.", s.os.major);
  s.os.minor = GetUnsigned(os, "minor", "os.", s.os.minor);
  s.os.build = GetUnsigned(os, "build", "os.", s.os.build);
  s.os.platformId = GetUnsigned(os, "platformId", "os.", s.os.platformId);
  s.os.servicePack = Get<std::string>(os, "servicePack", "os.", s.os.servicePack);

  s.user = Get<std::string>(doc, "user", "", s.user);
  // The name becomes part of the profile path below, so an empty name or one holding a character
  // that Windows paths refuse is rejected.
  if (s.user.empty() || s.user.find_first_of("\\/:*?\"<>|") != std::string::npos) {
    Bad("user", "not a valid user name");
  }
  s.admin = Get<bool>(doc, "admin", "", s.admin);
  s.engineFolder = Get<std::string>(doc, "engineFolder", "", s.engineFolder);
  s.engineProcessId = GetUnsigned(doc, "engineProcessId", "", s.engineProcessId);

  const std::string profile = "C:\\Documents and Settings\\" + s.user;
  // Built from the user first; a JSON member matching one of these names without regard to case
  // replaces its value but keeps the built-in spelling, so "username": "bob" sets USERNAME. Other
  // names are appended in document order.
  s.environment = {{"USERNAME", s.user},
                   {"USERPROFILE", profile},
                   {"SystemRoot", "C:\\WINDOWS"},
                   {"windir", "C:\\WINDOWS"}};
  for (const auto& [name, value] : Object(doc, "environment", "").items()) {
    if (!value.is_string()) Bad("environment." + name, "must be a string");
    bool replaced = false;
    // No break: every entry matching the name takes the value.
    for (auto& [n, v] : s.environment) {
      if (EqualsNoCase(n, name)) {
        v = value.get<std::string>();
        replaced = true;
      }
    }
    if (!replaced) s.environment.emplace_back(name, value.get<std::string>());
  }

  const Json& drives = Object(doc, "drives", "");
  // A given drive list replaces the default C drive wholly, so {"D": "cdrom"} leaves only D.
  if (!drives.empty()) s.drives.clear();
  for (const auto& [letter, type] : drives.items()) {
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
      Bad("drives." + letter, "a drive is one letter");
    }
    // A type that is not a string becomes empty and so fails the check below.
    std::string t = type.is_string() ? type.get<std::string>() : "";
    if (t != "fixed" && t != "removable" && t != "cdrom" && t != "remote" && t != "ramdisk") {
      Bad("drives." + letter, "type must be fixed, removable, cdrom, remote or ramdisk");
    }
    // Stored upper case, so "c" and "C" are one drive and the later entry wins.
    s.drives[UpperAscii(letter[0])] = t;
  }

  // The parsed user's defaults come first; each JSON entry overrides one id, and "0x1a" and "26"
  // address the same entry.
  s.shellFolders = DefaultShellFolders(s.user);
  for (const auto& [id, path] : Object(doc, "shellFolders", "").items()) {
    if (!path.is_string()) Bad("shellFolders." + id, "must be a string");
    s.shellFolders[ParseHexId(id)] = path.get<std::string>();
  }

  for (const Json& p : Array(doc, "processes")) {
    if (!p.is_object()) Bad("processes", "each process is an object");
    ProcessRecord r;
    r.pid = GetUnsigned(p, "pid", "processes[].", 0);
    // Zero is both the fallback and refused, which makes pid a required member.
    if (r.pid == 0) Bad("processes[].pid", "must be a non-zero number");
    r.parentPid = GetUnsigned(p, "parentPid", "processes[].", 0);
    r.image = Get<std::string>(p, "image", "processes[].", "");
    // With no backslash find_last_of gives npos and npos + 1 wraps to 0, so the whole image is
    // used: "C:\\WINDOWS\\explorer.exe" gives "explorer.exe", while "notepad.exe" stays itself.
    std::string base = r.image.substr(r.image.find_last_of('\\') + 1);
    r.exe = Get<std::string>(p, "exe", "processes[].", base);
    r.modules = Get<std::vector<std::string>>(p, "modules", "processes[].", {});
    r.threads = GetUnsigned(p, "threads", "processes[].", 1);
    r.isProtected = Get<bool>(p, "protected", "processes[].", false);
    r.system = Get<bool>(p, "system", "processes[].", false);
    // Each new pid is checked against every earlier one.
    for (const auto& other : s.processes) {
      if (other.pid == r.pid) Bad("processes[].pid", "duplicate process id");
    }
    s.processes.push_back(std::move(r));
  }
  for (const Json& v : Array(doc, "services")) {
    if (!v.is_object()) Bad("services", "each service is an object");
    ServiceRecord r;
    r.name = Get<std::string>(v, "name", "services[].", "");
    // A service needs a name; its pid may stay 0 and its state defaults to running.
    if (r.name.empty()) Bad("services[].name", "must be given");
    r.pid = GetUnsigned(v, "pid", "services[].", 0);
    r.state = Get<std::string>(v, "state", "services[].", "running");
    if (r.state != "running" && r.state != "stopped") {
      Bad("services[].state", "must be running or stopped");
    }
    s.services.push_back(std::move(r));
  }
  return s;
}

std::string MachineStateToJson(const MachineState& s) {
  // ordered_json keeps insertion order, so the file lists members in the order written here.
  Json doc = Json::object();
  doc["os"] = {{"major", s.os.major},
               {"minor", s.os.minor},
               {"build", s.os.build},
               {"platformId", s.os.platformId},
               {"servicePack", s.os.servicePack}};
  doc["user"] = s.user;
  doc["admin"] = s.admin;
  Json env = Json::object();
  for (const auto& [n, v] : s.environment) env[n] = v;
  doc["environment"] = env;
  Json drives = Json::object();
  for (const auto& [letter, type] : s.drives) drives[std::string(1, letter)] = type;
  doc["drives"] = drives;
  Json folders = Json::object();
  for (const auto& [id, path] : s.shellFolders) folders[HexId(id)] = path;
  doc["shellFolders"] = folders;
  doc["engineFolder"] = s.engineFolder;
  doc["engineProcessId"] = s.engineProcessId;
  // Only stored fields go out; threadIds and suspendedThreadIds are run-time state.
  Json processes = Json::array();
  for (const auto& p : s.processes) {
    processes.push_back({{"pid", p.pid},
                         {"parentPid", p.parentPid},
                         {"exe", p.exe},
                         {"image", p.image},
                         {"modules", p.modules},
                         {"threads", p.threads},
                         {"protected", p.isProtected},
                         {"system", p.system}});
  }
  doc["processes"] = processes;
  Json services = Json::array();
  for (const auto& v : s.services) {
    services.push_back({{"name", v.name}, {"pid", v.pid}, {"state", v.state}});
  }
  doc["services"] = services;
  return doc.dump(2) + "\n";
}

}  // namespace vornex::emulated
