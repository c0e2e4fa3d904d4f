// The small platform layer the installer library runs on: an installer session read from a fixture file,
// an installation log, the file calls over POSIX, the comparison child process and the debugger output.
// The calls carry the names and the meaning the installer library expects of them, reduced to the
// arguments the library passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::win {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using MSIHANDLE = std::uint32_t;
using HANDLE = void*;

// Result codes. Numbers follow the installer's own so that logs and callers read the same values.
constexpr UINT ERROR_SUCCESS = 0;
constexpr UINT ERROR_FILE_NOT_FOUND = 2;
constexpr UINT ERROR_PATH_NOT_FOUND = 3;
constexpr UINT ERROR_ACCESS_DENIED = 5;
constexpr UINT ERROR_INVALID_HANDLE = 6;
constexpr UINT ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr UINT ERROR_INVALID_PARAMETER = 87;
constexpr UINT ERROR_DIR_NOT_EMPTY = 145;
constexpr UINT ERROR_ALREADY_EXISTS = 183;
constexpr UINT ERROR_MORE_DATA = 234;
constexpr UINT ERROR_NO_MORE_ITEMS = 259;
constexpr UINT ERROR_DIRECTORY = 267;
constexpr UINT ERROR_UNKNOWN_PRODUCT = 1605;
constexpr UINT ERROR_UNKNOWN_COMPONENT = 1607;
constexpr UINT ERROR_BAD_QUERY_SYNTAX = 1615;
constexpr UINT ERROR_FUNCTION_FAILED = 1627;
// Errors of the POSIX calls without a code of their own: this bit plus errno.
constexpr UINT ERROR_POSIX_BASE = 0x20000000;

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD SYMBOLIC_LINK_FLAG_DIRECTORY = 1;

constexpr int INSTALLMESSAGE_INFO = 0x04000000;
constexpr int INSTALLUILEVEL_NONE = 2;
constexpr int MSICONDITION_FALSE = 0;
constexpr int MSICONDITION_TRUE = 1;
constexpr int MSICONDITION_NONE = 2;
constexpr int MSICONDITION_ERROR = 3;
constexpr int INSTALLSTATE_UNKNOWN = -1;
constexpr int INSTALLSTATE_LOCAL = 3;

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Environment of the layer.
// QX_INSTALLER_SESSION  the fixture file of the installer session (properties, tables, product registry)
// QX_INSTALLER_LOG      the installation log; every information message of the install session is appended
// QX_DEBUG_OUTPUT       the debugger output; appended to when set, dropped otherwise
constexpr const char* SESSION_ENV = "QX_INSTALLER_SESSION";
constexpr const char* LOG_ENV = "QX_INSTALLER_LOG";
constexpr const char* DEBUG_OUTPUT_ENV = "QX_DEBUG_OUTPUT";

// The handle under which the installer hands its install session to an entry point.
constexpr MSIHANDLE INSTALL_SESSION = 1;

// ---- installer ----
UINT MsiCloseHandle(MSIHANDLE h);
MSIHANDLE MsiCreateRecord(UINT fields);
UINT MsiDatabaseOpenViewW(MSIHANDLE database, const wchar_t* query, MSIHANDLE* view);
UINT MsiEnumClientsW(const wchar_t* component, DWORD index, wchar_t* product); // product: 39 characters
int MsiEvaluateConditionW(MSIHANDLE install, const wchar_t* condition);
UINT MsiFormatRecordW(MSIHANDLE install, MSIHANDLE record, wchar_t* buffer, DWORD* length);
MSIHANDLE MsiGetActiveDatabase(MSIHANDLE install);
int MsiGetComponentPathW(const wchar_t* product, const wchar_t* component, wchar_t* buffer, DWORD* length);
UINT MsiGetProductInfoW(const wchar_t* product, const wchar_t* attribute, wchar_t* buffer, DWORD* length);
UINT MsiGetProductPropertyW(MSIHANDLE product, const wchar_t* name, wchar_t* buffer, DWORD* length);
UINT MsiGetPropertyW(MSIHANDLE install, const wchar_t* name, wchar_t* buffer, DWORD* length);
UINT MsiOpenProductW(const wchar_t* product, MSIHANDLE* session);
int MsiProcessMessage(MSIHANDLE install, int type, MSIHANDLE record);
UINT MsiRecordGetStringW(MSIHANDLE record, UINT field, wchar_t* buffer, DWORD* length);
UINT MsiRecordSetInteger(MSIHANDLE record, UINT field, int value);
UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, const wchar_t* value);
int MsiSetInternalUI(int level, void* window);
UINT MsiSetPropertyW(MSIHANDLE install, const wchar_t* name, const wchar_t* value);
UINT MsiViewExecute(MSIHANDLE view, MSIHANDLE parameters);
UINT MsiViewFetch(MSIHANDLE view, MSIHANDLE* record);

// Handle accounting: handles made by the calls above and not yet closed.
std::size_t msiOpenHandleCount();
// Forget the loaded session (and every open handle); the next call reads the fixture file again.
void msiResetSession();

// ---- system ----
DWORD GetLastError();
void SetLastError(DWORD code);
// The operating system's text for a code; empty when it has none.
std::wstring systemErrorText(DWORD code);
bool VerifyVersionInfoW(DWORD major, DWORD minor, DWORD servicePackMajor, DWORD servicePackMinor);
void OutputDebugStringW(const wchar_t* text);

DWORD GetFileAttributesW(const wchar_t* path);
bool CreateDirectoryW(const wchar_t* path);
bool RemoveDirectoryW(const wchar_t* path);
bool DeleteFileW(const wchar_t* path);
using CreateSymbolicLinkW_t = bool (*)(const wchar_t* link, const wchar_t* target, DWORD flags);
void* GetModuleHandleW(const wchar_t* name);
void* GetProcAddress(void* module, const char* name);

// The module handle of the loaded object that holds the given address.
void* moduleHandleOf(const void* address);
DWORD GetModuleFileNameW(void* module, wchar_t* buffer, DWORD size);
// Full path of a system program (the runner of library entry points among them).
std::wstring systemProgramPath(const std::wstring& name);

struct PROCESS_INFORMATION {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
};
// Starts the program at the full path `application` with the command line `commandLine` (split into
// arguments as the runner of the program expects: blanks separate, double quotes group). The child
// inherits no descriptor beyond the standard three and its result channel unless inheritHandles is set.
bool CreateProcessW(const wchar_t* application, wchar_t* commandLine, bool inheritHandles,
                    PROCESS_INFORMATION* info);
DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds);
bool TerminateProcess(HANDLE process, UINT code);
// The code the child passed to ExitProcess; false when it ended without reporting one.
bool GetExitCodeProcess(HANDLE process, DWORD* code);
bool CloseHandle(HANDLE h);
const wchar_t* GetCommandLineW();
[[noreturn]] void ExitProcess(UINT code);

// ---- text ----
std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

} // namespace qx::win
