// The fixed ket recursions of ket level 3 (see eri_general_fixed.hpp).
#include "intlib/eri_general_fixed.hpp"

namespace qx::eri::general_detail {

__attribute__((target_clones("avx2", "default"))) bool ket_fixed_3(int lab, const ket_args& a) {
    return ket_recursion_fixed<3>(lab, a);
}

} // namespace qx::eri::general_detail
