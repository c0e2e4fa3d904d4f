#pragma once
// Interactive repair of hydrogen neighbours: a hydrogen with no or several neighbours is shown on the
// terminal and the user names its single bonding partner.
#include "ufflib/topology.hpp"

#include <istream>
#include <string>
#include <vector>

namespace qx::uff {

// Returns the change flag (1 when a list was changed). Answers are read from in (standard input in a
// run), the questions go to out; a blank answer, or a lone hydrogen's own number, is asked again, and an
// answer that is not a number ends the run.
std::int64_t checktopo(const std::vector<std::string>& labels, topology& top, std::istream& in,
                       std::ostream& out);

} // namespace qx::uff
