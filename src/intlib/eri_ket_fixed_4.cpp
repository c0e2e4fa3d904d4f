// The fixed ket recursions of ket level 4 (see eri_general_fixed.hpp).
#include "intlib/eri_general_fixed.hpp"

namespace qx::eri::general_detail {

__attribute__((target_clones("avx2", "default"))) bool ket_fixed_4(int lab, const ket_args& a) {
    return ket_recursion_fixed<4>(lab, a);
}

} // namespace qx::eri::general_detail
