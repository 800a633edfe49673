// The COM adapter layer against small fakes: conversions, IDispatch through the carried type
// information with error information for both kinds of caller, the automation collection, a
// connection point with a by-reference answer, and the count of live objects.
#include <windows.h>

#include <gtest/gtest.h>

#include <oaidl.h>
#include <ocidl.h>

#include <map>
#include <memory>
#include <string>

#include "base/collection.h"
#include "com/collection.h"
#include "com/connection_point.h"
#include "com/convert.h"
#include "com/dispatch.h"
#include "com/errors.h"
#include "com/module.h"
#include "kvASThreatAudit.h"

namespace vornex::com {
namespace {

// A settings store standing in for the engine's.
class FakeSettings : public Object {
 public:
  // Setting names map to values as UTF-8 text; Save overwrites an existing name, and Delete
  // reports an absent one.
  std::map<std::string, std::string> values;
};

// Each _Settings method runs its body inside Call. As the tests show, an EngineError thrown there
// reaches a vtable caller as ErrorHResult of its number, and reaches an Invoke caller as
// DISP_E_EXCEPTION with EXCEPINFO whose source is the name passed here.
class FakeSettingsObject : public Dispatch<_Settings> {
 public:
  // Base classes are built before members, so the base receives `settings` before settings_ moves
  // it out.
  explicit FakeSettingsObject(std::shared_ptr<FakeSettings> settings)
      : Dispatch<_Settings>(settings, L"kvASThreatAudit.Settings"),
        settings_(std::move(settings)) {}

  // Both BSTRs pass through FromBstr, so the map holds UTF-8: the test's "Grün" is stored as the
  // bytes "Gr\xC3\xBCn".
  HRESULT STDMETHODCALLTYPE Save(BSTR szName, BSTR szValue) override {
    return Call([&] { settings_->values[FromBstr(szName)] = FromBstr(szValue); });
  }
  HRESULT STDMETHODCALLTYPE View(BSTR szName, BSTR* Result) override {
    // at() throws for a name that was never saved, rather than inserting an empty entry as
    // operator[] would.
    return Call([&] { *Result = ToBstr(settings_->values.at(FromBstr(szName))); });
  }
  HRESULT STDMETHODCALLTYPE Delete(BSTR szName) override {
    return Call([&] {
      // map::erase returns how many entries it removed, 0 or 1. Zero means the name was absent,
      // and the message becomes the description that the test checks.
      if (settings_->values.erase(FromBstr(szName)) == 0) {
        throw EngineError(kErrInvalidCall, "No setting of that name");
      }
    });
  }

 private:
  std::shared_ptr<FakeSettings> settings_;
};

// An event source standing in for the scanner's callback object.
class FakeCallback : public Object {};

// The class GUID and the source dispinterface IID given to the base are what IProvideClassInfo2
// and FindConnectionPoint answer with in the events test.
class FakeCallbackObject : public EventSourceDispatch<_ScannerCallback> {
 public:
  explicit FakeCallbackObject(std::shared_ptr<FakeCallback> callback)
      : EventSourceDispatch<_ScannerCallback>(
            std::move(callback), L"kvASThreatAudit.ScannerCallback", __uuidof(ScannerCallback),
            __uuidof(__ScannerCallback)) {}

