// Installer session of the platform layer: properties, tables and product registry come from the fixture
// file named by QX_INSTALLER_SESSION, so that every process of one installation (the action and the
// comparison child) sees the same state. Layout of the fixture:
//
//   <installer windows_version="10.0" database="yes">
//     <property name="ProductCode" value="{...}"/>
//     <table name="Component" columns="Component ComponentId">
//       <row Component="Bin" ComponentId="{...}"/>          (a column without attribute is null)
//     </table>
//     <product code="{...}" name="...">
//       <property name="REROD_PRODUCT_VERSION" value="1.2"/>
//       <component id="{...}" path="..."/>
//     </product>
//   </installer>
#include "installer/platform.hpp"

#include <pugixml.hpp>

#include "utilib/finite_numbers.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace qx::win {

namespace {

using Field = std::variant<std::monostate, std::wstring, int>;

struct Table {
    std::vector<std::wstring> columns;
    std::vector<std::vector<Field>> rows;
};

struct Product {
    std::wstring code;
    std::wstring name;
    std::map<std::wstring, std::wstring> properties;
    std::vector<std::pair<std::wstring, std::wstring>> components; // component id, path
};

struct Fixture {
    bool loaded = false;
    bool valid = false;
    bool database = true;
    DWORD major = 10, minor = 0;
    std::map<std::wstring, std::wstring> properties;
    std::map<std::wstring, Table> tables;
    std::vector<Product> products;
};

struct RecordObject {
    std::vector<Field> fields; // index 0 is the template field
};
struct DatabaseObject {};
struct ViewObject {
    const Table* table = nullptr;
    std::vector<std::size_t> columns;
    std::optional<std::size_t> whereColumn;
    bool whereParameter = false;
    std::wstring whereLiteral;
    bool executed = false;
    std::vector<std::size_t> rows;
    std::size_t next = 0;
};
struct ProductObject {
    std::size_t product;
};
using Object = std::variant<RecordObject, DatabaseObject, ViewObject, ProductObject>;

Fixture fixture;
std::map<MSIHANDLE, Object> handles;
MSIHANDLE nextHandle = 100;

std::wstring attr(const pugi::xml_node& n, const char* name) {
    return from_utf8(n.attribute(name).value());
}

// A system version "major", "major.minor" or "major.minor.build": whole numbers of 32 bits without a
// sign (the build is not kept); false for anything else. A session has no channel for a stop, so a
// piece outside its domain makes the version unreadable.
bool windowsVersion(const std::string& text, DWORD& major, DWORD& minor) {
    const qx::number_domain piece = qx::number_domain::count(0).at_most(4294967295.0);
    std::vector<std::int64_t> pieces;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dot = std::min(text.find('.', at), text.size());
        const std::string_view word = std::string_view(text).substr(at, dot - at);
        if (word.empty() || !std::isdigit(static_cast<unsigned char>(word.front()))) return false;
        const qx::number_reading r = qx::count_reading(word, piece, "windows_version");
        if (!r.in_domain()) return false;
        pieces.push_back(static_cast<std::int64_t>(r.value));
        if (dot == text.size()) break;
        at = dot + 1;
    }
    if (pieces.size() > 3) return false;
    major = static_cast<DWORD>(pieces[0]);
    minor = pieces.size() > 1 ? static_cast<DWORD>(pieces[1]) : 0;
    return true;
}

