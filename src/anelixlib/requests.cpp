#include "anelixlib/requests.hpp"

#include "utilib/text.hpp"

#include <fstream>

namespace qx {

analysis_requests goptio(std::string_view control) {
    static constexpr std::string_view names[] = {"$mvd ", "$pop ", "$localize ", "$esp_fit ", "$correspond ",
                                                 "$pointval "};
    analysis_requests r;
    std::ifstream in{std::string(trim_right(control))};
    std::string rec;
    while (std::getline(in, rec)) {
        if (!rec.empty() && rec.back() == '\r') rec.pop_back();
        std::string line = pad_to(rec.substr(0, 80), 80);
        const auto first = line.find_first_not_of(' ');
        line = pad_to(first == std::string::npos ? std::string() : line.substr(first), 80);
        if (line.compare(0, 5, "$end ") == 0) break;
        for (std::size_t k = 0; k < std::size(names); ++k)
            if (line.compare(0, names[k].size(), names[k]) == 0) {
                r.flags[k] = 1;
                if (k == req_correspond) r.correspond_options = line.substr(11, 69);
            }
    }
    return r;
}

} // namespace qx
