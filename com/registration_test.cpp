// regsvr32 and regsvr32 /u on a copy of zelASThreatAudit.dll in the test's own folder: every entry
// of the registration data is written with the copy's path, the type library loads from it, and
// unregistering removes every key of ours and nothing of anyone else's.
#include <windows.h>

#include <gtest/gtest.h>

#include <oleauto.h>

#include <string>

#include "com/module.h"
#include "com/registration.h"

namespace vornex::com {
namespace {

// Ends in a backslash so that kClasses + key forms the full path under HKEY_LOCAL_MACHINE.
constexpr wchar_t kClasses[] = L"SOFTWARE\\Classes\\";
constexpr GUID kLibraryId = {
    0x0E710F80, 0xDB9B, 0x4C6F, {0x90, 0x66, 0xEF, 0x76, 0xCE, 0xF4, 0x7F, 0x64}};

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// Runs a program and returns its exit status (-1 when it did not start).
long RunProgram(std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, which is why commandLine is taken by value and
  // passed through data().
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  // The exit code is returned as is, and the tests compare it with 0; both the thread and process
  // handles are closed before returning.
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(status);
}

bool KeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str(), 0, KEY_READ, &handle) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

// The text value, or nullptr-like "\x01missing" when there is none.
std::wstring ReadText(const std::wstring& key, const wchar_t* name) {
  wchar_t data[1024];
  // RegGetValueW takes the buffer size in bytes, hence sizeof rather than the element count.
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str(), name, RRF_RT_ANY, &type, data,
                   &size) != ERROR_SUCCESS) {
    // The markers begin with \x01 so they can never equal a real path, and a failed comparison
    // shows which case occurred.
    return L"\x01missing";
  }
  if (type != REG_SZ) return L"\x01not text";
  return data;
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ =
        std::wstring(temp) + L"vornex_com_registration_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    dll_ = folder_ + L"\\zelASThreatAudit.dll";
    std::wstring built = Folder(ModulePath()) + L"\\zelASThreatAudit.dll";
    // Because the DLL is copied into a private folder, every written path points at the copy;
    // failing here stops the test before any regsvr32 run.
    ASSERT_TRUE(CopyFileW(built.c_str(), dll_.c_str(), FALSE)) << "no DLL beside the test";
  }
  void TearDown() override {
    // Unregistering again cleans up after a test that stopped midway, and /s keeps any message box
    // from blocking the run.
    RunProgram(L"regsvr32.exe /u /s \"" + dll_ + L"\"");
    DeleteFileW(dll_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  void ExpectNoKeyOfOurs() {
    for (const RegistryEntry& entry : RegistrationTable()) {
      EXPECT_FALSE(KeyExists(entry.key))
          << "left behind: " << std::string(entry.key, entry.key + wcslen(entry.key));
    }
    EXPECT_FALSE(KeyExists(L"TypeLib\\{0E710F80-DB9B-4C6F-9066-EF76CEF47F64}"));
    // The system's own keys stay.
    EXPECT_TRUE(KeyExists(L"CLSID"));
    EXPECT_TRUE(KeyExists(L"Interface"));
  }

  std::wstring folder_;
  std::wstring dll_;
};

TEST_F(RegistrationTest, Regsvr32WritesTheRegistrationDataAndUnregisterRemovesIt) {
  ASSERT_EQ(RunProgram(L"regsvr32.exe /s \"" + dll_ + L"\""), 0);
  ASSERT_GT(RegistrationTable().size(), 400u);
  for (const RegistryEntry& entry : RegistrationTable()) {
    std::string where(entry.key, entry.key + wcslen(entry.key));
    ASSERT_TRUE(KeyExists(entry.key)) << where;
    if (entry.kind == RegistryData::KeyOnly) continue;
    // Each stored value must equal what RegistryValue computes for the copy's path, so
    // ComponentFile entries hold dll_ and EngineFolder entries hold folder_.
    EXPECT_EQ(ReadText(entry.key, entry.name), RegistryValue(entry, dll_)) << where;
  }
  EXPECT_EQ(ReadText(L"CLSID\\{37E48B4D-0286-4931-A84E-E3F165E74EFD}\\InprocServer32", nullptr),
            dll_);
  EXPECT_EQ(
      ReadText(L"CLSID\\{37E48B4D-0286-4931-A84E-E3F165E74EFD}\\InprocServer32", L"ThreadingModel"),
      L"Apartment");
  EXPECT_EQ(ReadText(L"TypeLib\\{0E710F80-DB9B-4C6F-9066-EF76CEF47F64}\\1.0\\HELPDIR", nullptr),
            folder_);

  // The registered library is found by its identifier and loads from the DLL's resource.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  CLSID manager{};
  ASSERT_EQ(CLSIDFromProgID(L"kvASThreatAudit.Manager", &manager), S_OK);
  ITypeLib* library = nullptr;
  // LoadRegTypeLib finds version 1.0 through the registered TypeLib keys, so this checks that
  // those keys lead to a loadable library.
  ASSERT_EQ(LoadRegTypeLib(kLibraryId, 1, 0, LOCALE_NEUTRAL, &library), S_OK);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(library->GetTypeInfoOfGuid(manager, &info), S_OK);
  if (info) info->Release();
  library->Release();
  CoUninitialize();

  ASSERT_EQ(RunProgram(L"regsvr32.exe /u /s \"" + dll_ + L"\""), 0);
  ExpectNoKeyOfOurs();
  // Unregistering twice is harmless.
  EXPECT_EQ(RunProgram(L"regsvr32.exe /u /s \"" + dll_ + L"\""), 0);
}

TEST_F(RegistrationTest, UnregisterLeavesWhatSomeoneElseAddedInsideOurKeys) {
  ASSERT_EQ(RunProgram(L"regsvr32.exe /s \"" + dll_ + L"\""), 0);
  const std::wstring ours = L"CLSID\\{37E48B4D-0286-4931-A84E-E3F165E74EFD}";
  const std::wstring foreign = ours + L"\\Implemented Categories";
  HKEY handle = nullptr;
  // This subkey belongs to someone else inside our CLSID key; unregistering must leave it, and
  // with it the CLSID key above.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClasses + foreign).c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(handle);

  ASSERT_EQ(RunProgram(L"regsvr32.exe /u /s \"" + dll_ + L"\""), 0);
  EXPECT_TRUE(KeyExists(foreign));
  // Our own subkey and the ProgID key are still removed even though the CLSID key stays.
  EXPECT_FALSE(KeyExists(ours + L"\\InprocServer32"));
  EXPECT_FALSE(KeyExists(L"kvASThreatAudit.Manager"));
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kClasses + foreign).c_str());
  // Removing the foreign key first lets the CLSID key go, so the check that follows holds.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kClasses + ours).c_str());
  ExpectNoKeyOfOurs();
}

TEST_F(RegistrationTest, ExportsAnswerWithoutObjects) {
  HMODULE dll = LoadLibraryW(dll_.c_str());
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(WINAPI*)();
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  auto canUnload =
      reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  ASSERT_NE(canUnload, nullptr);
  ASSERT_NE(getClassObject, nullptr);
  EXPECT_NE(GetProcAddress(dll, "DllRegisterServer"), nullptr);
  EXPECT_NE(GetProcAddress(dll, "DllUnregisterServer"), nullptr);
  // With no object or lock alive, the module must agree to unload straight after loading.
  EXPECT_EQ(canUnload(), S_OK);
  void* factory = nullptr;
  // IID_IUnknown is passed as a CLSID no served class is expected to use; the call must fail this
  // way and leave the out pointer null.
  EXPECT_EQ(getClassObject(IID_IUnknown, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  FreeLibrary(dll);
}

}  // namespace
}  // namespace vornex::com
