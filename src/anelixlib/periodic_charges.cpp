#include "anelixlib/periodic_charges.hpp"

#include <ostream>

#include "utilib/quit.hpp"

namespace qx {
void pccrdxyz(const structure&, std::string_view, std::ostream&) {
    quit("periodic point charges: not built yet");
}
} // namespace qx
