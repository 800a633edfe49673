// A caller of the registered component, as a user-interface program is: zelASThreatAudit.Manager
// created by ProgID, a quick scan of planted threats with an event sink connected (one scan aborted
// from RequestScanAbort), the detections enumerated, cleaned into the quarantine, listed and
// restored; through the vtable and through IDispatch. Everything the engine needs lies beside a
// copy of the DLL in the test's own folder; the planted threat lies in a folder of its own.
#include <windows.h>

#include <gtest/gtest.h>
#include <ocidl.h>
#include <olectl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/registration.h"
#include "kvASThreatAudit.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"

namespace {

// The threat number used in both data tables; every detection and quarantine call below is checked
// against it.
constexpr int32_t kThreatID = 7001;
// A fixed folder outside the test's own temp folder: Plant recreates it before each test and
// TearDownTestSuite removes it.
constexpr wchar_t kPlantFolder[] = L"C:\\Program Files\\vxcomtest";

// Threat definitions in JSON form, turned into the binary data file in SetUpTestSuite; the
// early-bound test expects the name "Test Toolbar" back for this one threat.
const char kThreatData[] = R"({"Version": "1.0", "Threats": {
  "T7001": {"TN": "Test Toolbar", "C": "adware", "CQ": true, "TL": 2}}})";
// Both planted file paths map to the same threat 7001, so a scan finds two files but only one
// threat.
const char kScanData[] = R"({"Version": "1.0", "ScanLocations": {
  "FilesMD5": {}, "FilesName": {},
  "FilesPath": {"%program_files%\\vxcomtest\\testbar.exe": 7001,
                "%program_files%\\vxcomtest\\testbar.dll": 7001},
  "Folders": {}, "Registry": {}, "Cookies": {}}})";

// Releases an interface pointer at the end of the scope.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  // Moving leaves the source empty so only one Ptr releases the pointer; vector<Ptr> in ForEach
  // relies on this when it grows.
  Ptr(Ptr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  ~Ptr() { Reset(); }
  // Releases what is held before handing out the address, so passing &ptr to an out parameter,
  // also through reinterpret_cast<void**>(&ptr), never leaks an earlier pointer.
  T** operator&() {
    Reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Owns a BSTR and frees it at scope end; &name hands its address to out parameters such as
// get_ThreatName.
struct Bstr {
  BSTR b = nullptr;
  Bstr() = default;
  explicit Bstr(const wchar_t* text) : b(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b); }
  BSTR* operator&() { return &b; }
  // SysStringLen keeps the full length even with embedded nulls; a null BSTR reads as an empty
  // string.
  std::wstring str() const { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
};

// Runs a command line and waits without limit for it to end, returning its exit code, or -1 when
// the process could not start; the string is taken by value because CreateProcessW may write into
// its command-line buffer.
long RunProgram(std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(status);
}

// Runs a console program and returns what it wrote to its standard output ("" when it did not
// start).
std::string RunCapturingOutput(std::wstring commandLine) {
  // The handles are created inheritable so the child can receive the write end as its output.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return {};
  // The read end is made non-inheritable so the child holds no copy of it.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  // Standard error goes into the same pipe, so error text from the program shows up in the
  // returned output too.
  startup.hStdError = write;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  // The parent's copy of the write end is closed at once; after that ReadFile ends the loop when
  // the child's copies close, where otherwise it would wait forever.
  CloseHandle(write);
  std::string output;
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    // Reads until ReadFile fails or returns zero bytes, both of which mean the child side of the
    // pipe is closed.
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
      output.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read);
  return output;
}

// The folder of the running test executable, without a trailing backslash; the built DLL, cleaner
// program and script are copied from there.
std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text = path;
  return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes the two files that kScanData's FilesPath entries name, so every test starts with both
// present.
void Plant() {
  std::filesystem::create_directories(kPlantFolder);
  for (const wchar_t* name : {L"\\testbar.exe", L"\\testbar.dll"}) {
    std::ofstream(std::filesystem::path(std::wstring(kPlantFolder) + name), std::ios::binary)
        << "MZ test toolbar";
  }
}

// Window messages of WM_APP handled on the test's thread.
int messagesHandled = 0;
// Counts WM_APP and passes every other message on to the default procedure.
LRESULT CALLBACK CountingWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP) {
    ++messagesHandled;
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// An event sink of either callback interface: counts the events by their member number, answers
// RequestScanAbort with `abort`, and records the last text argument.
class Sink : public IDispatch {
 public:
  // events_ is the only event interface besides IUnknown and IDispatch that QueryInterface
  // accepts, and it decides whether the abort answer applies.
  explicit Sink(const IID& events) : events_(events) {}
  // Indexed by DISPID: slots 1 to 7 are counted, slot 0 stays unused.
  int counts[8] = {};
  bool abort = false;
  std::wstring lastText;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == events_) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // references_ starts at 1 for the stack object that owns the sink, and Release never deletes it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  // With no type information offered, sources must call the sink by DISPID.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // DISPPARAMS holds arguments last first, so rgvarg[cArgs - 1] is the first argument, the one
  // recorded in lastText when it is text.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    // DISPIDs outside 1 to 7 are not counted, so they never index outside counts.
    if (id >= 1 && id < 8) ++counts[id];
    if (params->cArgs > 0 && V_VT(&params->rgvarg[params->cArgs - 1]) == VT_BSTR) {
      lastText = V_BSTR(&params->rgvarg[params->cArgs - 1]);
    }
    // RequestScanAbort (member 4 of the scanner's events) answers through its argument.
    if (events_ == __uuidof(__ScannerCallback) && id == 4 && abort) {
      *V_BOOLREF(&params->rgvarg[0]) = VARIANT_TRUE;
    }
    // Every event is answered with success whatever its DISPID.
    return S_OK;
  }
  // After Unadvise this reads 1 only when the source released every reference it took on the sink.
  ULONG References() const { return references_; }

 private:
  IID events_;
  ULONG references_ = 1;
};

