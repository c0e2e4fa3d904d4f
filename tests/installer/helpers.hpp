// Shared test scaffolding: a temporary directory, a fixture session written into it, the installation
// log and the debugger output read back.
#pragma once

#include "installer/module.hpp"
#include "installer/platform.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qx::test {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which the ELF reader needs. A missing file gives an
// empty string and no error.
inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty element: "a\nb\n" gives "a" and "b", so back() is the last
// message. Empty text gives an empty vector, on which back() must not be called.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// An empty part is found in any text, so such a check proves nothing.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Row {
    std::map<std::string, std::string> fields; // absent column: null
};

struct Product {
    std::string code, name;
    std::map<std::string, std::string> properties;
    std::vector<std::pair<std::string, std::string>> components; // id, path
};

// One installer session: properties, the link table, the component table and the product registry.
struct Session {
    // A map, so properties are written in name order; the vectors below keep the order in which a
    // test adds their entries.
    std::map<std::string, std::string> properties;
    std::vector<Row> links;
    std::vector<std::pair<std::string, std::string>> components; // key, id
    std::vector<Product> products;
    std::string windowsVersion = "10.0";
    bool database = true;

    // The session becomes one installer element with its properties first, then the two tables,
    // then the products with their own properties and component paths.
    std::string xml() const {
        pugi::xml_document d;
        pugi::xml_node r = d.append_child("installer");
        r.append_attribute("windows_version") = windowsVersion.c_str();
        r.append_attribute("database") = database ? "yes" : "no";
        for (const auto& [k, v] : properties) {
            pugi::xml_node p = r.append_child("property");
            p.append_attribute("name") = k.c_str();
            p.append_attribute("value") = v.c_str();
        }
        pugi::xml_node t = r.append_child("table");
        t.append_attribute("name") = "CreateSymbolicLink20";
        // Condition_ is declared as a column even when no row sets it, so a row without that
        // attribute stands for a null field and not for an unknown column.
        t.append_attribute("columns") = "Symlink_ Target_ SymlinkComponent_ TargetComponent_ Condition_";
        for (const Row& row : links) {
            pugi::xml_node x = t.append_child("row");
            for (const auto& [k, v] : row.fields)
                x.append_attribute(k.c_str()) = v.c_str();
        }
        pugi::xml_node c = r.append_child("table");
        c.append_attribute("name") = "Component";
        c.append_attribute("columns") = "Component ComponentId";
        for (const auto& [k, id] : components) {
            pugi::xml_node x = c.append_child("row");
            x.append_attribute("Component") = k.c_str();
            x.append_attribute("ComponentId") = id.c_str();
        }
        // Products are written in list order, which the tests on candidate order depend on.
        for (const Product& p : products) {
            pugi::xml_node x = r.append_child("product");
            x.append_attribute("code") = p.code.c_str();
            x.append_attribute("name") = p.name.c_str();
            for (const auto& [k, v] : p.properties) {
                pugi::xml_node q = x.append_child("property");
                q.append_attribute("name") = k.c_str();
                q.append_attribute("value") = v.c_str();
            }
            for (const auto& [id, path] : p.components) {
                pugi::xml_node q = x.append_child("component");
                q.append_attribute("id") = id.c_str();
                q.append_attribute("path") = path.c_str();
            }
        }
        std::ostringstream out;
        d.save(out);
        return out.str();
    }
};

// Each test runs in a fresh temporary directory, with the session, log and debugger output in it.
class InstallerTest : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qx_installer_XXXXXX").string();
        // mkdtemp writes the unique name over the X characters of tmpl itself, so dir can be taken
        // from tmpl only after the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ::setenv(win::LOG_ENV, (dir / "install.log").c_str(), 1);
        ::setenv(win::DEBUG_OUTPUT_ENV, (dir / "debug.out").c_str(), 1);
        ::unsetenv(win::SESSION_ENV);
        // Tests that call actions directly share one process, so global session state has to be
        // cleared before each test and after it.
        win::msiResetSession();
        msistd::reportSession = 0;
    }
    void TearDown() override {
        win::msiResetSession();
        msistd::reportSession = 0;
        ::unsetenv(win::SESSION_ENV);
        ::unsetenv(win::LOG_ENV);
        ::unsetenv(win::DEBUG_OUTPUT_ENV);
        // With an error code, a failed clean-up does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Makes s the session for the next action, whether it is called in this process or in a
    // spawned one that inherits the variable. It may be called again to replace the session.
    void use(const Session& s) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(dir / "session.xml") << s.xml();
        ::setenv(win::SESSION_ENV, (dir / "session.xml").c_str(), 1);
        win::msiResetSession();
    }
    std::string log() const { return readFile(dir / "install.log"); }
    std::string debugOutput() const { return readFile(dir / "debug.out"); }
    // Removing a log that does not exist yet is no error.
    void clearLog() const { fs::remove(dir / "install.log"); }
    // A final separator in rel is kept. rel must not start with "/", since an absolute right-hand
    // side replaces dir altogether.
    std::string path(const std::string& rel) const { return (dir / rel).string(); }
};

} // namespace qx::test
