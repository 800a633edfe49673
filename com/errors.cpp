/*
 * Maps VB error numbers to and from HRESULTs and passes error details through the thread's COM
 * error object. ReportError stores source and description there and returns the HRESULT;
 * FillExcepInfo later copies them into an EXCEPINFO.
 */
#include "com/errors.h"

#include <string>

#include "com/convert.h"

namespace vornex::com {

HRESULT ErrorHResult(int32_t number) {
  // Negative numbers pass through unchanged. Otherwise the low 16 bits go under severity error and
  // FACILITY_CONTROL, so 70 becomes 0x800A0046.
  if (number < 0) return static_cast<HRESULT>(number);  // already an HRESULT
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, static_cast<unsigned>(number) & 0xFFFFu);
}

int32_t ErrorNumber(HRESULT result) {
  // This reverses ErrorHResult for control-facility failures, so 0x800A0046 gives 70; any other
  // value comes back as itself.
  if (HRESULT_FACILITY(result) == FACILITY_CONTROL && FAILED(result)) return HRESULT_CODE(result);
  return static_cast<int32_t>(result);
}

HRESULT ReportError(int32_t number, std::string_view description, REFIID iid,
                    std::wstring_view source) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    std::wstring wideSource(source);
    std::wstring wideDescription = Widen(description);
    create->SetGUID(iid);
    create->SetSource(wideSource.data());
    create->SetDescription(wideDescription.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return ErrorHResult(number);
}

void FillExcepInfo(HRESULT result, EXCEPINFO* excepInfo) {
  if (!excepInfo) return;
  *excepInfo = EXCEPINFO{};
  excepInfo->scode = result;
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so a second call finds
  // nothing.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetSource(&excepInfo->bstrSource);
    info->GetDescription(&excepInfo->bstrDescription);
    info->GetHelpFile(&excepInfo->bstrHelpFile);
    info->GetHelpContext(&excepInfo->dwHelpContext);
    info->Release();
  }
}

}  // namespace vornex::com