// Connects sink to the event source source; returns the connection's point and cookie.
void Connect(IUnknown* source, const IID& events, Sink* sink, Ptr<IConnectionPoint>& point,
             DWORD& cookie) {
  // An ASSERT failing here returns from Connect only, leaving point empty and the test running on.
  Ptr<IConnectionPointContainer> container;
  ASSERT_EQ(
      source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
      S_OK);
  ASSERT_EQ(container->FindConnectionPoint(events, &point), S_OK);
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
}

// Late-bound calls by name, as a script makes them.
HRESULT CallByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<VARIANT> args,
                   VARIANT* result, EXCEPINFO* excep = nullptr) {
  // Looks up the member's DISPID by name first, as a script does before every call.
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // Callers pass arguments in natural order; DISPPARAMS wants them reversed, so {Text(scanID),
  // Object(detections)} becomes rgvarg[0] = detections, rgvarg[1] = scanID.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  // A property put must name its value argument DISPID_PROPERTYPUT; every other call passes no
  // named arguments.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                    static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  // result is initialized so the caller can VariantClear it even when Invoke fails.
  if (result) VariantInit(result);
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, excep, nullptr);
  // CallByName owns the arguments and clears them after the call, failed or not, which frees
  // Text's BSTR and releases Object's reference.
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

// Only the type tag and value are set; the VARIANT is handed to CallByName, which clears it.
VARIANT Long(int32_t value) {
  VARIANT v;
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// Allocates a BSTR that CallByName frees after the call.
VARIANT Text(const std::wstring& text) {
  VARIANT v;
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text.c_str());
  return v;
}

// AddRef balances the Release that VariantClear performs in CallByName, so the caller keeps its
// own reference.
VARIANT Object(IDispatch* object) {
  VARIANT v;
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = object;
  object->AddRef();
  return v;
}

// The items of an automation collection, through _NewEnum and IEnumVARIANT (For Each).
std::vector<Ptr<IDispatch>> ForEach(IDispatch* collection) {
  std::vector<Ptr<IDispatch>> items;
  VARIANT result;
  // Asks with both flags, since _NewEnum may be served as a property or a method.
  if (FAILED(CallByName(collection, L"_NewEnum", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {},
                        &result))) {
    ADD_FAILURE() << "no _NewEnum";
    return items;
  }
  Ptr<IEnumVARIANT> enumerator;
  // If the returned object is no IEnumVARIANT, enumerator stays empty and the loop below never
  // runs.
  V_UNKNOWN(&result)->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator));
  VariantClear(&result);
  VARIANT item;
  ULONG fetched = 0;
  // One item per call until Next returns anything other than S_OK; with com/collection.cpp's
  // enumerator that is S_FALSE once the snapshot is used up.
  while (enumerator && enumerator->Next(1, &item, &fetched) == S_OK) {
    items.emplace_back();
    // The Ptr takes its own reference before VariantClear drops the one the enumerator handed out.
    V_DISPATCH(&item)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&items.back()));
    VariantClear(&item);
  }
  return items;
}

