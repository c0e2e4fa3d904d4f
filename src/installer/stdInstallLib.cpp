/*
 * Wraps the Windows Installer API in reference-counted handles, string reads of unknown length and
 * a result checker. A checked call goes through checked to formatInstallError, which stores the
 * code for the thread and, on failure, builds a text and sends it to CSession::Log when
 * reportSession is set. Logging itself sets record fields through the same checker, so a
 * per-thread flag stops that path from calling itself. Log texts pass through ProcessMessage,
 * which replaces the values of hidden properties before the installer sees them. The share counts
 * are plain integers, so owning copies of one handle must not be copied or destroyed on several
 * threads at once.
 */
#include "installer/stdInstallLib.hpp"

namespace qx::msistd {

using namespace qx::win;

// Shared by the whole process, unlike the two per-thread variables below. While it is 0, error
// texts go to the debugger output alone.
MSIHANDLE reportSession = 0;

namespace {

// Overwritten by successful calls too, so it must be read before the next checked call.
thread_local UINT lastResult = 0;
// Set while an error text is being written, so that a failure inside the logging itself (a record that
// cannot be made, say) is not reported again through the same logging without end.
thread_local bool reporting = false;

constexpr const wchar_t* SOURCE_FILE = L"sources\\stdInstallLib";

// Hands the code back unchanged, so a caller can check and compare in one expression. The line is
// a fixed number from the call site, not the position in this source, and serves as a label in the
// error text.
UINT checked(UINT code, const wchar_t* function, const wchar_t* call, int line) {
    return formatInstallError(line, L"Internal call:", code, function, call, SOURCE_FILE);
}

// Values of the properties that the installer keeps out of its log, each replaced by the installer's
// mask wherever it turns up in a logged text.
std::wstring maskHidden(const CMSIHANDLE& session, std::wstring text) {
    // Without a session there are no properties to read, so the text comes back as it is.
    if (session.MsiHandle() == 0) return text;
    std::wstring names = CProperty(session, L"MsiHiddenProperties").Value();
    std::size_t start = 0;
    // The list is split at semicolons, and start ends one past the size. For "PW;KEY" (size 6) the
    // first name ends at 2, the second search finds no semicolon and ends at 6, then start is 7
    // and the loop stops. An empty list gives one empty name, which is skipped.
    while (start <= names.size()) {
        std::size_t end = names.find(L';', start);
        if (end == std::wstring::npos) end = names.size();
        std::wstring name = names.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        std::wstring value = CProperty(session, name).Value();
        // An empty value matches at every position, so the loop below would keep inserting masks
        // and never end.
        if (value.empty()) continue;
        // The search goes on behind the ten characters of the mask. Searching from the same
        // position would loop forever for a value such as a single asterisk.
        for (std::size_t at = text.find(value); at != std::wstring::npos; at = text.find(value, at + 10))
            text.replace(at, value.size(), L"**********");
    }
    return text;
}

// A text that the installer's record formatting gives back unchanged.
std::wstring escapeFormatting(const std::wstring& text) {
    // A backslash and one character in brackets format to that character, so "a[1]" is written as
    // "a[\[]1[\]]" and comes out of the formatting as "a[1]" again.
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'[')
            out += L"[\\[]";
        else if (c == L']')
            out += L"[\\]]";
        else
            out += c;
    }
    return out;
}

} // namespace

UINT lastInstallResult() {
    return lastResult;
}

// ---- handles ----

CMSIHANDLE::CMSIHANDLE(MSIHANDLE handle, bool owned) : handle_(handle), owned_(owned) {
    // The counter exists only for an owned, non-zero handle; without one, release closes nothing.
    if (owned_ && handle_ != 0) count_ = new std::int32_t(1);
}

CMSIHANDLE::CMSIHANDLE(const CMSIHANDLE& other)
    : handle_(other.handle_), owned_(other.owned_), count_(other.count_) {
    // The copy joins the shared counter. A borrowed handle has none, and its copy is borrowed too.
    if (count_) ++*count_;
}

CMSIHANDLE& CMSIHANDLE::operator=(const CMSIHANDLE& other) {
    if (this == &other) return *this;
    if (other.handle_ == handle_) {
        // Same handle: only the ownership of the source is taken over.
        if (owned_ && !other.owned_) {
            // release looks at owned_, so it has to run before the flag is cleared, or this share
            // would never be given back.
            release();
            owned_ = false;
        } else if (!owned_ && other.owned_) {
            owned_ = true;
            count_ = other.count_;
            if (count_) ++*count_;
        }
        return *this;
    }
    // The old share goes first, because release closes whatever handle_ holds at that moment.
    release();
    handle_ = other.handle_;
    owned_ = other.owned_;
    count_ = other.count_;
    if (count_) ++*count_;
    return *this;
}

CMSIHANDLE::~CMSIHANDLE() {
    release();
}

