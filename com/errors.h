// EngineError at the COM boundary: an HRESULT that carries the VB error number
// (0x800A0000 + number, as a VB caller's Err.Number shows it) and the thread's error
// information (source and description) for callers that ask through ISupportErrorInfo.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <cstdint>
#include <new>
#include <string_view>

#include "base/error.h"

namespace vornex::com {

// The HRESULT of a VB error number.
HRESULT ErrorHResult(int32_t number);
// The VB error number of an HRESULT made by ErrorHResult (other failures: the HRESULT itself).
int32_t ErrorNumber(HRESULT result);

// Sets the thread's error information (source, description, interface) and returns the
// HRESULT of number.
HRESULT ReportError(int32_t number, std::string_view description, REFIID iid,
                    std::wstring_view source);

// Runs body; an error that escapes it becomes the HRESULT and error information of the error.
template <class F>
HRESULT Guard(std::wstring_view source, REFIID iid, F&& body) {
  try {
    body();
    return S_OK;
  } catch (const EngineError& e) {
    return ReportError(e.Number(), e.Description(), iid, source);
  } catch (const std::bad_alloc&) {
    return ReportError(kErrOutOfMemory, "Out of memory", iid, source);
  } catch (const std::exception& e) {
    return ReportError(kErrInvalidCall, e.what(), iid, source);
  } catch (...) {
    return ReportError(kErrInvalidCall, "Invalid procedure call or argument", iid, source);
  }
}

// Fills excepInfo (when given) from an HRESULT and the thread's error information.
void FillExcepInfo(HRESULT result, EXCEPINFO* excepInfo);

}  // namespace vornex::com
