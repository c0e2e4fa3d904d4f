#include "ufflib/coord_line.hpp"

#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"


namespace qx::uff {

namespace {

[[noreturn]] void refuse(std::string_view why, std::string_view line) {
    stop_run("<UFF<-acz> " + std::string(why) + ": \"" + std::string(trim_right(line)) + "\"\n",
             "ERROR: invalid coordinate line");
}

std::int64_t first_nonblank(std::string_view line, std::int64_t from, std::int64_t end) {
    for (std::int64_t i = from; i <= end; ++i)
        if (line[static_cast<std::size_t>(i - 1)] != ' ') return i;
    return 0;
}

} // namespace

double getnumber(std::string_view line, std::int64_t& position, std::int64_t end, std::string_view in) {
    const std::int64_t i = first_nonblank(line, position, end);
    if (i == 0) refuse("fewer than three numbers", line);
    // The token runs to the character before the next blank, or to the end of the line.
    std::int64_t k = end;
    for (std::int64_t m = i + 1; m <= end; ++m)
        if (line[static_cast<std::size_t>(m - 1)] == ' ') {
            k = m - 1;
            break;
        }
    const std::string_view token =
        line.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(k - i + 1));
    double v = 0.0;
    // The token is read where it stands, so that a refusal quotes the whole line. NaN and Infinity are
    // valid real input, and a large exponent overflows; such a coordinate would only show as a failed
    // charge equilibration.
    const std::string format = "(t" + std::to_string(i) + ",f" + std::to_string(k - i + 1) + ".0)";
    if (fread_line(line, format, fref(v, number_domain::finite(), "coordinate", in)) != iostat_ok)
        refuse("not a number \"" + std::string(token) + "\"", line);
    position = k + 1;
    return v;
}

void acz(std::string_view line, std::string& label, double& x, double& y, double& z, std::size_t label_length,
         std::string_view in) {
    std::int64_t position = 1;
    const auto end = static_cast<std::int64_t>(len_trim(line));
    x = getnumber(line, position, end, in);
    y = getnumber(line, position, end, in);
    z = getnumber(line, position, end, in);
    const std::int64_t first = first_nonblank(line, position, end);
    if (first == 0) refuse("no atom label", line);
    label = pad_to(pad_to(line.substr(static_cast<std::size_t>(first - 1)), 6), label_length);
}

} // namespace qx::uff