  // Arguments are packed in declaration order and raised as DISPID 1. The Sink finds the location
  // at rgvarg[1], so Raise hands them on last first.
  HRESULT STDMETHODCALLTYPE EventStartingLocation(BSTR szLocation, enScanType ScanType) override {
    return Call([&] {
      std::vector<VARIANT> args(2);
      V_VT(&args[0]) = VT_BSTR;
      // The vector gets its own copy of the caller's string, and the vector is moved into Raise.
      V_BSTR(&args[0]) = SysAllocString(szLocation);
      V_VT(&args[1]) = VT_I4;
      V_I4(&args[1]) = ScanType;
      Point().Raise(1, std::move(args));
    });
  }
  HRESULT STDMETHODCALLTYPE EventThreatDetected(BSTR, enScanType, LONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EventScanAborted(BSTR) override { return E_NOTIMPL; }
  // The caller's flag goes by reference (VT_BYREF | VT_BOOL), so a sink that writes through it
  // changes the caller's variable. The event is raised as DISPID 4.
  HRESULT STDMETHODCALLTYPE EventRequestScanAbort(VARIANT_BOOL* blnAbort) override {
    return Call([&] {
      std::vector<VARIANT> args(1);
      V_VT(&args[0]) = VT_BYREF | VT_BOOL;
      V_BOOLREF(&args[0]) = blnAbort;
      Point().Raise(4, std::move(args));
    });
  }
};

// A caller's event sink: counts the events and answers RequestScanAbort with `abort`.
class Sink : public IDispatch {
 public:
  // Counts calls to DISPID 1.
  int starting = 0;
  // Counts calls to DISPID 4.
  int requests = 0;
  std::wstring lastLocation;
  bool abort = false;
  // Starts at 1 for the test's own hold on a stack object, so after every connection lets go it
  // reads 1 again.
  ULONG references = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Also answers the event dispinterface IID, so a connection point that asks for it on Advise
    // gets this object.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(__ScannerCallback)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Only counts and never deletes, because the sink lives on the test's stack.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // No type information is offered: events reach the sink by DISPID alone, so name lookup and
  // GetTypeInfo are left unimplemented.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // Picks the event by DISPID only and ignores the flags and the interface ID.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (id == 1) {
      ++starting;
      // Arguments arrive last first.
      lastLocation = V_BSTR(&params->rgvarg[1]);
    } else if (id == 4) {
      ++requests;
      // Writes only TRUE, so it never clears an abort that another sink has already set.
      if (abort) *V_BOOLREF(&params->rgvarg[0]) = VARIANT_TRUE;
    }
    return S_OK;
  }
};

class ComTest : public ::testing::Test {
 protected:
  // COM is initialised per test; an ASSERT failure here stops the test before it touches COM.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  // Live objects are counted before the type library is released and COM is uninitialised. EXPECT
  // keeps a leak from skipping that cleanup.
  void TearDown() override {
    EXPECT_EQ(LiveObjects(), 0) << "an object outlived its last reference";
    ReleaseTypeLibrary();
    CoUninitialize();
  }
};

// A BSTR released at the end of the scope.
struct Bstr {
  BSTR b;
  explicit Bstr(const wchar_t* text) : b(SysAllocString(text)) {}
  // Copying is deleted so one string is never freed twice.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b); }
};

// The name is resolved to a DISPID and then invoked. A failure of GetIDsOfNames is returned
// unchanged. Flags default to a method call; Count and _NewEnum pass DISPATCH_PROPERTYGET instead.
HRESULT CallByName(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args,
                   VARIANT* result, EXCEPINFO* excep, WORD flags = DISPATCH_METHOD) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // DISPPARAMS lists the last argument first. For example, {Colour, Grün} becomes rgvarg[0] = Grün
  // and rgvarg[1] = Colour.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  // No named arguments, so cNamedArgs is 0.
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  UINT argError = 0;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, excep,
                        &argError);
}

// Returns a VARIANT owning a newly allocated BSTR.
VARIANT Text(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text);
  return v;
}

TEST_F(ComTest, TextDateAndBooleanCrossTheBoundaryUnchanged) {
  const std::string text = "Fichier \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";  // é € 😀
  BSTR b = ToBstr(text);
  // Worked count: "Fichier " is 8 units, "été" 3, a space 1, "€" 1, a space 1 and the emoji 2,
  // giving 16 UTF-16 units.
  EXPECT_EQ(SysStringLen(b), 16u);  // the emoji is a surrogate pair
  EXPECT_EQ(FromBstr(b), text);
  SysFreeString(b);
  // A null BSTR reads as the empty string.
  EXPECT_EQ(FromBstr(nullptr), "");

  Date date = Date::FromParts(2026, 12, 12, 13, 32, 55);
  // A Date survives the round trip through the OLE DATE double unchanged.
  EXPECT_EQ(FromDate(ToDate(date)), date);
  // -1e9 days lies outside what FromDate accepts, so it throws instead of returning a date.
  EXPECT_THROW(FromDate(-1e9), EngineError);
  EXPECT_EQ(ToVariantBool(true), VARIANT_TRUE);
  EXPECT_TRUE(FromVariantBool(VARIANT_TRUE));
  EXPECT_FALSE(FromVariantBool(VARIANT_FALSE));
}

