#include "anelixlib/fanal.hpp"

#include "utilib/quit.hpp"

#include <string>

namespace qx {

const std::vector<analysis_group>& analysis_groups() {
    static const std::vector<analysis_group> table = {
        {"$moments", "electrostatic moments"},
        {"$mvd", "first-order relativistic corrections"},
        {"$pop", "population analysis"},
        {"$esp_fit", "electrostatic-potential charges"},
        {"$pointval", "values on grids and plot files"},
        {"$localize", "orbital localisation"},
    };
    return table;
}

void fanal(const orvex::run_context& run, std::string_view, const std::array<std::int64_t, 11>&) {
    for (const auto& g : analysis_groups())
        if (group_requested(run.control, g.group))
            quit(std::string(g.analysis) + " (" + std::string(g.group) +
                 ") is not available in this build of orvex");
}

} // namespace qx
