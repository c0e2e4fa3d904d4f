// The installer wrapper layer: handle wrappers with shared ownership, the session with its log prefix,
// database, view, record, record field, property, installer-wide queries, the one reader of strings of
// unknown length and the error checker. Nothing here throws or stops an action.
#pragma once

#include "installer/platform.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::msistd {

using win::DWORD;
using win::MSIHANDLE;
using win::UINT;

class CMSIHANDLE {
  public:
    CMSIHANDLE() = default;
    // owned: the layer obtained the handle itself and closes it with its last owning copy.
    CMSIHANDLE(MSIHANDLE handle, bool owned);
    CMSIHANDLE(const CMSIHANDLE& other);
    CMSIHANDLE& operator=(const CMSIHANDLE& other);
    virtual ~CMSIHANDLE();

    MSIHANDLE MsiHandle() const { return handle_; }
    bool Owned() const { return owned_; }
    std::int32_t ShareCount() const { return count_ ? *count_ : 0; }

  private:
    void release();

    MSIHANDLE handle_ = 0;
    bool owned_ = false;
    std::int32_t* count_ = nullptr;
};

class CRecord;
class CDatabase;
class CProperty;

class CSession : public CMSIHANDLE {
  public:
    CSession() = default;
    CSession(MSIHANDLE handle, bool owned, std::wstring prefix = {})
        : CMSIHANDLE(handle, owned), prefix_(std::move(prefix)) {}
    ~CSession() override = default;

    CDatabase Database() const;
    CProperty Property(const std::wstring& name) const;
    std::wstring Format(const std::wstring& text) const;
    int Log(const std::wstring& text) const;
    int ProcessMessage(MSIHANDLE record) const;
    std::wstring SetLogPrefix(const std::wstring& prefix);
    const std::wstring& LogPrefix() const { return prefix_; }
    std::wstring ProductProperty(const std::wstring& name) const;

  private:
    std::wstring prefix_;
};

class CRecord : public CMSIHANDLE {
  public:
    class CRecordField {
      public:
        CRecordField(const CMSIHANDLE& record, int field) : record_(record), field_(field) {}
        virtual ~CRecordField() = default;
        std::wstring Value() const;
        UINT Value(const std::wstring& value) const;
        UINT Value(int value) const;

      private:
        CMSIHANDLE record_;
        int field_;
    };

    CRecord() = default;
    CRecord(MSIHANDLE handle, bool owned, const CMSIHANDLE& session = {})
        : CMSIHANDLE(handle, owned), session_(session) {}
    ~CRecord() override = default;
    // A new record with the given number of data fields (field 0, the template, comes on top).
    static CRecord Create(UINT fields);

    CRecordField Field(int index) const { return CRecordField(*this, index); }
    const CMSIHANDLE& Session() const { return session_; }

  private:
    CMSIHANDLE session_;
};

class CView : public CMSIHANDLE {
  public:
    CView() = default;
    explicit CView(MSIHANDLE handle) : CMSIHANDLE(handle, true) {}
    ~CView() override = default;
    UINT Execute(const CRecord* parameters = nullptr) const;
    CRecord Fetch() const;
};

class CDatabase : public CMSIHANDLE {
  public:
    CDatabase() = default;
    explicit CDatabase(MSIHANDLE handle) : CMSIHANDLE(handle, true) {}
    ~CDatabase() override = default;
    CView OpenView(const std::wstring& query) const;
};

class CProperty {
  public:
    CProperty(const CMSIHANDLE& session, std::wstring name) : session_(session), name_(std::move(name)) {}
    virtual ~CProperty() = default;
    std::wstring Value() const;
    UINT Value(const std::wstring& value) const;

  private:
    CMSIHANDLE session_;
    std::wstring name_;
};

class CInstaller {
  public:
    explicit CInstaller(const CMSIHANDLE& session) : session_(session) {}
    virtual ~CInstaller() = default;
    std::vector<std::wstring> ComponentClients(const std::wstring& component) const;
    CSession OpenProduct(const std::wstring& product) const;
    std::wstring ComponentPath(const std::wstring& product, const std::wstring& component) const;
    std::wstring ProductInfo(const std::wstring& product, const std::wstring& attribute) const;

  private:
    CMSIHANDLE session_;
};

// Value sources of readMsiString: each makes one call of the two-call protocol.
struct _CProductProperty {
    const CMSIHANDLE& session;
    const std::wstring& name;
    UINT operator()(wchar_t* buffer, DWORD* length) const;
};
struct _CFormatRecord {
    const CMSIHANDLE& record;
    const CMSIHANDLE& session;
    UINT operator()(wchar_t* buffer, DWORD* length) const;
};
struct _CComponentPath {
    const std::wstring& product;
    const std::wstring& component;
    UINT operator()(wchar_t* buffer, DWORD* length) const;
};
struct _CProductInfo {
    const std::wstring& product;
    const std::wstring& attribute;
    UINT operator()(wchar_t* buffer, DWORD* length) const;
};
struct _CPropertyValue {
    const CMSIHANDLE& session;
    const std::wstring& name;
    UINT operator()(wchar_t* buffer, DWORD* length) const;
};
struct _CRecordString {
    const CMSIHANDLE& record;
    int field;
    UINT operator()(wchar_t* buffer, DWORD* length) const;
};

// One reader for every call that returns a string of unknown length: ask for the length, then fetch.
template <class Source> std::wstring readMsiString(const Source& source) {
    DWORD length = 0;
    wchar_t empty[1] = {L'\0'};
    source(empty, &length);
    if (length == 0) return {};
    std::wstring buffer;
    try {
        buffer.assign(static_cast<std::size_t>(length) + 1, L'\0');
    } catch (...) {
        return {};
    }
    DWORD capacity = length + 1;
    source(buffer.data(), &capacity);
    buffer[length] = L'\0';
    buffer.resize(buffer.find(L'\0'));
    return buffer;
}

UINT formatInstallError(int line, const wchar_t* message, UINT code, const wchar_t* function,
                        const wchar_t* call, const wchar_t* file);
std::wstring systemMessageText(UINT code);
std::wstring lastErrorText(UINT code);

// The session that error texts are logged to (0: none); set by each entry point with a session.
extern MSIHANDLE reportSession;
// Result code of the most recent checked call of this thread.
UINT lastInstallResult();

} // namespace qx::msistd