TEST_F(ComTest, VariantsConvertBothWays) {
  const Variant values[] = {Variant(),
                            Variant("t\xC3\xA9xt"),
                            Variant(int16_t{-7}),
                            Variant(int32_t{100000}),
                            Variant(2.5),
                            Variant(true),
                            Variant(Date::FromParts(2000, 1, 2, 3, 4, 5))};
  // Each engine Variant kind is taken through a VARIANT and back. VariantClear frees the BSTR made
  // for the text value.
  for (const Variant& value : values) {
    VARIANT v;
    ToVariant(value, &v);
    EXPECT_EQ(FromVariant(v), value) << value.AsString();
    VariantClear(&v);
  }
  // What scripts pass: by-reference values, a missing optional argument, other numeric kinds.
  LONG number = 42;
  VARIANT byRef;
  V_VT(&byRef) = VT_BYREF | VT_I4;
  V_I4REF(&byRef) = &number;
  // A by-reference integer is read through its pointer and comes back as a plain int32.
  EXPECT_EQ(FromVariant(byRef), Variant(int32_t{42}));
  VARIANT missing;
  V_VT(&missing) = VT_ERROR;
  V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;
  // This is how a script's omitted optional argument arrives: VT_ERROR carrying
  // DISP_E_PARAMNOTFOUND, which reads as empty.
  EXPECT_TRUE(FromVariant(missing).IsEmpty());
  VARIANT single;
  V_VT(&single) = VT_R4;
  V_R4(&single) = 1.5f;
  // A VT_R4 is widened to double; 1.5 is exact in both, so they compare equal.
  EXPECT_EQ(FromVariant(single), Variant(1.5));
  VARIANT unknownKind;
  V_VT(&unknownKind) = VT_ARRAY | VT_I4;
  V_ARRAY(&unknownKind) = nullptr;
  // Array kinds are rejected with kErrTypeMismatch rather than converted.
  try {
    FromVariant(unknownKind);
    ADD_FAILURE() << "an array converted";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), kErrTypeMismatch);
  }
}

