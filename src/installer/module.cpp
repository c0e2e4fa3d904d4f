/*
 * Works out from an installer table which symbolic links are wanted, and later creates, removes or
 * re-targets them. ScanTable reads the rows and passes its decisions on as XML in the properties
 * named by LINK_PROPERTIES. CreateLinks and RemoveLinks get their list as CustomActionData and
 * hand each entry to createLink or removeLink. To find another product that shares a link's
 * component, GetLatestComponentClient starts a helper process for CompareByCustomProperty and
 * reads the choice from its exit code. The installer actions return ERROR_SUCCESS on every path,
 * so a failed link shows in the log and does not end the installation.
 */
#include "installer/module.hpp"

#include "installer/xml_dom.hpp"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <filesystem>

namespace qx::module {

using namespace qx::win;
using msistd::CDatabase;
using msistd::CInstaller;
using msistd::CRecord;
using msistd::CView;
using msistd::formatInstallError;
using msistd::lastErrorText;
using msistd::systemMessageText;

// Set by DllMain and read by GetLatestComponentClient to find the library's own file name. While
// it is null no comparison process is started and no client is reported.
void* moduleInstance = nullptr;
// Milliseconds the comparison process may take before it is terminated.
DWORD comparisonTimeLimit = 30000;

namespace {

const std::wstring VERSION_PROPERTY = L"REROD_PRODUCT_VERSION";
const std::wstring RULE = L"###################################################";
// Windows Installer passes a deferred action the property that bears the action's own name, as
// CustomActionData. These names must therefore match the names of the actions that are to receive
// the link list.
const wchar_t* const LINK_PROPERTIES[] = {
    L"CreateSymbolicLinks.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
    L"RemoveSymbolicLinks.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
    L"CreateSymbolicLinksRollback.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
    L"RemoveSymbolicLinksRollback.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
};

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool exists(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// The directory named by a leading property reference of the link column ("[INSTALLDIR]bin\link"),
// formatted; empty when the column starts otherwise.
std::wstring namedRoot(const CSession& session, const std::wstring& column) {
    // Refuses "[]", a column without a closing bracket and a nested reference such as "[A[B]]".
    // For "[INSTALLDIR]bin\link" close is 11, and the piece up to and including it is formatted.
    // An empty result later keeps removePath from deleting any directory.
    if (column.size() < 3 || column[0] != L'[') return {};
    std::size_t close = column.find(L']');
    if (close == std::wstring::npos || close < 2 || column.find(L'[', 1) < close) return {};
    return normalizeBackslashes(session.Format(column.substr(0, close + 1)));
}

std::filesystem::path lexical(const std::wstring& path) {
    std::string p = to_utf8(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    std::filesystem::path r = std::filesystem::path(p).lexically_normal();
    // A trailing separator leaves an empty last component; dropping it makes "C:/app/" equal to
    // "C:/app".
    if (r.has_filename() == false && r != r.root_path()) r = r.parent_path();
    return r;
}

// Whether the directory lies strictly inside root, judged on the paths' texts with "." and ".." resolved.
bool strictlyBelow(const std::wstring& path, const std::wstring& root) {
    std::filesystem::path p = lexical(path), r = lexical(root);
    if (p.empty() || r.empty() || p == r) return false;
    auto pi = p.begin();
    // Whole components are compared, so "C:/app2" is not taken for a part of "C:/app", as it would
    // be if only the leading characters were matched.
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty()) continue;
        if (pi == p.end() || *pi != *ri) return false;
    }
    return pi != p.end();
}

CreateSymbolicLinkW_t symbolicLinkCall() {
    static CreateSymbolicLinkW_t call = reinterpret_cast<CreateSymbolicLinkW_t>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW"));
    return call;
}

// One link as it travels in the XML. re_target is the path to point the link at when its product
// is removed, empty when there is none; root is the directory that bounds the clearing of empty
// parents.
struct Entry {
    std::wstring symlink, target, re_target, root;
};

Entry readEntry(const xml::Node& node) {
    xml::NamedNodeMap attributes = node.attributes();
    auto text = [&](const wchar_t* name) {
        // An absent attribute reads as an empty string, so an entry without re_target is a plain
        // removal for RemoveLinks.
        std::optional<xml::Attribute> a = attributes.getNamedItem(name);
        return a ? a->text() : std::wstring{};
    };
    return Entry{text(L"symlink"), text(L"target"), text(L"re_target"), text(L"root")};
}

// Common frame of the two deferred actions; each entry goes to handle().
template <class Handler> UINT deferredAction(MSIHANDLE install, const wchar_t* prefix, Handler handle) {
    msistd::reportSession = install;
    CSession session(install, false, prefix);
    session.Log(L"Starting...");
    // A deferred action can read only a few properties of the installation, CustomActionData among
    // them, so the whole job has to arrive in this one string. It is empty when ScanTable listed
    // no link.
    std::wstring data = session.Property(L"CustomActionData").Value();
    if (data.empty()) {
        session.Log(L"No input data. Ignore.");
        return ERROR_SUCCESS;
    }
    session.Log(L"Processing data: ");
    session.Log(data);
    std::unique_ptr<xml::Document> doc = xml::createDocument();
    if (!doc) {
        session.Log(L"Failed: failed to create MSXML.DomDocument object: " +
                    systemMessageText(GetLastError()));
        return ERROR_SUCCESS;
    }
    if (!doc->loadXML(data)) {
        session.Log(L"Failed: failed to parse (load) data");
        return ERROR_SUCCESS;
    }
    xml::Node root = doc->documentElement();
    if (!root) {
        session.Log(L"Failed: failed to parse data");
        return ERROR_SUCCESS;
    }
    for (long i = 0; i < root.childNodes().length(); ++i)
        handle(session, readEntry(root.childNodes().item(i)));
    return ERROR_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------- link table scan

bool symbolicLinksSupported() {
    return VerifyVersionInfoW(6, 0, 0, 0);
}

std::wstring normalizeBackslashes(const std::wstring& text) {
    std::wstring out;
    std::size_t i = 0;
    // A network path keeps its two leading backslashes.
    if (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\') {
        out = L"\\\\";
        while (i < text.size() && text[i] == L'\\')
            ++i;
    }
    // A backslash is added only when the last character kept is not one already: "C:\\app\\\bin"
    // becomes "C:\app\bin". Forward slashes pass unchanged.
    for (; i < text.size(); ++i)
        if (text[i] != L'\\' || out.empty() || out.back() != L'\\') out += text[i];
    return out;
}

std::wstring GetComponentGUID(const CSession& session, const std::wstring& key) {
    session.Log(L"GetComponentGUID: component_name = \"" + key + L"\"");
    const std::wstring query = L"SELECT `ComponentId` FROM `Component` WHERE `Component` = ?";
    session.Log(L"query: " + query);
    CDatabase database = session.Database();
    CView view = database.OpenView(query);
    if (view.MsiHandle() == 0) {
        session.Log(L"can't execute \"" + query + L"\"");
        return {};
    }
    CRecord parameters = CRecord::Create(1);
    // The name is bound to the ? marker through the record, so a quote character in it can't
    // change the query.
    parameters.Field(1).Value(key);
    if (formatInstallError(257, nullptr, view.Execute(&parameters), L"ComponentGUID", L"view.Execute()",
                           L"module")) {
        session.Log(L"can't execute \"" + query + L"\"");
        return {};
    }
    return view.Fetch().Field(1).Value();
}

UINT ScanTable(MSIHANDLE install) {
    msistd::reportSession = install;
    CSession session(install, false, L"CreateSymbolicLink20:ScanTable: ");
    session.Log(L"Starting...");
    if (!symbolicLinksSupported()) {
        session.Log(L"Current version of Windows does not support symbolic links.");
        return ERROR_SUCCESS;
    }
    const std::wstring query = L"select Symlink_, Target_, SymlinkComponent_, TargetComponent_,  Condition_ "
                               L"from CreateSymbolicLink20";
    session.Log(L"execute query: " + query);
    CDatabase database = session.Database();
    if (database.MsiHandle() == 0) {
        session.Log(L"Failed: no database attached: " + systemMessageText(msistd::lastInstallResult()));
        return ERROR_SUCCESS;
    }
    CView view = database.OpenView(query);
    if (view.MsiHandle() == 0) {
        session.Log(L"Failed: failed to create view: " + systemMessageText(msistd::lastInstallResult()));
        return ERROR_SUCCESS;
    }
    if (formatInstallError(489, nullptr, view.Execute(), L"ScanTable", L"view.Execute()", L"module")) {
        session.Log(L"Failed: failed to create view: " + systemMessageText(msistd::lastInstallResult()));
        return ERROR_SUCCESS;
    }
    std::unique_ptr<xml::Document> doc = xml::createDocument();
    if (!doc) {
        session.Log(L"Failed: failed to create MSXML.DomDocument object: " +
                    systemMessageText(GetLastError()));
        return ERROR_SUCCESS;
    }
    xml::Node links = doc->createElement(L"links");
    bool written = false;
    for (CRecord record = view.Fetch(); record.MsiHandle() != 0; record = view.Fetch()) {
        std::wstring symlink = session.Format(record.Field(1).Value());
        std::wstring target = session.Format(record.Field(2).Value());
        std::wstring linkComponent = record.Field(3).Value();
        std::wstring targetComponent = record.Field(4).Value();
        std::wstring condition = record.Field(5).Value();
        // The condition is evaluated now, while the session's properties are at hand; the deferred
        // actions see only the outcome. A row left out of the XML is neither created nor removed
        // later.
        int conditionResult = MsiEvaluateConditionW(install, condition.c_str());
        session.Log(RULE);
        session.Log(L"Processing: symlink = " + symlink + L", target = " + target + L", link component: " +
                    linkComponent + L", target component: " + targetComponent + L", condition: " + condition);
        symlink = normalizeBackslashes(symlink);
        target = normalizeBackslashes(target);
        bool listed = true;
        if (symlink.empty() || target.empty()) {
            session.Log(L"    no enought information. skip.");
            listed = false;
        } else if (conditionResult == MSICONDITION_FALSE) {
            session.Log(L"\tCondition for link creation was evaluated as FALSE -> link will NOT be created");
            listed = false;
        } else if (conditionResult == MSICONDITION_ERROR) {
            session.Log(L"\tCondition for link creation contains ERRORS -> link will NOT be created");
            listed = false;
        } else if (conditionResult == MSICONDITION_TRUE) {
            session.Log(L"\tCondition for link creation was evaluated as TRUE -> link will be created");
        } else if (conditionResult == MSICONDITION_NONE) {
            // MSICONDITION_NONE is the answer to an empty condition, so a row without one counts
            // as wanted.
            session.Log(L"\tThere isn't condition for link creation -> link will be created");
        }
        if (listed) {
            std::wstring re_target;
            // Both components are needed: the link's component finds the other product, and the
            // target's component gives the path inside it. With either missing, re_target stays
            // empty and a removal deletes the link.
            if (!linkComponent.empty() && !targetComponent.empty()) {
                std::wstring linkGuid = GetComponentGUID(session, linkComponent);
                std::wstring targetGuid = GetComponentGUID(session, targetComponent);
                std::wstring client;
                if (GetLatestComponentClient(session, client, linkGuid) == LATEST_CLIENT_FOUND) {
                    session.Log(L" Lates client was found: " + client);
                    CInstaller installer(session);
                    re_target = installer.ComponentPath(client, targetGuid);
                    session.Log(L"\tclient name: " + installer.ProductInfo(client, L"ProductName"));
                    session.Log(L"\tclient path: " + re_target);
                }
            }
            xml::Node entry = doc->createElement(L"entry");
            xml::Attribute a1 = doc->createAttribute(L"symlink"), a2 = doc->createAttribute(L"target"),
                           a3 = doc->createAttribute(L"re_target"), a4 = doc->createAttribute(L"root");
            a1.putValue(symlink);
            a2.putValue(target);
            a3.putValue(re_target);
            // Takes the raw column, because in symlink the bracketed property has already been
            // replaced by its directory.
            a4.putValue(namedRoot(session, record.Field(1).Value()));
            xml::NamedNodeMap attributes = entry.attributes();
            attributes.setNamedItem(a1);
            attributes.setNamedItem(a2);
            attributes.setNamedItem(a3);
            attributes.setNamedItem(a4);
            links.appendChild(entry);
            written = true;
        }
        session.Log(RULE);
    }
    // With the properties left unset the deferred actions find empty data and return at once.
    if (!written) {
        session.Log(L"There are no CreateSymbolicLinks records found. Ignore CreateSymbolicLinks processing");
        return ERROR_SUCCESS;
    }
    std::wstring text = links.xml();
    session.Log(L"output XML: " + text);
    for (const wchar_t* name : LINK_PROPERTIES)
        session.Property(name).Value(text);
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- link creation and removal

std::wstring stripTrailingSeparator(const std::wstring& text) {
    if (!text.empty() && isSeparator(text.back())) return text.substr(0, text.size() - 1);
    return text;
}

// A text without a separator comes back unchanged, which callers take as the sign that there is
// nothing further up. "C:\app\x" and "C:\app\" both give "C:\app", and "\x" gives an empty string.
std::wstring parentDirectory(const std::wstring& text) {
    std::size_t at = text.find_last_of(L"\\/");
    return at == std::wstring::npos ? text : text.substr(0, at);
}

// Climbs by recursion and creates on the way back: for "C:\a\b\c" with only "C:\a" present it goes
// up to "C:\a", then makes b and after it c.
bool ensureDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    if (exists(GetFileAttributesW(path.c_str()))) return true;
    // Without this step the parent of "C:\a\" would be "C:\a". The recursion would create it, and
    // CreateDirectoryW would then fail on the same directory and report failure for a path that
    // was made.
    if (path.size() > 1 && isSeparator(path.back())) return ensureDirectory(stripTrailingSeparator(path));
    std::wstring parent = parentDirectory(path);
    // No separator left: nothing to climb to, so the path cannot be made.
    if (parent == path) return false;
    if (!parent.empty() && !ensureDirectory(parent)) return false;
    return CreateDirectoryW(path.c_str());
}

bool createLink(const std::wstring& link, const std::wstring& target, const CSession& session,
                const std::wstring& root) {
    // The target is checked before the link path is touched, so an existing link survives when the
    // new target is missing.
    DWORD targetAttributes = GetFileAttributesW(target.c_str());
    if (!exists(targetAttributes)) {
        session.Log(L"Target File or Directory does not exist: " + target);
        return false;
    }
    DWORD linkAttributes = GetFileAttributesW(link.c_str());
    if (exists(linkAttributes)) {
        if (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            session.Log(L"Remove Current Link before create it again with new target");
            // Has to come before the ensureDirectory calls below: removeLink also clears parent
            // directories it leaves empty, and these are then made again.
            removeLink(link, session, root);
        } else {
            session.Log(L"Error: Can not create link because Link path exists as real File or Directory");
            return false;
        }
    }
    DWORD flags = 0;
    if (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // For "C:\app\cur\" the parent must be "C:\app". With the separator kept it would be
        // "C:\app\cur", and a real directory would be created in the place of the link.
        ensureDirectory(parentDirectory(stripTrailingSeparator(link)));
        session.Log(L"Directory Link");
        // Windows tells file links from directory links, and the kind is fixed at creation, so it
        // has to follow the target.
        flags = SYMBOLIC_LINK_FLAG_DIRECTORY;
    } else {
        ensureDirectory(parentDirectory(link));
        session.Log(L"File Link");
    }
    bool created = false;
    if (CreateSymbolicLinkW_t call = symbolicLinkCall())
        created = call(link.c_str(), target.c_str(), flags);
    else
        SetLastError(ERROR_INVALID_HANDLE);
    session.Log(L"CreateSymbolicLink return code: " + lastErrorText(GetLastError()));
    return created;
}

bool removeLink(const std::wstring& link, const CSession& session, const std::wstring& root) {
    DWORD attributes = GetFileAttributesW(link.c_str());
    if (!exists(attributes)) {
        session.Log(L"Link does not exist.");
        // A missing link counts as success, since the wanted state is already reached; its parent
        // directories are left alone.
        return true;
    }
    // Only a link is ever removed here; a real file or directory at the link path belongs to someone else.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        session.Log(L"Error: Can not remove link because Link path exists as real File or Directory");
        return false;
    }
    bool removed;
    std::wstring path;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // On a directory link RemoveDirectoryW takes away the link itself; the target directory
        // and its contents stay.
        removed = RemoveDirectoryW(link.c_str());
        path = stripTrailingSeparator(link);
    } else {
        removed = DeleteFileW(link.c_str());
        path = link;
    }
    session.Log(L"RemoveDirectory or DeleteFile return code: " + lastErrorText(GetLastError()));
    removePath(parentDirectory(path), session, root);
    return removed;
}

// Climbs from start and removes one directory after another, but never root itself. With root
// "C:\app" and start "C:\app\x\y" it tries y, then x, and stops at "C:\app". An empty root ends it
// before the first removal.
void removePath(const std::wstring& start, const CSession& session, const std::wstring& root) {
    std::wstring path = start;
    for (;;) {
        if (!strictlyBelow(path, root)) return;
        DWORD attributes = GetFileAttributesW(path.c_str());
        // Only real directories are cleared away; a link on the way up is left as it is.
        if (!exists(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        // RemoveDirectoryW refuses a directory that has contents, so the climb ends at the first
        // one still in use.
        if (!RemoveDirectoryW(path.c_str())) return;
        session.Log(L"Remove Path: removed directory: " + path);
        std::wstring parent = parentDirectory(path);
        if (parent == path) return;
        path = parent;
    }
}

UINT CreateLinks(MSIHANDLE install) {
    return deferredAction(install, L"CreateSymbolicLink20:CreateLinks: ",
                          [](const CSession& session, const Entry& e) {
                              session.Log(L"Processing: symlink = " + e.symlink + L", target = " + e.target);
                              if (createLink(e.symlink, e.target, session, e.root))
                                  session.Log(L"Success: link is created");
                              else
                                  session.Log(L"Failed: failed to create link");
                          });
}

// An empty re_target means that no other product was found for the link, and it is deleted.
// Otherwise the link is pointed at the other product's path, which createLink does by replacing
// it.
UINT RemoveLinks(MSIHANDLE install) {
    return deferredAction(install, L"CreateSymbolicLink20:RemoveLinks: ",
                          [](const CSession& session, const Entry& e) {
                              session.Log(L"Processing: symlink = " + e.symlink + L", target = " + e.target +
                                          L", re_target = " + e.re_target);
                              if (e.re_target.empty()) {
                                  if (removeLink(e.symlink, session, e.root))
                                      session.Log(L"Success: link is removed");
                                  else
                                      session.Log(L"Failed: failed to remove link");
                              } else {
                                  if (createLink(e.symlink, e.re_target, session, e.root))
                                      session.Log(L"Success: link is created. Re-Targeted");
                                  else
                                      session.Log(L"Failed: failed to create (Re-Target) link");
                              }
                          });
}

// ---------------------------------------------------------------- latest client and version comparison

std::vector<std::wstring> splitTokens(const std::wstring& text, const std::wstring& delimiters) {
    std::vector<std::wstring> pieces;
    std::wstring current;
    for (wchar_t c : text) {
        if (delimiters.find(c) == std::wstring::npos) {
            current += c;
        } else if (!current.empty()) {
            pieces.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

std::vector<std::wstring> splitCommandLine(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    std::wstring current;
    // any tells an empty quoted piece from no piece: two quotes alone yield one empty token, while
    // a run of blanks yields none. Quotes may open in the middle of a piece and are not kept.
    bool quoted = false, any = false;
    for (wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if ((c == L' ' || c == L'\t') && !quoted) {
            if (any) pieces.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) pieces.push_back(current);
    return pieces;
}

// Compares piece by piece as numbers, so "1.10" is later than "1.9". Missing pieces count as 0,
// which makes "1.2" equal to "1.2.0" and an empty text equal to "0". A piece without leading
// digits also reads as 0.
int compareVersions(const std::wstring& a, const std::wstring& b) {
    std::vector<std::wstring> pa = splitTokens(a, L"."), pb = splitTokens(b, L".");
    auto value = [](const std::vector<std::wstring>& pieces, std::size_t i) -> long {
        if (i >= pieces.size()) return 0;
        long v = std::wcstol(pieces[i].c_str(), nullptr, 10);
        return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v;
    };
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        long x = value(pa, i), y = value(pb, i);
        if (y < x) return 1;
        if (x < y) return -1;
    }
    return 0;
}

// Returns LATEST_CLIENT_FOUND with client set, NO_LATEST_CLIENT when the search gave no product,
// and 0 when a step before the answer failed. ScanTable tells only the first from the rest.
UINT GetLatestComponentClient(const CSession& caller, std::wstring& client, const std::wstring& component) {
    CSession session = caller;
    session.SetLogPrefix(caller.LogPrefix() + L"GetLatestComponentClient: ");
    if (component.empty()) {
        session.Log(L"Component GUID isn't defined");
        return 0;
    }
    client.clear();
    session.Log(L"Get client with latest " + VERSION_PROPERTY + L" for component: " + component);
    CInstaller installer(session);
    std::vector<std::wstring> clients = installer.ComponentClients(component);
    std::wstring current = session.Property(L"ProductCode").Value();
    std::wstring currentPath = installer.ComponentPath(current, component);
    std::vector<std::wstring> candidates;
    for (const std::wstring& c : clients) {
        if (c == current) continue;
        std::wstring path = installer.ComponentPath(c, component);
        std::wstring x = path, y = currentPath;
        // Windows paths ignore case, so both are lowered before the comparison. Only products that
        // hold the component in the same place become candidates.
        for (wchar_t& ch : x)
            ch = static_cast<wchar_t>(std::towlower(ch));
        for (wchar_t& ch : y)
            ch = static_cast<wchar_t>(std::towlower(ch));
        if (x == y) candidates.push_back(c);
    }
    if (candidates.empty()) {
        session.Log(L"There isn't clients for this link (path = " + currentPath +
                    L") in current BASEINSTALLDIR");
        return NO_LATEST_CLIENT;
    }
    if (!moduleInstance) {
        session.Log(L"Can't detect module handle");
        return 0;
    }
    wchar_t own[520];
    DWORD length = GetModuleFileNameW(moduleInstance, own, 520);
    if (length == 0) {
        session.Log(L"Can't get dll file name");
        return 0;
    }
    // CompareByCustomProperty relies on this layout: two pieces, then the product codes. Their
    // order is the order of candidates, and the exit code refers to it.
    std::wstring commandLine = L"rundll32.exe \"" + std::wstring(own, length) + L"\",CompareByCustomProperty";
    for (const std::wstring& c : candidates)
        commandLine += L" " + c;
    session.Log(L"Command line: " + commandLine);

    // The runner is started by its full path and gets no descriptor of this process but its result channel.
    std::wstring runner = systemProgramPath(L"qxrundll");
    // CreateProcessW may write into its command line, so it gets a copy.
    std::wstring writable = commandLine;
    PROCESS_INFORMATION process;
    if (runner.empty() || !CreateProcessW(runner.c_str(), writable.data(), false, &process)) {
        session.Log(L"Can't create process");
        return 0;
    }
    CloseHandle(process.thread);
    if (WaitForSingleObject(process.process, comparisonTimeLimit) != WAIT_OBJECT_0) {
        // The exit code 1 set here leads to position 1 - 2000 = -1999 below, so a comparison that
        // ran out of time ends as no client found.
        TerminateProcess(process.process, 1);
        session.Log(L"Comparison process did not end in time");
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.process, &exitCode)) {
        session.Log(L"Can't get process exit code");
        CloseHandle(process.process);
        return 0;
    }
    CloseHandle(process.process);

    CRecord record = CRecord::Create(2);
    record.Field(0).Value(std::wstring(L"Exit code: [1]"));
    record.Field(1).Value(static_cast<int>(exitCode));
    session.ProcessMessage(record.MsiHandle());

    // Codes from 2000 upwards name a candidate by position: 2001 is candidates[1]. The helper's
    // answer for no choice, 1998, gives -2 and fails the range check.
    long long position = static_cast<long long>(static_cast<int>(exitCode)) - 2000;
    if (position >= 0 && position < static_cast<long long>(candidates.size())) {
        client = candidates[static_cast<std::size_t>(position)];
        session.Log(L"Latest client is " + client);
        return LATEST_CLIENT_FOUND;
    }
    session.Log(L"latest client wasn't found");
    return NO_LATEST_CLIENT;
}

void CompareByCustomProperty(void*, void*, const char*, int) {
    CSession session(0, false, L"CompareByCustomProperty: ");
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    session.Log(L"Started");
    std::wstring commandLine = GetCommandLineW();
    session.Log(L"Command line: " + commandLine);
    // Quoted pieces stay whole, so a library path with blanks is still one piece ahead of the codes.
    std::vector<std::wstring> tokens = splitCommandLine(commandLine);
    // Piece 0 is the program and piece 1 the library with its entry point, so the product codes
    // begin at index 2.
    if (tokens.size() <= 2) {
        session.Log(L"list of clients is empty");
        ExitProcess(1998);
    }
    session.Log(L"ok, list of clients isn't empty, lets find latest client ...");
    std::wstring best;
    std::size_t bestIndex = 0;
    CInstaller installer(session);
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        session.Log(L"\tClient found, code: " + tokens[i]);
        std::wstring version;
        {
            CSession product = installer.OpenProduct(tokens[i]);
            version = product.ProductProperty(VERSION_PROPERTY);
        }
        session.Log(L"\tvalue for " + VERSION_PROPERTY + L" = " + version);
        // Only a strictly later version replaces the best, so among equals the first listed stays.
        // best starts empty and compares like "0", so a product with an empty version is never
        // chosen.
        if (compareVersions(best, version) == -1) {
            session.Log(L"\tThis client is later then founded before");
            best = version;
            bestIndex = i;
        }
    }
    // Token 2, the first code, gives 2000, which the caller maps to candidate 0. If nothing was
    // chosen, bestIndex is still 0 and the code is 1998.
    ExitProcess(static_cast<UINT>(bestIndex + 1998));
}

bool DllMain(void* module, DWORD reason, void*) {
    // Reason 1 is the process-attach notification; the handle is kept for GetModuleFileNameW.
    if (reason == 1) moduleInstance = module;
    return true;
}

} // namespace qx::module
