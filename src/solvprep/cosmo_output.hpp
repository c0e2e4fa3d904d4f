#pragma once
// The COSMO output menu of solvprep: the name of the result file of the later calculation and the
// switch for a correlated calculation.
#include <string>

namespace qx::solvprep {

struct cosmo_output {
    std::string default_name = std::string("out.ccf") + std::string(73, ' '); // 80 characters
    std::string name = default_name;
    bool correlated = false;
};

void setcosout(cosmo_output& o);
// The $cosmo_out line and, when chosen, the $cosmo_correlated line (a warning for a long name).
std::string write_cosmo_output(const cosmo_output& o);

} // namespace qx::solvprep
