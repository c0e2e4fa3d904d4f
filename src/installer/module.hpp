// The actions of the installer library: the link table scan, link creation and removal, and the search
// for the latest other client of a shared component with its comparison process.
#pragma once

#include "installer/stdInstallLib.hpp"

#include <string>
#include <vector>

namespace qx::module {

using msistd::CSession;
using win::MSIHANDLE;
using win::UINT;

UINT ScanTable(MSIHANDLE install);
UINT CreateLinks(MSIHANDLE install);
UINT RemoveLinks(MSIHANDLE install);
// Runs in the comparison process and ends it; never returns.
[[noreturn]] void CompareByCustomProperty(void* window, void* instance, const char* commandLine, int show);

constexpr UINT LATEST_CLIENT_FOUND = 5000;
constexpr UINT NO_LATEST_CLIENT = 5002;
UINT GetLatestComponentClient(const CSession& session, std::wstring& client, const std::wstring& component);
std::wstring GetComponentGUID(const CSession& session, const std::wstring& key);
bool symbolicLinksSupported();

int compareVersions(const std::wstring& a, const std::wstring& b);
std::vector<std::wstring> splitTokens(const std::wstring& text, const std::wstring& delimiters);
// Command-line pieces: blanks separate, double quotes group (a quoted library path with blanks is one piece).
std::vector<std::wstring> splitCommandLine(const std::wstring& text);
// Runs of backslashes become one, except a leading pair (a network path) which stays a pair.
std::wstring normalizeBackslashes(const std::wstring& text);

std::wstring stripTrailingSeparator(const std::wstring& text);
std::wstring parentDirectory(const std::wstring& text);
bool ensureDirectory(const std::wstring& path);
// root: the directory the link's table row names; parents of the link are removed only below it, and
// not at all when it is empty.
bool createLink(const std::wstring& link, const std::wstring& target, const CSession& session,
                const std::wstring& root = {});
bool removeLink(const std::wstring& link, const CSession& session, const std::wstring& root = {});
void removePath(const std::wstring& path, const CSession& session, const std::wstring& root);

// The module handle kept at load, and the time the comparison process is given.
extern void* moduleInstance;
extern win::DWORD comparisonTimeLimit;
bool DllMain(void* module, win::DWORD reason, void* reserved);

} // namespace qx::module