// Suite-wide setup registers one copy of the component for every test; each test then gets its own
// COM apartment and freshly planted files.
class ComClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A folder per process ID, so parallel runs of the suite do not share data files or the DLL
    // copy.
    folder_ = std::wstring(temp) + L"vornex_com_client_" + std::to_wstring(GetCurrentProcessId());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);  // left by an earlier run of the same ID
    std::filesystem::create_directories(folder_);
    dll_ = folder_ + L"\\zelASThreatAudit.dll";
    // The copy is what gets registered, so the component finds its data files beside itself rather
    // than beside the build output.
    std::filesystem::copy_file(ModuleFolder() + L"\\zelASThreatAudit.dll", dll_);
    // The definitions, in the data files' format, beside the component.
    std::ofstream(std::filesystem::path(folder_ + L"\\kvThreatAuditThreatData.kvd"),
                  std::ios::binary)
        << vornex::FromJsonText(kThreatData)->ToBytes();
    std::ofstream(std::filesystem::path(folder_ + L"\\kvThreatAuditScanData.kvd"), std::ios::binary)
        << vornex::FromJsonText(kScanData)->ToBytes();
    // Recorded so TearDownTestSuite deletes the system-folder library only when this run was the
    // one that put it there.
    md5LibraryWasThere_ = Exists(SystemFolder() + L"\\kvmd5query.dll");
    // regsvr32 /s shows no dialog and exits with 0 on success; SetUp fails every test when it did
    // not.
    registered_ = RunProgram(L"regsvr32.exe /s \"" + dll_ + L"\"") == 0;
  }
  static void TearDownTestSuite() {
    // Unregisters the copy first, so the registry no longer points into the folder about to be
    // deleted.
    RunProgram(L"regsvr32.exe /u /s \"" + dll_ + L"\"");
    // Asks COM to unload at once any server DLL that reports it can unload, before the folder
    // holding the copy is removed.
    CoFreeUnusedLibrariesEx(0, 0);
    std::error_code ignored;
    std::filesystem::remove_all(kPlantFolder, ignored);
    if (!md5LibraryWasThere_) DeleteFileW((SystemFolder() + L"\\kvmd5query.dll").c_str());
    std::filesystem::remove_all(folder_, ignored);
  }

  void SetUp() override {
    // Every test stops here when registration failed, instead of failing later at CLSIDFromProgID.
    ASSERT_TRUE(registered_) << "regsvr32 failed";
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Planted again for every test, since cleaning and restoring move these files between tests.
    Plant();
  }
  void TearDown() override {
    // Every object is released: the component may be unloaded.
    HMODULE dll = GetModuleHandleW(dll_.c_str());
    // No check is made when the component never loaded into this process, as in tests that only
    // run other programs.
    if (dll) {
      using CanUnload = HRESULT(WINAPI*)();
      auto canUnload = reinterpret_cast<CanUnload>(
          reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
      EXPECT_EQ(canUnload(), S_OK) << "an object outlived the client's references";
    }
    // Balances SetUp's CoInitialize, after the unload check while the apartment is still up.
    CoUninitialize();
  }

  // Per-process temp folder holding the DLL copy, data files, cleaner program, script and the
  // cleaner's log.
  static std::wstring folder_;
  static std::wstring dll_;
  // Set by SetUpTestSuite from regsvr32's exit code and checked by SetUp.
  static bool registered_;
  static bool md5LibraryWasThere_;
};

std::wstring ComClientTest::folder_;
std::wstring ComClientTest::dll_;
bool ComClientTest::registered_ = false;
bool ComClientTest::md5LibraryWasThere_ = false;

