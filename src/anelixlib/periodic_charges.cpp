#include "anelixlib/periodic_charges.hpp"

#include <ostream>

#include "utilib/quit.hpp"

namespace qx {
void pccrdxyz(const structure&, std::string_view, std::ostream&) {
    quit("periodic point charges for the analysis ($embed) are not available in this version of the program");
}
} // namespace qx
