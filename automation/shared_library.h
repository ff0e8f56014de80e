// shared_library.h: libraries opened at run time, their entries, and where code lies.
//
// A thin layer over the platform's loader (dlopen on POSIX, LoadLibrary on Windows), so that
// the class loader and the component's binding of its serial boot library stay one source.
// shared_library_posix.cpp and shared_library_win32.cpp implement it. A library opened stays
// open until CloseLibrary; nothing here keeps state of its own.
#ifndef AUTOMATION_SHARED_LIBRARY_H_
#define AUTOMATION_SHARED_LIBRARY_H_

#include <string>

namespace automation {

// The file name extension of a library here: ".so" or ".dll", matched without regard to case
// on Windows.
bool HasLibraryExtension(const std::string& path);

// The library at `path` (a bare name is searched for as the platform does), or nullptr with
// *why set to the loader's message.
void* OpenLibrary(const std::string& path, std::string* why);

// The address of the entry `name` in `library`; nullptr when it has none.
void* LibraryEntry(void* library, const char* name);

void CloseLibrary(void* library);

// The file of the loaded library or program that holds `address`; empty when none does.
std::string FileHolding(const void* address);

// The running program's file; empty when it cannot be told.
std::string RunningProgramFile();

}  // namespace automation

#endif  // AUTOMATION_SHARED_LIBRARY_H_
