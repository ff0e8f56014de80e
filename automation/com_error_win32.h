// com_error_win32.h: an automation Error across IDispatch::Invoke, on both sides of the call.
//
// The callee answers DISP_E_EXCEPTION with the error's number (in the control facility, as a
// script's Err object shows it), source and description in the EXCEPINFO, or a function-table
// call the HRESULT of the number, and leaves the thread an error object (SetErrorInfo) with the
// same. COM has no field for the error's reason (the device path and the system's words) and
// cause, so the error object also gives them, through an interface of this layer's own; a caller that is no
// host of this layer (a script) sees the standard fields only.
#ifndef AUTOMATION_COM_ERROR_WIN32_H_
#define AUTOMATION_COM_ERROR_WIN32_H_

#include <oaidl.h>
#include <windows.h>

#include "automation/error.h"

namespace automation {

// The callee's side: `error` as the thread's error object, raised through the interface `iid`,
// and in `exception` when given (IDispatch::Invoke's); the HRESULT of its number.
HRESULT RaiseError(const Error& error, REFIID iid, EXCEPINFO* exception);

// The caller's side, after DISP_E_EXCEPTION: the error of `exception`, whose strings are freed,
// with the reason and cause of the thread's error object when it has one.
Error ErrorFromException(EXCEPINFO& exception);

// The caller's side: the platform's error for any other failed result of Invoke.
Error ErrorFromResult(HRESULT result);

}  // namespace automation

#endif  // AUTOMATION_COM_ERROR_WIN32_H_