TEST_F(ComClientTest, EarlyBoundScanCleanAndRestore) {
  CLSID clsid{};
  // The class is found only through the registered ProgID, as a user-interface program finds it.
  ASSERT_EQ(CLSIDFromProgID(L"kvASThreatAudit.Manager", &clsid), S_OK);
  Ptr<_Manager> manager;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_Manager),
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  // Starts true so the check below proves the call wrote its out argument.
  VARIANT_BOOL done = VARIANT_TRUE;
  ASSERT_EQ(manager->Inititalize(LanguageEnglish, VersionTypeClient, &done), S_OK);
  EXPECT_EQ(done, VARIANT_FALSE);
  VARIANT_BOOL initialized = VARIANT_FALSE;
  ASSERT_EQ(manager->get_IsInititalized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_TRUE);

  // The carried MD5 library is installed into the system folder, byte for byte.
  HMODULE dll = GetModuleHandleW(dll_.c_str());
  ASSERT_NE(dll, nullptr);
  // The library carried inside the DLL as a CUSTOM resource, compared with the copy Inititalize
  // wrote to the system folder.
  HRSRC carried = FindResourceW(dll, L"VKMD5QUERY", L"CUSTOM");
  ASSERT_NE(carried, nullptr);
  std::string bytes(static_cast<const char*>(LockResource(LoadResource(dll, carried))),
                    SizeofResource(dll, carried));
  std::ifstream installed(std::filesystem::path(SystemFolder() + L"\\kvmd5query.dll"),
                          std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(installed)),
                      std::istreambuf_iterator<char>());
  // Compares whole contents, so a short or padded copy fails and the message gives both sizes.
  EXPECT_TRUE(written == bytes) << "installed " << written.size() << " bytes of " << bytes.size();

  // The same Scanner on every request.
  Ptr<_Scanner> scanner, again;
  ASSERT_EQ(manager->get_Scanner(&scanner), S_OK);
  ASSERT_EQ(manager->get_Scanner(&again), S_OK);
  // Identity of the interface pointers shows the Manager hands back one Scanner rather than a new
  // one each time.
  EXPECT_EQ(scanner.get(), again.get());

  // A scan aborted from the first RequestScanAbort: nothing found, filed all the same.
  {
    VARIANT_BOOL ready = VARIANT_FALSE;
    // Each scan is prepared by InitializeScan before get_Scan and RunQuickScan; the event source
    // is reached through the Scan's Callback.
    ASSERT_EQ(scanner->InitializeScan(&ready), S_OK);
    ASSERT_EQ(ready, VARIANT_TRUE);
    Ptr<_Scan> scan;
    ASSERT_EQ(scanner->get_Scan(&scan), S_OK);
    Ptr<_ScannerCallback> callback;
    ASSERT_EQ(scan->get_Callback(&callback), S_OK);
    Sink sink(__uuidof(__ScannerCallback));
    // With abort set, the sink answers the first RequestScanAbort with true.
    sink.abort = true;
    Ptr<IConnectionPoint> point;
    DWORD cookie = 0;
    Connect(callback.get(), __uuidof(__ScannerCallback), &sink, point, cookie);
    ASSERT_EQ(scanner->RunQuickScan(), S_OK);
    EXPECT_EQ(sink.counts[4], 1) << "one RequestScanAbort, answered true";
    EXPECT_EQ(sink.counts[2], 0) << "no ThreatDetected after the abort";
    enScannerState state = ScannerStateNotReady;
    ASSERT_EQ(scanner->get_ScannerState(&state), S_OK);
    // An aborted scan still reports ScannerStateComplete.
    EXPECT_EQ(state, ScannerStateComplete);
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    // Unadvise must drop the connection's reference before the stack sink goes out of scope.
    EXPECT_EQ(sink.References(), 1u);
  }

  // A full quick scan with the events counted. A window message posted before it runs while the
  // scan does (the apartment's message pump), not only when the caller's own loop comes back.
  HWND window =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Replaces the STATIC window's procedure, so WM_APP reaches CountingWindowProc when dispatched.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingWindowProc));
  messagesHandled = 0;
  // The test never pumps messages itself before the count is read, so a count of 1 can come only
  // from a pump run during RunQuickScan.
  ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));
  VARIANT_BOOL ready = VARIANT_FALSE;
  ASSERT_EQ(scanner->InitializeScan(&ready), S_OK);
  Ptr<_Scan> scan;
  ASSERT_EQ(scanner->get_Scan(&scan), S_OK);
  Ptr<_ScannerCallback> callback;
  ASSERT_EQ(scan->get_Callback(&callback), S_OK);
  Sink scanSink(__uuidof(__ScannerCallback));
  Ptr<IConnectionPoint> scanPoint;
  DWORD scanCookie = 0;
  Connect(callback.get(), __uuidof(__ScannerCallback), &scanSink, scanPoint, scanCookie);
  ASSERT_EQ(scanner->RunQuickScan(), S_OK);
  EXPECT_GT(scanSink.counts[1], 0) << "StartingLocation";
  // Two ThreatDetected events, one for each planted file.
  EXPECT_EQ(scanSink.counts[2], 2) << "ThreatDetected, once per planted file";
  EXPECT_GT(scanSink.counts[4], 0) << "RequestScanAbort";
  EXPECT_EQ(messagesHandled, 1) << "the posted message ran during the scan";
  DestroyWindow(window);
  LONG detectedFiles = 0;
  ASSERT_EQ(scan->get_DetectedFileCount(&detectedFiles), S_OK);
  // Two detected files, yet one entry in DetectedThreats below, since both files map to threat
  // 7001.
  EXPECT_EQ(detectedFiles, 2);

  // The detections, For Each style.
  Ptr<IDispatch> detections;
  ASSERT_EQ(scan->get_DetectedThreats(&detections), S_OK);
  std::vector<Ptr<IDispatch>> items = ForEach(detections.get());
  // One item because both files belong to the same threat.
  ASSERT_EQ(items.size(), 1u);
  Ptr<_DetectedThreat> detected;
  ASSERT_EQ(
      items[0]->QueryInterface(__uuidof(_DetectedThreat), reinterpret_cast<void**>(&detected)),
      S_OK);
  LONG threatID = 0;
  ASSERT_EQ(detected->get_ThreatID(&threatID), S_OK);
  EXPECT_EQ(threatID, kThreatID);
  Ptr<_ThreatLite> threat;
  ASSERT_EQ(detected->get_Threat(&threat), S_OK);
  Bstr name;
  ASSERT_EQ(threat->get_ThreatName(&name), S_OK);
  EXPECT_EQ(name.str(), L"Test Toolbar");

  // Clean: the threat's files go into the quarantine, with the cleaner's events.
  Bstr scanID;
  // The scan's ID ties the cleaner to this scan's detections.
  ASSERT_EQ(scan->get_ScanID(&scanID), S_OK);
  Ptr<_Cleaner> cleaner;
  ASSERT_EQ(manager->get_Cleaner(&cleaner), S_OK);
  // Starts at an error value so errNone below proves the call wrote its result.
  enCleanerErrors cleanResult = errCannotQuarantineThreat;
  // InitializeClean comes before get_Callback and Connect, and before QuarantineThreat raises the
  // events counted below.
  ASSERT_EQ(cleaner->InitializeClean(scanID.b, detections.get(), &cleanResult), S_OK);
  EXPECT_EQ(cleanResult, errNone);
  Ptr<_CleanerCallback> cleanerCallback;
  ASSERT_EQ(cleaner->get_Callback(&cleanerCallback), S_OK);
  Sink cleanSink(__uuidof(__CleanerCallback));
  Ptr<IConnectionPoint> cleanPoint;
  DWORD cleanCookie = 0;
  Connect(cleanerCallback.get(), __uuidof(__CleanerCallback), &cleanSink, cleanPoint, cleanCookie);
  Bstr quarantineID;
  // The second argument is passed as VARIANT_FALSE; the quarantine record's ID comes back in
  // quarantineID.
  ASSERT_EQ(cleaner->QuarantineThreat(kThreatID, VARIANT_FALSE, &quarantineID, &cleanResult), S_OK);
  EXPECT_EQ(cleanResult, errNone);
  EXPECT_EQ(cleanSink.counts[1], 1) << "StartThreatClean";
  EXPECT_EQ(cleanSink.counts[2], 1) << "FinishedThreatClean";
  EXPECT_GT(cleanSink.counts[3], 0) << "VerboseDetails";
  // The file is checked after UninitializeClean, once the clean is finished.
  ASSERT_EQ(cleaner->UninitializeClean(), S_OK);
  EXPECT_FALSE(Exists(std::wstring(kPlantFolder) + L"\\testbar.exe"));
  // Only the ID's length is checked here; its value is matched against the quarantine's own record
  // below.
  EXPECT_EQ(quarantineID.str().size(), 30u);

  // The quarantine lists it and restores it.
  Ptr<_Quarantine> quarantine;
  ASSERT_EQ(manager->get_Quarantine(&quarantine), S_OK);
  Ptr<IDispatch> records;
  ASSERT_EQ(quarantine->GetQuarantineThreats(&records), S_OK);
  std::vector<Ptr<IDispatch>> listed = ForEach(records.get());
  ASSERT_EQ(listed.size(), 1u);
  Ptr<_QuarantineThreat> record;
  ASSERT_EQ(
      listed[0]->QueryInterface(__uuidof(_QuarantineThreat), reinterpret_cast<void**>(&record)),
      S_OK);
  Bstr recordID;
  ASSERT_EQ(record->get_QuarantineThreatID(&recordID), S_OK);
  // The listed record must carry the same ID the cleaner returned.
  EXPECT_EQ(recordID.str(), quarantineID.str());
  enQuarantineErrors restored = errRestoreRebootRequired;
  // Starts at a restore error so the check proves RestoreThreat wrote errNone.
  ASSERT_EQ(quarantine->RestoreThreat(recordID.b, &restored), S_OK);
  EXPECT_EQ(restored, enQuarantineErrors_errNone);
  EXPECT_TRUE(Exists(std::wstring(kPlantFolder) + L"\\testbar.exe"));
  LONG count = -1;
  ASSERT_EQ(quarantine->Count(&count), S_OK);
  // Restoring takes the record out of the quarantine, leaving none.
  EXPECT_EQ(count, 0);

  // Both connections are cut before the stack sinks are destroyed and before TearDown's unload
  // check.
  ASSERT_EQ(scanPoint->Unadvise(scanCookie), S_OK);
  ASSERT_EQ(cleanPoint->Unadvise(cleanCookie), S_OK);
}

