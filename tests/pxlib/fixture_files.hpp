#pragma once
// Reading fixture files: the whole text of a file, and the rows of a tab-separated table.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The bytes of a file (empty when it cannot be read).
inline std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Tab-separated rows of a fixture table (comment lines and empty lines skipped).
inline std::vector<std::vector<std::string>> rows_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(l);
        for (std::string x; std::getline(ss, x, '\t');)
            f.push_back(x);
        rows.push_back(f);
    }
    return rows;
}