TEST_F(ComTest, DispatchThroughTheTypeInformationAndErrorsForBothCallers) {
  auto settings = std::make_shared<FakeSettings>();
  IDispatch* object = WrapAs<FakeSettingsObject, FakeSettings>(settings);
  ASSERT_NE(object, nullptr);
  // One automation object per engine object.
  IDispatch* again = WrapAs<FakeSettingsObject, FakeSettings>(settings);
  // Wrapping the same engine object again returns the same pointer with one more reference, which
  // is released on the next line.
  EXPECT_EQ(again, object);
  again->Release();
  EXPECT_EQ(FromUnknown(object), settings);

  // Late bound: by name, arguments as variants.
  EXCEPINFO excep{};
  // The lower-case "save" still resolves, so name lookup ignores case.
  ASSERT_EQ(CallByName(object, L"save", {Text(L"Colour"), Text(L"Gr\u00fcn")}, nullptr, &excep),
            S_OK);
  EXPECT_EQ(settings->values.at("Colour"), "Gr\xC3\xBCn");
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(CallByName(object, L"View", {Text(L"Colour")}, &result, &excep), S_OK);
  ASSERT_EQ(V_VT(&result), VT_BSTR);
  EXPECT_STREQ(V_BSTR(&result), L"Gr\u00fcn");
  VariantClear(&result);

  // An engine error reaches the late-bound caller as EXCEPINFO with the VB number.
  EXPECT_EQ(CallByName(object, L"Delete", {Text(L"Nothing")}, nullptr, &excep), DISP_E_EXCEPTION);
  // scode carries ErrorHResult of the engine number, and ErrorNumber turns it back into that
  // number.
  EXPECT_EQ(excep.scode, ErrorHResult(kErrInvalidCall));
  EXPECT_EQ(ErrorNumber(excep.scode), kErrInvalidCall);
  ASSERT_NE(excep.bstrDescription, nullptr);
  EXPECT_STREQ(excep.bstrDescription, L"No setting of that name");
  ASSERT_NE(excep.bstrSource, nullptr);
  EXPECT_STREQ(excep.bstrSource, L"kvASThreatAudit.Settings");
  // The caller owns the strings filled into EXCEPINFO and must free them.
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  DISPID id = 0;
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

  // Early bound: the vtable, and the error information behind ISupportErrorInfo.
  _Settings* typed = nullptr;
  ASSERT_EQ(object->QueryInterface(__uuidof(_Settings), reinterpret_cast<void**>(&typed)), S_OK);
  Bstr name(L"Nothing");
  // Called through the vtable, the same failure comes back directly as
  // ErrorHResult(kErrInvalidCall).
  EXPECT_EQ(typed->Delete(name.b), ErrorHResult(kErrInvalidCall));
  ISupportErrorInfo* supports = nullptr;
  ASSERT_EQ(typed->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&supports)),
            S_OK);
  EXPECT_EQ(supports->InterfaceSupportsErrorInfo(__uuidof(_Settings)), S_OK);
  supports->Release();
  IErrorInfo* info = nullptr;
  // GetErrorInfo picks up the error information left on the thread by the failed vtable call.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR description = nullptr;
  info->GetDescription(&description);
  EXPECT_STREQ(description, L"No setting of that name");
  SysFreeString(description);
  info->Release();
  typed->Release();

  object->Release();
  // After the last Release the wrapper is gone, so a later wrap would build a new object.
  EXPECT_EQ(FindWrapper(settings.get()), nullptr);
}

TEST_F(ComTest, CollectionCountsItemsAndEnumerates) {
  // The collection wrapper is registered before ToDispatch is asked for a Collection<std::string>.
  RegisterWrapper(&WrapCollection<std::string>);
  auto items = std::make_shared<Collection<std::string>>();
  items->Add("first");
  items->Add("second");
  IDispatch* collection = ToDispatch(items);
  ASSERT_NE(collection, nullptr);

  EXCEPINFO excep{};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(CallByName(collection, L"Count", {}, &result, &excep, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(V_I4(&result), 2);
  VARIANT position;
  V_VT(&position) = VT_I2;
  // Positions are 1-based: 2 selects "second".
  V_I2(&position) = 2;
  ASSERT_EQ(CallByName(collection, L"Item", {position}, &result, &excep), S_OK);
  EXPECT_STREQ(V_BSTR(&result), L"second");
  VariantClear(&result);
  // Outside 1..Count: VB's "Subscript out of range".
  V_I2(&position) = 3;
  EXPECT_EQ(CallByName(collection, L"Item", {position}, &result, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorNumber(excep.scode), kErrOutOfRange);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  // A collection without keys refuses a key.
  EXPECT_EQ(CallByName(collection, L"Item", {Text(L"first")}, &result, &excep), DISP_E_EXCEPTION);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);

  // For Each: _NewEnum hands out an IEnumVARIANT.
  ASSERT_EQ(CallByName(collection, L"_NewEnum", {}, &result, &excep, DISPATCH_PROPERTYGET), S_OK);
  ASSERT_EQ(V_VT(&result), VT_UNKNOWN);
  IEnumVARIANT* enumerator = nullptr;
  ASSERT_EQ(
      V_UNKNOWN(&result)->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator)),
      S_OK);
  VariantClear(&result);
  std::vector<std::wstring> seen;
  VARIANT item;
  ULONG fetched = 0;
  // Next returns S_OK while it still yields an item and something else once the items run out,
  // which ends the loop.
  while (enumerator->Next(1, &item, &fetched) == S_OK) {
    seen.push_back(V_BSTR(&item));
    VariantClear(&item);
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"first", L"second"}));
  enumerator->Release();

  // The same engine collection, the same automation object; the engine object behind it.
  IDispatch* again = ToDispatch(items);
  EXPECT_EQ(again, collection);
  again->Release();
  EXPECT_EQ(FromUnknown(collection), items);
  collection->Release();
}

