// The fixed ket recursions of ket level 2 (see eri_general_fixed.hpp).
#include "intlib/eri_general_fixed.hpp"

namespace qx::eri::general_detail {

__attribute__((target_clones("avx2", "default"))) bool ket_fixed_2(int lab, const ket_args& a) {
    return ket_recursion_fixed<2>(lab, a);
}

} // namespace qx::eri::general_detail
