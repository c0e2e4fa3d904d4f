#include "ufflib/text_lines.hpp"

#include <fstream>

namespace qx::uff {

std::vector<std::string> read_text_lines(const std::string& file, bool& exists, std::size_t cut) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    exists = static_cast<bool>(in);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (cut > 0 && l.size() > cut) l.resize(cut);
        lines.push_back(std::move(l));
    }
    return lines;
}

} // namespace qx::uff