TEST_F(ComTest, EventsReachEveryConnectedSinkAndByReferenceAnswersComeBack) {
  auto callback = std::make_shared<FakeCallback>();
  IDispatch* object = WrapAs<FakeCallbackObject, FakeCallback>(callback);
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(
      object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
      S_OK);
  // A script host finds the class and its event interface through IProvideClassInfo2.
  IProvideClassInfo2* classInfo = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo)),
            S_OK);
  GUID source{};
  ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, __uuidof(__ScannerCallback));
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_EQ(attributes->guid, __uuidof(ScannerCallback));
  coclass->ReleaseTypeAttr(attributes);
  coclass->Release();
  classInfo->Release();

  IConnectionPoint* point = nullptr;
  // Only the source dispinterface has a connection point; asking for plain IDispatch finds none.
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(__uuidof(__ScannerCallback), &point), S_OK);
  Sink first, second;
  // Only the second sink answers the abort request.
  second.abort = true;
  DWORD firstCookie = 0, secondCookie = 0;
  ASSERT_EQ(point->Advise(&first, &firstCookie), S_OK);
  ASSERT_EQ(point->Advise(&second, &secondCookie), S_OK);
  EXPECT_NE(firstCookie, secondCookie);

  _ScannerCallback* typed = nullptr;
  ASSERT_EQ(object->QueryInterface(__uuidof(_ScannerCallback), reinterpret_cast<void**>(&typed)),
            S_OK);
  Bstr location(L"C:\\Windows\\x.exe");
  // One raise reaches both connected sinks.
  ASSERT_EQ(typed->EventStartingLocation(location.b, ScanTypeFiles), S_OK);
  EXPECT_EQ(first.starting, 1);
  EXPECT_EQ(second.starting, 1);
  EXPECT_EQ(first.lastLocation, L"C:\\Windows\\x.exe");
  VARIANT_BOOL abort = VARIANT_FALSE;
  ASSERT_EQ(typed->EventRequestScanAbort(&abort), S_OK);
  // The TRUE comes from the second sink, written through the by-reference argument.
  EXPECT_EQ(abort, VARIANT_TRUE);
  EXPECT_EQ(second.requests, 1);

  // After Unadvise a sink hears nothing more, and holds no reference of ours.
  ASSERT_EQ(point->Unadvise(secondCookie), S_OK);
  // A cookie works once: unadvising it again reports no connection.
  EXPECT_EQ(point->Unadvise(secondCookie), CONNECT_E_NOCONNECTION);
  abort = VARIANT_FALSE;
  ASSERT_EQ(typed->EventRequestScanAbort(&abort), S_OK);
  // Only the first sink is still connected, and it never sets abort, so the flag stays FALSE.
  EXPECT_EQ(abort, VARIANT_FALSE);
  EXPECT_EQ(second.requests, 1);
  EXPECT_EQ(first.requests, 2);
  // Back at 1, so the connection point no longer holds the unadvised sink.
  EXPECT_EQ(second.references, 1u);

  typed->Release();
  point->Release();
  container->Release();
  // The last reference to the source goes here; the first sink is still connected at this point.
  object->Release();
  // Releasing the source releases the sinks still connected.
  EXPECT_EQ(first.references, 1u);
}

}  // namespace
}  // namespace vornex::com
