#pragma once
// Reference files of the test data: "key v1 v2 ..." lines, '#' lines are comments.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qx_test {

inline std::map<std::string, std::vector<double>> read_key_values(const std::string& file) {
    std::ifstream in(file);
    std::map<std::string, std::vector<double>> m;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string k;
        ls >> k;
        double v;
        while (ls >> v)
            m[k].push_back(v);
    }
    return m;
}

} // namespace qx_test
