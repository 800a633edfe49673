// kvASThreatAuditpk.exe PID: ends the process PID and every process descended from it.
//
// The tree is found through the parent IDs of process snapshots. A parent ID may name a process
// that has ended and whose ID was given again to an unrelated process, so a process counts as a
// child only when it started no earlier than its parent; this also breaks every loop of parent
// IDs. The program never ends itself nor any process it descends from. Ending repeats over fresh
// snapshots until no member of the tree is left, so that a child started while the tree was
// being ended goes too.
//
// Exit status 0 when the process (and every descendant) is gone; otherwise 1 with a one-line
// reason on standard error; 2 for a malformed command line.
#include <windows.h>

#include <tlhelp32.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr int kRounds = 10;
constexpr DWORD kWaitMs = 5000;

struct Entry {
  DWORD pid;
  DWORD parent;
};

uint64_t TimeOf(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The process's creation time; 0 when it cannot be asked (gone, or protected).
uint64_t CreationTime(DWORD pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return 0;
  FILETIME created, exited, kernel, user;
  uint64_t t = 0;
  if (::GetProcessTimes(h, &created, &exited, &kernel, &user)) t = TimeOf(created);
  ::CloseHandle(h);
  return t;
}

bool Snapshot(std::vector<Entry>& out) {
  out.clear();
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W e;
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e)) {
    out.push_back({e.th32ProcessID, e.th32ParentProcessID});
  }
  ::CloseHandle(snap);
  return true;
}

// A child started no earlier than its parent (an unknown time can prove nothing against it).
bool StartedAfter(uint64_t child, uint64_t parent) {
  return child == 0 || parent == 0 || child >= parent;
}

// This program and the processes it descends from.
std::set<DWORD> OwnLine(const std::vector<Entry>& entries) {
  std::set<DWORD> line;
  DWORD pid = ::GetCurrentProcessId();
  uint64_t created = CreationTime(pid);
  while (pid != 0 && line.insert(pid).second) {
    DWORD parent = 0;
    for (const Entry& e : entries) {
      if (e.pid == pid) parent = e.parent;
    }
    uint64_t parentCreated = CreationTime(parent);
    if (parent == 0 || !StartedAfter(created, parentCreated)) break;
    pid = parent;
    created = parentCreated;
  }
  return line;
}

// True while the recorded process runs: not ended (an ended process may stay listed while
// handles to it are open) and its ID not given to another process since.
bool Alive(DWORD pid, uint64_t created) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  FILETIME c, x, k, u;
  if (alive && created != 0 && ::GetProcessTimes(h, &c, &x, &k, &u) && TimeOf(c) != created) {
    alive = false;
  }
  ::CloseHandle(h);
  return alive;
}

// Ends the process if it is still the one that was recorded (same creation time).
bool End(DWORD pid, uint64_t created, DWORD& error) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                           FALSE, pid);
  if (!h) {
    error = ::GetLastError();
    // Gone already: that is what was asked.
    return error == ERROR_INVALID_PARAMETER;
  }
  FILETIME c, x, k, u;
  if (created != 0 && ::GetProcessTimes(h, &c, &x, &k, &u) && TimeOf(c) != created) {
    ::CloseHandle(h);
    return true;  // the ID belongs to another process now
  }
  bool ok = ::TerminateProcess(h, 1) != 0;
  if (!ok) error = ::GetLastError();
  if (ok || ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
    ::WaitForSingleObject(h, kWaitMs);
    ok = true;
  }
  ::CloseHandle(h);
  return ok;
}

int Failure(const char* what, DWORD pid, DWORD error) {
  if (error != 0) {
    std::fprintf(stderr, "kvASThreatAuditpk: %s %lu (error %lu)\n", what,
                 static_cast<unsigned long>(pid), static_cast<unsigned long>(error));
  } else {
    std::fprintf(stderr, "kvASThreatAuditpk: %s %lu\n", what, static_cast<unsigned long>(pid));
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || argv[1][0] == L'\0') {
    std::fprintf(stderr, "usage: kvASThreatAuditpk PROCESS-ID\n");
    return 2;
  }
  wchar_t* end = nullptr;
  errno = 0;
  unsigned long long value = std::wcstoull(argv[1], &end, 10);
  if (*end != L'\0' || errno != 0 || value == 0 || value > 0xFFFFFFFFull || argv[1][0] < L'0' ||
      argv[1][0] > L'9') {
    std::fprintf(stderr, "kvASThreatAuditpk: not a process ID: %ls\n", argv[1]);
    return 2;
  }
  const DWORD root = static_cast<DWORD>(value);

  std::vector<Entry> entries;
  if (!Snapshot(entries))
    return Failure("cannot list the processes to end", root, ::GetLastError());
  const std::set<DWORD> own = OwnLine(entries);
  if (own.count(root))
    return Failure("refusing to end itself or a process it descends from:", root, 0);

  bool rootListed = false;
  for (const Entry& e : entries) rootListed |= e.pid == root;
  if (!rootListed) return 0;  // no such process: it is gone

  // The members of the tree by ID, with their creation times.
  std::map<DWORD, uint64_t> members{{root, CreationTime(root)}};
  DWORD lastError = 0;
  DWORD lastFailed = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0 && !Snapshot(entries)) break;
    // A member whose ID now names another process has ended: its ID no longer leads to the
    // tree.
    for (const Entry& e : entries) {
      auto member = members.find(e.pid);
      if (member == members.end() || member->second == 0) continue;
      uint64_t now = CreationTime(e.pid);
      if (now != 0 && now != member->second) members.erase(member);
    }
    // Grow the tree to its fixed point over this snapshot.
    for (bool grew = true; grew;) {
      grew = false;
      for (const Entry& e : entries) {
        if (members.count(e.pid) || own.count(e.pid) || e.pid == 0) continue;
        auto parent = members.find(e.parent);
        if (parent == members.end()) continue;
        uint64_t created = CreationTime(e.pid);
        if (!StartedAfter(created, parent->second)) continue;
        members.emplace(e.pid, created);
        grew = true;
      }
    }
    // End the members still listed, the whole tree having been collected first.
    bool anyLeft = false;
    bool anyFailed = false;
    for (const Entry& e : entries) {
      auto member = members.find(e.pid);
      if (member == members.end() || !Alive(e.pid, member->second)) continue;
      anyLeft = true;
      DWORD error = 0;
      if (!End(e.pid, member->second, error)) {
        anyFailed = true;
        lastError = error;
        lastFailed = e.pid;
      }
    }
    if (!anyLeft) return 0;
    if (anyFailed && round > 0) break;
  }
  // Whatever is still listed and still the recorded process was not ended.
  if (Snapshot(entries)) {
    for (const Entry& e : entries) {
      auto member = members.find(e.pid);
      if (member == members.end() || !Alive(e.pid, member->second)) continue;
      return Failure("could not end process", lastFailed ? lastFailed : e.pid, lastError);
    }
    return 0;
  }
  return Failure("could not end process", lastFailed ? lastFailed : root, lastError);
}
