// Every number a program takes from its input goes through the reading layer, which reads it with the
// domain its quantity may have. A reader elsewhere that converted text to a number itself (a stream, the
// C library's conversions, the layer's own unchecked entry points) would take NaN, an infinity or any
// size unchecked again; this scan names each such line of src/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ReadingLayer, NoReaderOutsideItConvertsNumbersItself) {
    const fs::path src = fs::path(QX_SOURCE_DIR) / "src";
    const fs::path layer = src / "utilib";
    // std::sto*, the strto*/ato* family, from_chars, scanf, input string streams, and the layer's own
    // conversions without a domain
    const std::regex conversion(R"((^|[^\w.])(std::)?(sto(d|f|ld|i|l|ll|ul|ull)|strto(d|f|ld|l|ll|ul|ull|imax|umax)|)"
                                R"(ato(i|l|ll|f)|from_chars|v?s?f?scanf)\s*\()"
                                R"(|istringstream|std::stringstream|unchecked_tag|_unchecked\s*\(|unchecked_numbers\.hpp)");
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const fs::path& p = e.path();
        if (p.extension() != ".cpp" && p.extension() != ".hpp") continue;
        if (std::mismatch(layer.begin(), layer.end(), p.begin()).first == layer.end()) continue;
        std::ifstream in(p);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const std::size_t comment = line.find("//");
            const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
            if (std::regex_search(code, conversion))
                found.push_back(fs::relative(p, src).string() + ":" + std::to_string(n) + ": " + line);
        }
    }
    std::string listing;
    for (const auto& f : found) listing += f + "\n";
    EXPECT_TRUE(found.empty()) << "numbers converted outside the reading layer:\n" << listing;
}

} // namespace