TEST_F(ComClientTest, LateBoundScanCleanAndRestore) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"kvASThreatAudit.Manager", &clsid), S_OK);
  // Only IDispatch is used from here on, so every member is reached by name through CallByName.
  Ptr<IDispatch> manager;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  // Reused for each call's result and cleared after each use, so no reference or string leaks
  // between calls.
  VARIANT result;
  // Inititalize with its optional arguments left out.
  ASSERT_EQ(CallByName(manager.get(), L"Inititalize", DISPATCH_METHOD, {}, &result), S_OK);
  VariantClear(&result);
  ASSERT_EQ(CallByName(manager.get(), L"IsInititalized", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(V_VT(&result), VT_BOOL);
  EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);

  ASSERT_EQ(CallByName(manager.get(), L"Scanner", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  Ptr<IDispatch> scanner;
  // A counted reference is taken before VariantClear releases the one held by result.
  V_DISPATCH(&result)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&scanner));
  VariantClear(&result);
  ASSERT_EQ(CallByName(scanner.get(), L"InitializeScan", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);
  // No result is wanted, so a null result pointer is passed.
  ASSERT_EQ(CallByName(scanner.get(), L"RunQuickScan", DISPATCH_METHOD, {}, nullptr), S_OK);
  ASSERT_EQ(CallByName(scanner.get(), L"Scan", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  Ptr<IDispatch> scan;
  V_DISPATCH(&result)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&scan));
  VariantClear(&result);
  ASSERT_EQ(CallByName(scan.get(), L"DetectedThreats", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  Ptr<IDispatch> detections;
  V_DISPATCH(&result)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&detections));
  VariantClear(&result);
  ASSERT_EQ(CallByName(detections.get(), L"Count", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  // One detection, as in the early-bound test: two files, one threat.
  EXPECT_EQ(V_I4(&result), 1);
  // An item by its key, and one out of range: error 9 in EXCEPINFO, as VB's Err shows it.
  ASSERT_EQ(
      CallByName(detections.get(), L"Item", DISPATCH_METHOD, {Text(L"ThreatID:7001")}, &result),
      S_OK);
  VariantClear(&result);
  EXCEPINFO excep{};
  // A number index goes to ItemAt; 5 is beyond the one item, so Invoke fails with DISP_E_EXCEPTION
  // and fills excep.
  EXPECT_EQ(CallByName(detections.get(), L"Item", DISPATCH_METHOD, {Long(5)}, &result, &excep),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 9));
  // The caller owns the strings in EXCEPINFO and frees them.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  std::vector<Ptr<IDispatch>> items = ForEach(detections.get());
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(CallByName(items[0].get(), L"ThreatID", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(V_I4(&result), kThreatID);

  ASSERT_EQ(CallByName(scan.get(), L"ScanID", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  // Copied out before VariantClear frees the BSTR.
  std::wstring scanID = V_BSTR(&result);
  VariantClear(&result);
  ASSERT_EQ(CallByName(manager.get(), L"Cleaner", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  Ptr<IDispatch> cleaner;
  V_DISPATCH(&result)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&cleaner));
  VariantClear(&result);
  // The two arguments in natural order: scan ID first, then the detections collection.
  ASSERT_EQ(CallByName(cleaner.get(), L"InitializeClean", DISPATCH_METHOD,
                       {Text(scanID), Object(detections.get())}, &result),
            S_OK);
  ASSERT_EQ(
      CallByName(cleaner.get(), L"QuarantineThreat", DISPATCH_METHOD, {Long(kThreatID)}, &result),
      S_OK);
  // 0 here is the cleaner's result code as a number, which the early-bound test names errNone.
  EXPECT_EQ(V_I4(&result), 0);
  ASSERT_EQ(CallByName(cleaner.get(), L"UninitializeClean", DISPATCH_METHOD, {}, nullptr), S_OK);
  // This test checks the .dll file, the other planted file the threat maps to.
  EXPECT_FALSE(Exists(std::wstring(kPlantFolder) + L"\\testbar.dll"));

  ASSERT_EQ(CallByName(manager.get(), L"Quarantine", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  Ptr<IDispatch> quarantine;
  V_DISPATCH(&result)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&quarantine));
  VariantClear(&result);
  // Looks up the quarantine record ID by threat number instead of listing the records.
  ASSERT_EQ(CallByName(quarantine.get(), L"GetQuarantineThreatIDFromThreatID", DISPATCH_METHOD,
                       {Long(kThreatID)}, &result),
            S_OK);
  std::wstring recordID = V_BSTR(&result);
  VariantClear(&result);
  ASSERT_EQ(
      CallByName(quarantine.get(), L"RestoreThreat", DISPATCH_METHOD, {Text(recordID)}, &result),
      S_OK);
  EXPECT_EQ(V_I4(&result), 0);
  EXPECT_TRUE(Exists(std::wstring(kPlantFolder) + L"\\testbar.dll"));

  // An omitted optional [in, out] number takes its default (0: count one more).
  ASSERT_EQ(CallByName(manager.get(), L"ScanHistory", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  Ptr<IDispatch> history;
  V_DISPATCH(&result)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&history));
  VariantClear(&result);
  ASSERT_EQ(CallByName(history.get(), L"TotalThreatsDetected", DISPATCH_METHOD, {}, &result), S_OK);
  // The value before the call, so the test holds whatever count earlier tests left.
  int32_t before = V_I4(&result);
  ASSERT_EQ(CallByName(history.get(), L"AddTotalThreatsDetected", DISPATCH_METHOD, {}, nullptr),
            S_OK);
  ASSERT_EQ(CallByName(history.get(), L"TotalThreatsDetected", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(V_I4(&result), before + 1);
}

TEST_F(ComClientTest, EveryCreatableClassComesByProgIDWithItsTypeInformation) {
  int classes = 0;
  // Only rows keyed CLSID\...\ProgID are taken; their data is the class's ProgID.
  for (const vornex::com::RegistryEntry& entry : vornex::com::RegistrationTable()) {
    std::wstring key = entry.key;
    if (key.rfind(L"CLSID\\", 0) != 0 || key.size() < 7 ||
        key.substr(key.size() - 7) != L"\\ProgID") {
      continue;
    }
    std::wstring progID = entry.data;
    // A narrow copy of the ProgID, used only in failure messages.
    std::string what(progID.begin(), progID.end());
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progID.c_str(), &clsid), S_OK) << what;
    Ptr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK)
        << what;
    Ptr<ITypeInfo> info;
    ASSERT_EQ(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK) << what;
    Bstr name;
    // MEMBERID_NIL asks for the documentation of the type itself, so name is the interface's name,
    // e.g. _Manager for kvASThreatAudit.Manager.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    // kvASThreatAudit.Scan is served through _Scan.
    EXPECT_EQ(name.str(), L"_" + progID.substr(progID.find(L'.') + 1)) << what;
    ++classes;
  }
  // Every ProgID row in the table was created and checked; adding or removing one changes this
  // count.
  EXPECT_EQ(classes, 28);

  // The one class that only the engine makes comes through its objects.
  Ptr<_Manager> manager;
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"kvASThreatAudit.Manager", &clsid), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_Manager),
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  Ptr<_Scanner> scanner;
  ASSERT_EQ(manager->get_Scanner(&scanner), S_OK);
  VARIANT_BOOL ready = VARIANT_FALSE;
  ASSERT_EQ(scanner->InitializeScan(&ready), S_OK);
  Ptr<_Scan> scan;
  ASSERT_EQ(scanner->get_Scan(&scan), S_OK);
  Ptr<_clsFolderPaths> paths;
  // FolderPaths is reached through a Scan, which InitializeScan must have prepared.
  ASSERT_EQ(scan->get_FolderPaths(&paths), S_OK);
  ASSERT_TRUE(paths);
  Bstr windows;
  ASSERT_EQ(paths->get_PathWindows(&windows), S_OK);
  EXPECT_FALSE(windows.str().empty());
}

TEST_F(ComClientTest, EngineStateEndsWithTheLastManager) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"kvASThreatAudit.Manager", &clsid), S_OK);
  // An ASSERT failing inside the lambda leaves only the lambda, and the later calls then act on an
  // empty Ptr.
  auto create = [&](Ptr<_Manager>& manager) {
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_Manager),
                               reinterpret_cast<void**>(&manager)),
              S_OK);
  };
  auto initialized = [](Ptr<_Manager>& manager) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    EXPECT_EQ(manager->get_IsInititalized(&answer), S_OK);
    return answer == VARIANT_TRUE;
  };
  Ptr<_Manager> first, second, third;
  create(first);
  VARIANT_BOOL done = VARIANT_FALSE;
  // The first Manager loads the engine with French, which differs from the default checked at the
  // end.
  ASSERT_EQ(first->Inititalize(LanguageFrench, VersionTypeServer, &done), S_OK);
  create(second);
  // first is released while second lives, so the engine state must outlive the Manager that set it
  // up.
  first.Reset();
  // Another Manager still lives: the state stays.
  EXPECT_TRUE(initialized(second));
  enLanguages language = LanguageEnglish;
  ASSERT_EQ(second->get_CurrentLanguage(&language), S_OK);
  EXPECT_EQ(language, LanguageFrench);
  // Releasing second leaves no Manager at all, which ends the engine state.
  second.Reset();
  // The last one is gone: a new Manager starts from nothing loaded.
  create(third);
  EXPECT_FALSE(initialized(third));
  ASSERT_EQ(third->get_CurrentLanguage(&language), S_OK);
  // English is what a Manager reports when nothing has been loaded.
  EXPECT_EQ(language, LanguageEnglish);
}