// Gives up this object's share; the last one frees the counter and closes the handle. Clearing
// count_ makes a second call harmless, while handle_ and owned_ keep their values for the caller
// to overwrite.
void CMSIHANDLE::release() {
    if (owned_ && count_) {
        if (--*count_ <= 0) {
            delete count_;
            MsiCloseHandle(handle_);
        }
    }
    count_ = nullptr;
}

// ---- value sources ----

UINT _CProductProperty::operator()(wchar_t* buffer, DWORD* length) const {
    // The sources return the raw code without passing it to checked, so a failing read is neither
    // reported nor visible in lastInstallResult. readMsiString goes by the length alone.
    return MsiGetProductPropertyW(session.MsiHandle(), name.c_str(), buffer, length);
}
UINT _CFormatRecord::operator()(wchar_t* buffer, DWORD* length) const {
    return MsiFormatRecordW(session.MsiHandle(), record.MsiHandle(), buffer, length);
}
UINT _CComponentPath::operator()(wchar_t* buffer, DWORD* length) const {
    // This call returns an install state instead of an error code; the cast only fits it to the
    // common signature.
    return static_cast<UINT>(MsiGetComponentPathW(product.c_str(), component.c_str(), buffer, length));
}
UINT _CProductInfo::operator()(wchar_t* buffer, DWORD* length) const {
    return MsiGetProductInfoW(product.c_str(), attribute.c_str(), buffer, length);
}
UINT _CPropertyValue::operator()(wchar_t* buffer, DWORD* length) const {
    return MsiGetPropertyW(session.MsiHandle(), name.c_str(), buffer, length);
}
UINT _CRecordString::operator()(wchar_t* buffer, DWORD* length) const {
    return MsiRecordGetStringW(record.MsiHandle(), static_cast<UINT>(field), buffer, length);
}

// ---- session ----

CDatabase CSession::Database() const {
    // The installer returns a new handle here, and the CDatabase constructor takes ownership, so
    // it is closed with the last copy.
    return CDatabase(MsiGetActiveDatabase(MsiHandle()));
}

CProperty CSession::Property(const std::wstring& name) const {
    return CProperty(*this, name);
}

// Field 0 of a record is its template, so formatting a record with the text in that field resolves
// property references against this session.
std::wstring CSession::Format(const std::wstring& text) const {
    CRecord record(MsiCreateRecord(1), true);
    record.Field(0).Value(text);
    return readMsiString(_CFormatRecord{record, *this});
}

int CSession::Log(const std::wstring& text) const {
    CRecord record(MsiCreateRecord(1), true);
    // The prefix becomes part of the template, so bracketed references in it are resolved like
    // those in the text.
    record.Field(0).Value(prefix_ + text);
    return ProcessMessage(record.MsiHandle());
}

int CSession::ProcessMessage(MSIHANDLE handle) const {
    // The handle is borrowed: the caller still owns the record afterwards.
    CRecord record(handle, false, *this);
    std::wstring formatted = readMsiString(_CFormatRecord{record, *this});
    std::wstring masked = maskHidden(*this, formatted);
    // The debugger output gets pieces of at most 100 characters, so 250 characters go out as 100,
    // 100 and 50.
    for (std::size_t at = 0; at < masked.size(); at += 100)
        OutputDebugStringW(masked.substr(at, 100).c_str());
    OutputDebugStringW(L"\n");
    // With nothing masked, the caller's own record is passed on and the installer formats it
    // itself.
    if (masked == formatted) return MsiProcessMessage(MsiHandle(), INSTALLMESSAGE_INFO, handle);
    // The log gets the masked text, protected from being formatted a second time.
    MSIHANDLE safe = MsiCreateRecord(1);
    MsiRecordSetStringW(safe, 0, escapeFormatting(masked).c_str());
    int r = MsiProcessMessage(MsiHandle(), INSTALLMESSAGE_INFO, safe);
    MsiCloseHandle(safe);
    return r;
}

// Returns the old prefix so that a caller can put it back later.
std::wstring CSession::SetLogPrefix(const std::wstring& prefix) {
    std::wstring previous = prefix_;
    prefix_ = prefix;
    return previous;
}

std::wstring CSession::ProductProperty(const std::wstring& name) const {
    return readMsiString(_CProductProperty{*this, name});
}

// ---- record ----

CRecord CRecord::Create(UINT fields) {
    return CRecord(MsiCreateRecord(fields), true);
}

std::wstring CRecord::CRecordField::Value() const {
    return readMsiString(_CRecordString{record_, field_});
}

UINT CRecord::CRecordField::Value(const std::wstring& value) const {
    return checked(MsiRecordSetStringW(record_.MsiHandle(), static_cast<UINT>(field_), value.c_str()),
                   L"msistd::CRecord::CRecordField::Value",
                   L"MsiRecordSetString( record.MsiHandle(), field, value.c_str() )", 320);
}

UINT CRecord::CRecordField::Value(int value) const {
    return checked(MsiRecordSetInteger(record_.MsiHandle(), static_cast<UINT>(field_), value),
                   L"msistd::CRecord::CRecordField::Value",
                   L"MsiRecordSetInteger( record.MsiHandle(), field, value )", 325);
}