void load() {
    if (fixture.loaded) return;
    fixture = Fixture{};
    fixture.loaded = true;
    const char* path = std::getenv(SESSION_ENV);
    if (!path || !*path) return;
    pugi::xml_document doc;
    if (!doc.load_file(path)) return;
    pugi::xml_node root = doc.child("installer");
    if (!root) return;
    fixture.valid = true;
    fixture.database = std::string(root.attribute("database").as_string("yes")) != "no";
    if (pugi::xml_attribute v = root.attribute("windows_version")) {
        // A session whose system version is no version (nan, -1, a number past 32 bits) is no session
        // of any system: it is not loaded, and the debugger output says why.
        if (!windowsVersion(v.value(), fixture.major, fixture.minor)) {
            fixture.valid = false;
            OutputDebugStringW((L"installer session " + from_utf8(path) + L": windows_version \"" +
                                from_utf8(v.value()) + L"\" is no version of whole numbers major.minor\n")
                                   .c_str());
            return;
        }
    }
    for (pugi::xml_node p : root.children("property"))
        fixture.properties[attr(p, "name")] = attr(p, "value");
    for (pugi::xml_node t : root.children("table")) {
        Table table;
        std::wstring cols = attr(t, "columns");
        std::wstring cur;
        for (wchar_t c : cols + L" ") {
            if (c == L' ') {
                if (!cur.empty()) table.columns.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        for (pugi::xml_node r : t.children("row")) {
            std::vector<Field> row;
            for (const std::wstring& c : table.columns) {
                pugi::xml_attribute a = r.attribute(to_utf8(c).c_str());
                row.push_back(a ? Field{from_utf8(a.value())} : Field{});
            }
            table.rows.push_back(std::move(row));
        }
        fixture.tables[attr(t, "name")] = std::move(table);
    }
    for (pugi::xml_node p : root.children("product")) {
        Product product{attr(p, "code"), attr(p, "name"), {}, {}};
        for (pugi::xml_node q : p.children("property"))
            product.properties[attr(q, "name")] = attr(q, "value");
        for (pugi::xml_node c : p.children("component"))
            product.components.emplace_back(attr(c, "id"), attr(c, "path"));
        fixture.products.push_back(std::move(product));
    }
}

bool isInstall(MSIHANDLE h) {
    load();
    return h == INSTALL_SESSION && fixture.valid;
}

template <class T> T* object(MSIHANDLE h) {
    auto it = handles.find(h);
    return it == handles.end() ? nullptr : std::get_if<T>(&it->second);
}

MSIHANDLE allocate(Object o) {
    MSIHANDLE h = nextHandle++;
    handles.emplace(h, std::move(o));
    return h;
}

// The property map behind a session handle: the install session or an opened product.
std::map<std::wstring, std::wstring>* properties(MSIHANDLE h) {
    if (isInstall(h)) return &fixture.properties;
    if (ProductObject* p = object<ProductObject>(h)) return &fixture.products[p->product].properties;
    return nullptr;
}

const Product* findProduct(const wchar_t* code) {
    load();
    if (!code) return nullptr;
    for (const Product& p : fixture.products)
        if (p.code == code) return &p;
    return nullptr;
}

// Two-call protocol of every string result: the length without terminator goes back through *length;
// a buffer that cannot take the text and its terminator gives ERROR_MORE_DATA.
UINT copyOut(const std::wstring& value, wchar_t* buffer, DWORD* length) {
    if (!length) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD capacity = *length;
    *length = static_cast<DWORD>(value.size());
    if (!buffer || capacity <= value.size()) {
        if (buffer && capacity > 0) {
            value.copy(buffer, capacity - 1);
            buffer[capacity - 1] = L'\0';
        }
        return ERROR_MORE_DATA;
    }
    value.copy(buffer, value.size());
    buffer[value.size()] = L'\0';
    return ERROR_SUCCESS;
}

std::wstring fieldText(const Field& f) {
    if (const std::wstring* s = std::get_if<std::wstring>(&f)) return *s;
    if (const int* i = std::get_if<int>(&f)) return std::to_wstring(*i);
    return {};
}

std::wstring propertyValue(const std::map<std::wstring, std::wstring>* props, const std::wstring& name) {
    if (!props) return {};
    auto it = props->find(name);
    return it == props->end() ? std::wstring{} : it->second;
}

// Record formatting: [n] is field n, [NAME] a property, [%NAME] an environment variable, [\c] the
// character c, [~] nothing; other forms resolve to nothing; a bracket without its partner stays as it is.
std::wstring formatRecord(const RecordObject& rec, const std::map<std::wstring, std::wstring>* props) {
    std::wstring tpl = rec.fields.empty() ? std::wstring{} : fieldText(rec.fields[0]);
    std::wstring out;
    std::size_t i = 0;
    while (i < tpl.size()) {
        if (tpl[i] != L'[') {
            out += tpl[i++];
            continue;
        }
        if (i + 3 < tpl.size() && tpl[i + 1] == L'\\' && tpl[i + 3] == L']') {
            out += tpl[i + 2];
            i += 4;
            continue;
        }
        std::size_t close = tpl.find_first_of(L"[]", i + 1);
        if (close == std::wstring::npos || tpl[close] != L']') {
            out += tpl[i++];
            continue;
        }
        std::wstring key = tpl.substr(i + 1, close - i - 1);
        i = close + 1;
        if (key.empty()) {
            out += L"[]";
        } else if (std::all_of(key.begin(), key.end(), [](wchar_t c) { return std::iswdigit(c); })) {
            std::size_t n = std::wcstoul(key.c_str(), nullptr, 10);
            if (n < rec.fields.size()) out += fieldText(rec.fields[n]);
        } else if (key[0] == L'%') {
            if (const char* v = std::getenv(to_utf8(key.substr(1)).c_str())) out += from_utf8(v);
        } else if (key[0] == L'~' || key[0] == L'#' || key[0] == L'!' || key[0] == L'$' || key[0] == L'\\') {
            // file keys, component directories and the null character are not kept by this layer
        } else {
            out += propertyValue(props, key);
        }
    }
    return out;
}

// ---- conditions: OR, AND, NOT, parentheses, comparisons of properties, quoted texts and integers ----
struct ConditionParser {
    const std::wstring& s;
    const std::map<std::wstring, std::wstring>& props;
    std::size_t p = 0;
    bool bad = false;

    struct Value {
        std::wstring text;
        bool isInt = false;
        long value = 0;
    };

    void skip() {
        while (p < s.size() && std::iswspace(s[p]))
            ++p;
    }
    bool keyword(const wchar_t* k) {
        skip();
        std::size_t n = std::wcslen(k);
        if (p + n > s.size()) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (std::towupper(s[p + i]) != static_cast<wint_t>(k[i])) return false;
        if (p + n < s.size() && (std::iswalnum(s[p + n]) || s[p + n] == L'_' || s[p + n] == L'.'))
            return false;
        p += n;
        return true;
    }
    static Value make(const std::wstring& t) {
        Value v{t};
        if (!t.empty()) {
            wchar_t* end = nullptr;
            long x = std::wcstol(t.c_str(), &end, 10);
            if (*end == L'\0') v.isInt = true, v.value = x;
        }
        return v;
    }
    std::optional<Value> value() {
        skip();
        if (p >= s.size()) return std::nullopt;
        if (s[p] == L'"') {
            std::size_t e = s.find(L'"', p + 1);
            if (e == std::wstring::npos) return std::nullopt;
            Value v{s.substr(p + 1, e - p - 1)};
            p = e + 1;
            return v;
        }
        if (std::iswdigit(s[p]) || s[p] == L'-') {
            std::size_t b = p++;
            while (p < s.size() && std::iswdigit(s[p]))
                ++p;
            return make(s.substr(b, p - b));
        }
        if (std::iswalpha(s[p]) || s[p] == L'_') {
            std::size_t b = p;
            while (p < s.size() && (std::iswalnum(s[p]) || s[p] == L'_' || s[p] == L'.'))
                ++p;
            return make(propertyValue(&props, s.substr(b, p - b)));
        }
        return std::nullopt;
    }
    static bool truth(const Value& v) { return v.isInt ? v.value != 0 : !v.text.empty(); }
    bool primary() {
        skip();
        if (p < s.size() && s[p] == L'(') {
            ++p;
            bool r = disjunction();
            skip();
            if (p >= s.size() || s[p] != L')')
                bad = true;
            else
                ++p;
            return r;
        }
        std::optional<Value> a = value();
        if (!a) {
            bad = true;
            return false;
        }
        skip();
        static const wchar_t* ops[] = {L"<>", L"<=", L">=", L"=", L"<", L">"};
        for (const wchar_t* op : ops) {
            if (s.compare(p, std::wcslen(op), op) != 0) continue;
            p += std::wcslen(op);
            std::optional<Value> b = value();
            if (!b) {
                bad = true;
                return false;
            }
            int c;
            if (a->isInt && b->isInt)
                c = a->value < b->value ? -1 : a->value > b->value ? 1 : 0;
            else
                c = a->text.compare(b->text) < 0 ? -1 : a->text == b->text ? 0 : 1;
            std::wstring o = op;
            if (o == L"=") return c == 0;
            if (o == L"<>") return c != 0;
            if (o == L"<") return c < 0;
            if (o == L">") return c > 0;
            if (o == L"<=") return c <= 0;
            return c >= 0;
        }
        return truth(*a);
    }
    bool negation() {
        if (keyword(L"NOT")) return !negation();
        return primary();
    }
    bool conjunction() {
        bool r = negation();
        while (keyword(L"AND"))
            r = negation() && r;
        return r;
    }
    bool disjunction() {
        bool r = conjunction();
        while (keyword(L"OR"))
            r = conjunction() || r;
        return r;
    }
};

std::vector<std::wstring> hiddenProperties() {
    std::vector<std::wstring> names;
    std::wstring list = propertyValue(&fixture.properties, L"MsiHiddenProperties"), cur;
    for (wchar_t c : list + L";") {
        if (c == L';') {
            if (!cur.empty()) names.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return names;
}

void appendLog(const std::wstring& line) {
    const char* path = std::getenv(LOG_ENV);
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::string text = to_utf8(line) + "\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Small query language: SELECT columns FROM table [WHERE column = ? | column = 'text'].
struct Lexer {
    const std::wstring& s;
    std::size_t p = 0;
    std::wstring next() {
        while (p < s.size() && std::iswspace(s[p]))
            ++p;
        if (p >= s.size()) return {};
        if (s[p] == L',' || s[p] == L'=' || s[p] == L'?') return std::wstring(1, s[p++]);
        if (s[p] == L'`' || s[p] == L'\'') {
            wchar_t q = s[p];
            std::size_t e = s.find(q, p + 1);
            if (e == std::wstring::npos) {
                p = s.size();
                return L"\x01";
            }
            std::wstring t = (q == L'\'' ? L"'" : L"") + s.substr(p + 1, e - p - 1);
            p = e + 1;
            return t;
        }
        std::size_t b = p;
        while (p < s.size() && !std::iswspace(s[p]) && s[p] != L',' && s[p] != L'=' && s[p] != L'?')
            ++p;
        return s.substr(b, p - b);
    }
};

bool sameWord(const std::wstring& a, const wchar_t* b) {
    if (a.size() != std::wcslen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != static_cast<wint_t>(b[i])) return false;
    return true;
}

std::optional<std::size_t> columnIndex(const Table& t, const std::wstring& name) {
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i] == name) return i;
    return std::nullopt;
}

UINT parseQuery(const std::wstring& query, ViewObject& view) {
    Lexer lx{query};
    if (!sameWord(lx.next(), L"SELECT")) return ERROR_BAD_QUERY_SYNTAX;
    std::vector<std::wstring> names;
    std::wstring tok;
    for (;;) {
        tok = lx.next();
        if (tok.empty() || tok == L"," || tok == L"\x01") return ERROR_BAD_QUERY_SYNTAX;
        names.push_back(tok);
        tok = lx.next();
        if (tok != L",") break;
    }
    if (!sameWord(tok, L"FROM")) return ERROR_BAD_QUERY_SYNTAX;
    std::wstring table = lx.next();
    auto it = fixture.tables.find(table);
    if (it == fixture.tables.end()) return ERROR_BAD_QUERY_SYNTAX;
    view.table = &it->second;
    for (const std::wstring& n : names) {
        std::optional<std::size_t> c = columnIndex(it->second, n);
        if (!c) return ERROR_BAD_QUERY_SYNTAX;
        view.columns.push_back(*c);
    }
    tok = lx.next();
    if (tok.empty()) return ERROR_SUCCESS;
    if (!sameWord(tok, L"WHERE")) return ERROR_BAD_QUERY_SYNTAX;
    view.whereColumn = columnIndex(it->second, lx.next());
    if (!view.whereColumn || lx.next() != L"=") return ERROR_BAD_QUERY_SYNTAX;
    tok = lx.next();
    if (tok == L"?")
        view.whereParameter = true;
    else if (!tok.empty() && tok[0] == L'\'')
        view.whereLiteral = tok.substr(1);
    else
        return ERROR_BAD_QUERY_SYNTAX;
    return lx.next().empty() ? ERROR_SUCCESS : ERROR_BAD_QUERY_SYNTAX;
}

} // namespace

UINT MsiCloseHandle(MSIHANDLE h) {
    if (h == 0 || h == INSTALL_SESSION) return ERROR_SUCCESS;
    return handles.erase(h) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

MSIHANDLE MsiCreateRecord(UINT fields) {
    if (fields > 65535) return 0;
    RecordObject r;
    r.fields.resize(fields + 1);
    return allocate(std::move(r));
}

UINT MsiDatabaseOpenViewW(MSIHANDLE database, const wchar_t* query, MSIHANDLE* view) {
    if (!view || !query) return ERROR_INVALID_PARAMETER;
    *view = 0;
    if (!object<DatabaseObject>(database)) return ERROR_INVALID_HANDLE;
    ViewObject v;
    if (UINT r = parseQuery(query, v)) return r;
    *view = allocate(std::move(v));
    return ERROR_SUCCESS;
}

UINT MsiEnumClientsW(const wchar_t* component, DWORD index, wchar_t* product) {
    load();
    if (!component || !product) return ERROR_INVALID_PARAMETER;
    std::vector<const Product*> clients;
    for (const Product& p : fixture.products)
        for (const auto& c : p.components)
            if (c.first == component) {
                clients.push_back(&p);
                break;
            }
    if (clients.empty()) return ERROR_UNKNOWN_COMPONENT;
    if (index >= clients.size()) return ERROR_NO_MORE_ITEMS;
    DWORD length = 39;
    return copyOut(clients[index]->code, product, &length) == ERROR_SUCCESS ? ERROR_SUCCESS
                                                                            : ERROR_FUNCTION_FAILED;
}

int MsiEvaluateConditionW(MSIHANDLE install, const wchar_t* condition) {
    if (!isInstall(install) || !condition) return MSICONDITION_ERROR;
    std::wstring text = condition;
    if (text.find_first_not_of(L" \t") == std::wstring::npos) return MSICONDITION_NONE;
    ConditionParser parser{text, fixture.properties};
    bool r = parser.disjunction();
    parser.skip();
    if (parser.bad || parser.p != text.size()) return MSICONDITION_ERROR;
    return r ? MSICONDITION_TRUE : MSICONDITION_FALSE;
}

UINT MsiFormatRecordW(MSIHANDLE install, MSIHANDLE record, wchar_t* buffer, DWORD* length) {
    RecordObject* r = object<RecordObject>(record);
    if (!r) return ERROR_INVALID_HANDLE;
    return copyOut(formatRecord(*r, properties(install)), buffer, length);
}

MSIHANDLE MsiGetActiveDatabase(MSIHANDLE install) {
    if (!isInstall(install) || !fixture.database) return 0;
    return allocate(DatabaseObject{});
}

int MsiGetComponentPathW(const wchar_t* product, const wchar_t* component, wchar_t* buffer, DWORD* length) {
    const Product* p = findProduct(product);
    if (!p || !component) return INSTALLSTATE_UNKNOWN;
    for (const auto& c : p->components)
        if (c.first == component) {
            copyOut(c.second, buffer, length);
            return INSTALLSTATE_LOCAL;
        }
    return INSTALLSTATE_UNKNOWN;
}

UINT MsiGetProductInfoW(const wchar_t* product, const wchar_t* attribute, wchar_t* buffer, DWORD* length) {
    const Product* p = findProduct(product);
    if (!p) return ERROR_UNKNOWN_PRODUCT;
    if (!attribute || std::wstring(attribute) != L"ProductName") return 1608; // ERROR_UNKNOWN_PROPERTY
    return copyOut(p->name, buffer, length);
}

UINT MsiGetProductPropertyW(MSIHANDLE product, const wchar_t* name, wchar_t* buffer, DWORD* length) {
    load();
    ProductObject* p = object<ProductObject>(product);
    if (!p || !name) return ERROR_INVALID_HANDLE;
    return copyOut(propertyValue(&fixture.products[p->product].properties, name), buffer, length);
}

UINT MsiGetPropertyW(MSIHANDLE install, const wchar_t* name, wchar_t* buffer, DWORD* length) {
    std::map<std::wstring, std::wstring>* props = properties(install);
    if (!props) return ERROR_INVALID_HANDLE;
    if (!name) return ERROR_INVALID_PARAMETER;
    return copyOut(propertyValue(props, name), buffer, length);
}

UINT MsiOpenProductW(const wchar_t* product, MSIHANDLE* session) {
    if (!session) return ERROR_INVALID_PARAMETER;
    *session = 0;
    const Product* p = findProduct(product);
    if (!p) return ERROR_UNKNOWN_PRODUCT;
    *session = allocate(ProductObject{static_cast<std::size_t>(p - fixture.products.data())});
    return ERROR_SUCCESS;
}

int MsiProcessMessage(MSIHANDLE install, int type, MSIHANDLE record) {
    RecordObject* r = object<RecordObject>(record);
    if (!isInstall(install) || !r) return -1;
    if (type != INSTALLMESSAGE_INFO) return 0;
    appendLog(formatRecord(*r, &fixture.properties));
    return 1; // IDOK
}

UINT MsiRecordGetStringW(MSIHANDLE record, UINT field, wchar_t* buffer, DWORD* length) {
    RecordObject* r = object<RecordObject>(record);
    if (!r) return ERROR_INVALID_HANDLE;
    std::wstring text = field < r->fields.size() ? fieldText(r->fields[field]) : std::wstring{};
    return copyOut(text, buffer, length);
}

UINT MsiRecordSetInteger(MSIHANDLE record, UINT field, int value) {
    RecordObject* r = object<RecordObject>(record);
    if (!r) return ERROR_INVALID_HANDLE;
    if (field >= r->fields.size()) return ERROR_INVALID_PARAMETER;
    r->fields[field] = value;
    return ERROR_SUCCESS;
}

UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, const wchar_t* value) {
    RecordObject* r = object<RecordObject>(record);
    if (!r) return ERROR_INVALID_HANDLE;
    if (field >= r->fields.size()) return ERROR_INVALID_PARAMETER;
    if (value && *value)
        r->fields[field] = std::wstring(value);
    else
        r->fields[field] = std::monostate{};
    return ERROR_SUCCESS;
}

int MsiSetInternalUI(int /*level*/, void* /*window*/) {
    return 5;
} // INSTALLUILEVEL_FULL before

UINT MsiSetPropertyW(MSIHANDLE install, const wchar_t* name, const wchar_t* value) {
    if (!isInstall(install)) return ERROR_INVALID_HANDLE;
    if (!name || !*name) return ERROR_INVALID_PARAMETER;
    std::wstring v = value ? value : L"";
    fixture.properties[name] = v;
    // The installer's own record of property changes; hidden properties never show their value.
    bool hidden = false;
    for (const std::wstring& h : hiddenProperties())
        hidden = hidden || h == name;
    appendLog(L"PROPERTY CHANGE: " + std::wstring(name) + L" = '" + (hidden ? L"**********" : v) + L"'");
    return ERROR_SUCCESS;
}

UINT MsiViewExecute(MSIHANDLE view, MSIHANDLE parameters) {
    ViewObject* v = object<ViewObject>(view);
    if (!v) return ERROR_INVALID_HANDLE;
    std::wstring key = v->whereLiteral;
    if (v->whereParameter) {
        RecordObject* p = object<RecordObject>(parameters);
        if (!p || p->fields.size() < 2) return ERROR_INVALID_PARAMETER;
        key = fieldText(p->fields[1]);
    }
    v->rows.clear();
    v->next = 0;
    for (std::size_t i = 0; i < v->table->rows.size(); ++i)
        if (!v->whereColumn || fieldText(v->table->rows[i][*v->whereColumn]) == key) v->rows.push_back(i);
    v->executed = true;
    return ERROR_SUCCESS;
}

UINT MsiViewFetch(MSIHANDLE view, MSIHANDLE* record) {
    if (!record) return ERROR_INVALID_PARAMETER;
    *record = 0;
    ViewObject* v = object<ViewObject>(view);
    if (!v) return ERROR_INVALID_HANDLE;
    if (!v->executed) return ERROR_FUNCTION_FAILED;
    if (v->next >= v->rows.size()) return ERROR_NO_MORE_ITEMS;
    const std::vector<Field>& row = v->table->rows[v->rows[v->next++]];
    RecordObject r;
    r.fields.resize(v->columns.size() + 1);
    for (std::size_t i = 0; i < v->columns.size(); ++i)
        r.fields[i + 1] = row[v->columns[i]];
    *record = allocate(std::move(r));
    return ERROR_SUCCESS;
}

std::size_t msiOpenHandleCount() {
    return handles.size();
}

void msiResetSession() {
    handles.clear();
    fixture = Fixture{};
}

bool VerifyVersionInfoW(DWORD major, DWORD minor, DWORD servicePackMajor, DWORD servicePackMinor) {
    load();
    // The layer's system has no service packs; a request for one beyond 0 is not met.
    if (fixture.major != major) return fixture.major > major;
    if (fixture.minor != minor) return fixture.minor > minor;
    return servicePackMajor == 0 && servicePackMinor == 0;
}

} // namespace qx::win
