#pragma once
// The property analysis of a run's orbitals: electrostatic moments, populations, plots, localisation ...
// requested by their data groups. The analyses are not built yet: a run that asks for none goes on
// without output, one that asks for an analysis is stopped naming it.
#include "qvrnix/run_context.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace qx {

// Analysis groups and what they ask for, in the order they are checked.
struct analysis_group {
    std::string_view group;
    std::string_view analysis;
};
const std::vector<analysis_group>& analysis_groups();

// options: 11 switches of the run; entry 2 (index 1) is -1 when a relativistic decoupling is on.
// step: the step tag of the orbitals ("SCF  ").
void fanal(const orvex::run_context& run, std::string_view step, const std::array<std::int64_t, 11>& options);

} // namespace qx