// ---- view and database ----

UINT CView::Execute(const CRecord* parameters) const {
    // A handle of 0 runs the query without a parameter record.
    return checked(MsiViewExecute(MsiHandle(), parameters ? parameters->MsiHandle() : 0),
                   L"msistd::CView::Execute", L"MsiViewExecute( MsiHandle(), 0 )", 487);
}

CRecord CView::Fetch() const {
    MSIHANDLE record = 0;
    // The end of the rows also arrives as a code other than success, so it passes the checker like
    // an error and yields a record with handle 0, which is what ends a fetch loop.
    if (checked(MsiViewFetch(MsiHandle(), &record), L"msistd::CView::Fetch",
                L"MsiViewFetch( MsiHandle(), &record )", 493) != ERROR_SUCCESS)
        record = 0;
    return CRecord(record, true);
}

CView CDatabase::OpenView(const std::wstring& query) const {
    MSIHANDLE view = 0;
    if (checked(MsiDatabaseOpenViewW(MsiHandle(), query.c_str(), &view), L"msistd::CDatabase::OpenView",
                L"MsiDatabaseOpenView( MsiHandle(), query.c_str(), &view )", 647) != ERROR_SUCCESS)
        view = 0;
    // A failed open gives a view with handle 0 rather than an exception, so callers have to test
    // the handle or the later result codes.
    return CView(view);
}

// ---- property ----

std::wstring CProperty::Value() const {
    return readMsiString(_CPropertyValue{session_, name_});
}

UINT CProperty::Value(const std::wstring& value) const {
    return checked(MsiSetPropertyW(session_.MsiHandle(), name_.c_str(), value.c_str()),
                   L"msistd::CProperty::Value",
                   L"MsiSetProperty( session.MsiHandle(), name.c_str(), value.c_str() )", 275);
}

// ---- installer ----

std::vector<std::wstring> CInstaller::ComponentClients(const std::wstring& component) const {
    std::vector<std::wstring> clients;
    for (DWORD i = 0;; ++i) {
        wchar_t guid[40] = {};
        // The enumeration stops at the first code other than success, whether that is the end of
        // the list or a real error. The clients found so far are returned, and lastInstallResult
        // is non-zero even after a complete run. A GUID with braces takes 38 characters and a
        // terminator, which fits the 40.
        if (checked(MsiEnumClientsW(component.c_str(), i, guid), L"msistd::CInstaller::ComponentClients",
                    L"MsiEnumClients( component.c_str(), i, guid )", 936) != ERROR_SUCCESS)
            break;
        clients.emplace_back(guid);
    }
    return clients;
}

CSession CInstaller::OpenProduct(const std::wstring& product) const {
    MSIHANDLE session = 0;
    if (checked(MsiOpenProductW(product.c_str(), &session), L"msistd::CInstaller::OpenProduct",
                L"MsiOpenProduct( product.c_str(), &session )", 989) != ERROR_SUCCESS)
        session = 0;
    return CSession(session, true);
}

std::wstring CInstaller::ComponentPath(const std::wstring& product, const std::wstring& component) const {
    return readMsiString(_CComponentPath{product, component});
}

std::wstring CInstaller::ProductInfo(const std::wstring& product, const std::wstring& attribute) const {
    return readMsiString(_CProductInfo{product, attribute});
}

// ---- error checker ----

std::wstring systemMessageText(UINT code) {
    std::wstring text = systemErrorText(code);
    return text.empty() ? L"Unknown error" : text;
}

// Passes an empty system text on as it is, where systemMessageText puts a substitute.
std::wstring lastErrorText(UINT code) {
    return systemErrorText(code);
}

UINT formatInstallError(int line, const wchar_t* message, UINT code, const wchar_t* function,
                        const wchar_t* call, const wchar_t* file) {
    // Stored before the test for zero, so that a success clears an earlier failure.
    lastResult = code;
    if (code == 0) return 0;
    std::wstring text = message ? message : L"Error: ";
    // Code 6 from setting a property gives "Internal call: error code: 6 (...), call:
    // MsiSetProperty(...), function:msistd::CProperty::Value, file:sources\stdInstallLib,
    // line:275", with the system's text in the first parentheses.
    text += L" error code: " + std::to_wstring(code) + L" (" + systemMessageText(code) + L")";
    text += L", call: " + std::wstring(call ? call : L"");
    text += L", function:" + std::wstring(function ? function : L"");
    text += L", file:" + std::wstring(file ? file : L"");
    text += L", line:" + std::to_wstring(line) + L"\n";
    if (reportSession != 0 && !reporting) {
        reporting = true;
        // The temporary session only borrows the handle, so its destructor leaves reportSession
        // open.
        CSession(reportSession, false).Log(text);
        reporting = false;
    }
    OutputDebugStringW(text.c_str());
    // Writing the log sets a record field through checked, which replaces lastResult, with 0 when
    // it succeeds. The code being reported is therefore stored again.
    lastResult = code;
    return code;
}

} // namespace qx::msistd
