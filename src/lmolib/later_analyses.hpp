#pragma once
// The analyses that the property driver calls but that are not built yet: each stops the run
// naming its feature, so a request for it is never silently ignored. The driver calls them only when
// their group is present.
#include <string>
#include <string_view>

#include "utilib/quit.hpp"

namespace qx {

[[noreturn]] inline void analysis_not_available(std::string_view feature) {
    quit(std::string(feature) + " is not available in this build of orvex");
}

} // namespace qx
