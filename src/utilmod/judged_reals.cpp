/*
 * Looks at the next word before rdreal does, so a non-finite number comes back as a code instead
 * of a refusal.
 */
#include "utilmod/judged_reals.hpp"

#include <algorithm>

#include "utilib/control_file.hpp"
#include "utilib/finite_numbers.hpp"

namespace qx {

std::int64_t next_judged_real(std::string& text, double& v, std::string_view field, std::string_view where) {
    if (nonfinite_number(first_word(text))) {
        const std::size_t b = text.find_first_not_of(" =");
        // When no blank follows the word, min turns npos into the text's end.
        const std::size_t e = std::min(text.find(' ', b), text.size());
        text.replace(b, e - b, e - b, ' ');
        return not_finite_word;
    }
    std::int64_t nlen = 0;
    rdreal(text, v, 1, nlen, number_domain::finite(), field, where);
    return nlen;
}

} // namespace qx
