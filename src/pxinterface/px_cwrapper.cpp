// Console test entry: px_cwrapper filename/SMILES mode
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "pxlib/px_perception.hpp"
#include "utilib/checked_stdout.hpp"
#include "utilib/finite_numbers.hpp"

namespace {

// The mode word as the C library's atoi reads it: white space, a sign and the digits that follow; the
// rest of the word is ignored and a word without digits is mode 0. A mode that no int holds is refused.
int mode_of(std::string_view word) {
    std::size_t at = 0;
    while (at < word.size() && std::isspace(static_cast<unsigned char>(word[at])))
        ++at;
    std::size_t end = at;
    if (end < word.size() && (word[end] == '+' || word[end] == '-')) ++end;
    const std::size_t digits = end;
    while (end < word.size() && std::isdigit(static_cast<unsigned char>(word[end])))
        ++end;
    if (end == digits) return 0;
    double mode = 0.0;
    qx::read_real_in(word.substr(at, end - at), mode, qx::number_domain::integer().narrowed_to_at_least(INT_MIN).at_most(INT_MAX),
                     "mode", "the command line of px_cwrapper");
    return static_cast<int>(mode);
}

int run(int argc, char** argv) {
    std::vector<char> buffer(qx::px::result_capacity, '\0');
    if (argc < 3) {
        std::printf("\nUSAGE: px_cwrapper filename/SMILES mode\n");
        const char* name = argc > 0 ? argv[0] : "px_cwrapper";
        qx::px::px_fwrapper(name, static_cast<int>(std::strlen(name)), buffer.data(), qx::px::result_capacity,
                            0);
    } else {
        const int mode = mode_of(argv[2]);
        qx::px::px_fwrapper(argv[1], static_cast<int>(std::strlen(argv[1])), buffer.data(),
                            qx::px::result_capacity, mode);
    }
    std::fputs(buffer.data(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return qx::program_main("px_cwrapper", [&] { return run(argc, argv); });
}
