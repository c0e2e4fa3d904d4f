// The fixed bra and ket recursions of ket level 3, bra levels up to ket_fixed_split (see
// eri_general_fixed.hpp).
#include "intlib/eri_general_fixed.hpp"

namespace qx::eri::general_detail {

__attribute__((target_clones("avx2", "default"))) bool ket_fixed_3(int lab, const bra_args& b,
                                                                   const ket_args& a) {
    return vertical_fixed<3, 3, ket_fixed_split>(lab, b, a);
}

} // namespace qx::eri::general_detail
