// The fixed bra and ket recursions of ket level 3, bra levels above ket_fixed_split (see
// eri_general_fixed.hpp).
#include "intlib/eri_general_fixed.hpp"

namespace qx::eri::general_detail {

__attribute__((target_clones("avx2", "default"))) bool ket_fixed_3_high(int lab, const bra_args& b,
                                                                        const ket_args& a) {
    return vertical_fixed<3, ket_fixed_split + 1, fixed_lmax>(lab, b, a);
}

} // namespace qx::eri::general_detail
