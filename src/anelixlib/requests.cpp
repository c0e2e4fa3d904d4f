#include "anelixlib/requests.hpp"

#include "anelixlib/esp_fit.hpp"
#include "anelixlib/pointval.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

namespace qx {

analysis_requests goptio(std::string_view control) {
    static constexpr std::string_view names[] = {"$mvd ", "$pop ", "$localize ", "$esp_fit ", "$correspond ",
                                                 "$pointval "};
    analysis_requests r;
    std::int64_t unit = file_utils::open_seq(trim_right(control), {.form = "formatted", .status = "old"});
    std::string rec;
    while (fio::read_line(unit, rec, 80) == 0) {
        std::string line = rec;
        const auto first = line.find_first_not_of(' ');
        line = pad_to(first == std::string::npos ? std::string() : line.substr(first), 80);
        if (line.compare(0, 5, "$end ") == 0) break;
        for (std::size_t k = 0; k < std::size(names); ++k)
            if (line.compare(0, names[k].size(), names[k]) == 0) {
                r.flags[k] = 1;
                if (k == req_correspond) r.correspond_options = line.substr(11, 69);
            }
    }
    file_utils::releaseunit(unit);
    return r;
}

void check_analysis_numbers(const calculation& c, const analysis_requests& r) {
    if (r.flags[req_esp_fit] == 1) check_esp_fit_numbers(c);
    if (r.flags[req_pointval] == 1) check_pointval_numbers(c);
}

} // namespace qx