TEST_F(ComClientTest, RestartCleanerRemovesWhatWasHandedOver) {
  // The component carries the program, byte for byte.
  std::wstring cleaner = folder_ + L"\\zelASCleaner.exe";
  // The cleaner is copied beside the DLL copy, into the folder where its log is looked for below.
  std::filesystem::copy_file(ModuleFolder() + L"\\zelASCleaner.exe", cleaner,
                             std::filesystem::copy_options::overwrite_existing);
  // Loaded as a data file, so the resource can be read without running the DLL's code.
  HMODULE dll = LoadLibraryExW(dll_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll, nullptr);
  HRSRC carried = FindResourceW(dll, L"KVASCLEANER", L"CUSTOM");
  ASSERT_NE(carried, nullptr);
  // Only the sizes of the carried program and the built one are compared.
  EXPECT_EQ(SizeofResource(dll, carried), std::filesystem::file_size(cleaner));
  FreeLibrary(dll);

  // A file handed over to the restart, as a clean that could not remove it leaves it.
  const std::wstring list = L"SOFTWARE\\Tessaly Software\\Vornex\\CleanerExe\\DelFiles";
  // Only the .dll file is listed; the .exe stays put and shows the cleaner touches nothing else.
  const std::wstring file = std::wstring(kPlantFolder) + L"\\testbar.dll";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, list.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The value's name is the file's path; its data is "1" with its terminating null, two wide
  // characters.
  RegSetValueExW(key, file.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"),
                 2 * sizeof(wchar_t));
  RegCloseKey(key);

  // The cleaner must exit with 0 after working off the list.
  EXPECT_EQ(RunProgram(L"\"" + cleaner + L"\""), 0);
  EXPECT_FALSE(Exists(file));
  EXPECT_TRUE(Exists(std::wstring(kPlantFolder) + L"\\testbar.exe"));
  // The key no longer opening shows the cleaner deleted the list once done.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, list.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
      << "the list is deleted once worked off";
  // The log is read from the cleaner's folder; an empty string results when it is missing, and the
  // find below fails.
  std::ifstream log(std::filesystem::path(folder_ + L"\\cleaner.log"));
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("File delete complete for "), std::string::npos) << text;
}

TEST_F(ComClientTest, ScriptScanCleanAndRestore) {
  // The script lies in the test's folder, beside the component.
  std::wstring script = folder_ + L"\\client_test.vbs";
  // Overwrite is allowed, so a copy left by an earlier test in the same folder does not stop this
  // one.
  std::filesystem::copy_file(ModuleFolder() + L"\\client_test.vbs", script,
                             std::filesystem::copy_options::overwrite_existing);
  // The script's own last line tells that it ran to its end. Wine: cscript reports no script error
  // and exits with status 0 on one, so the exit status alone proves nothing there.
  std::string output =
      RunCapturingOutput(L"cscript.exe //nologo \"" + script + L"\" \"" + kPlantFolder + L"\"");
  // The plant folder was passed as the script's argument; success rests only on the script's last
  // line appearing in the captured output.
  EXPECT_NE(output.find("client_test.vbs: ok"), std::string::npos) << output;
}

}  // namespace
