#pragma once
// Features of orvex whose subsystems are not part of this build yet. A control file that asks for one is
// refused before the run starts, so that the control file stays exactly as the user left it (no step
// marker, no rewritten request) and the same directory runs unchanged once the feature is there.
#include <string>
#include <string_view>
#include <vector>

namespace qx::orvex {

struct unbuilt_feature {
    std::string_view group;   // data group as it stands in the control file, with its '$'
    bool prefix;              // every group whose name begins with group (e.g. $disp3, $cosmo_atoms)
    std::string_view feature; // what the stop message names
};

// The refused groups, in the order they are checked.
const std::vector<unbuilt_feature>& unbuilt_features();

// The first refused group of the control-file text (groups up to $end), or nullptr.
const unbuilt_feature* first_unbuilt_feature(std::string_view control_text);

// Reads the control file and stops the run naming the feature of its first refused group; a control file
// that cannot be read is left to the start of the run, which reports it.
void refuse_unbuilt_features(const std::string& control);

// Stops the run, before it starts, when $disp3 or $disp4 asks for a dispersion library this build lacks.
void refuse_missing_libraries(const std::string& control);

} // namespace qx::orvex
