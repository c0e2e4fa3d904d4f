/*
 * Splits a file into lines byte by byte through the stream's buffer and hands each line on as soon
 * as its newline is read. read_text_lines moves every line out of the callback's string, which
 * for_each_line clears before reusing it.
 */
#include "ufflib/text_lines.hpp"

#include <fstream>

namespace qx::uff {

bool for_each_line(const std::string& file, std::size_t cut, const std::function<void(std::string&)>& fn,
                   std::uintmax_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::streambuf* b = in.rdbuf();
    std::string l;
    bool any = false;
    for (std::uintmax_t read = 0; read < limit; ++read) {
        const int c = b->sbumpc();
        if (c == std::char_traits<char>::eof()) break;
        any = true;
        if (c != '\n') {
            if (cut == 0 || l.size() < cut + 1) l.push_back(static_cast<char>(c));
            continue;
        }
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (cut > 0 && l.size() > cut) l.resize(cut);
        fn(l);
        l.clear();
        any = false;
    }
    // A last line without a newline is still delivered, while a file that ends in a newline yields
    // no extra empty line.
    if (any) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (cut > 0 && l.size() > cut) l.resize(cut);
        fn(l);
    }
    return true;
}

std::vector<std::string> read_text_lines(const std::string& file, bool& exists, std::size_t cut) {
    std::vector<std::string> lines;
    exists = for_each_line(file, cut, [&](std::string& l) { lines.push_back(std::move(l)); });
    return lines;
}

} // namespace qx::uff
