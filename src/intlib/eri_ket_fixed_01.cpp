// The fixed bra recursions of ket levels 0 and 1 with their orders as constants (see
// eri_general_fixed.hpp).
#include "intlib/eri_general_fixed.hpp"

namespace qx::eri::general_detail {

__attribute__((target_clones("avx2", "default"))) bool bra_fixed_low(int lab, int lcd, const bra_args& b) {
    if (lcd == 0) return bra_fixed_low<0>(lab, b, std::make_integer_sequence<int, fixed_lmax>{});
    if (lcd == 1) return bra_fixed_low<1>(lab, b, std::make_integer_sequence<int, fixed_lmax>{});
    return false;
}

} // namespace qx::eri::general_detail
