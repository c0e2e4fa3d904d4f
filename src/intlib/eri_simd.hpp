#pragma once
// Four doubles as one value of the vector unit, read and written at any double's address. The packed
// wrapper is what both compilers take as "aligned like a double": an aligned(8) vector typedef alone is
// ignored by clang, which then emits aligned moves that fault on most addresses.

#include <cstdint>

namespace qx::eri {

typedef double v4d __attribute__((vector_size(32)));
struct __attribute__((packed, may_alias)) v4d_at_any {
    v4d v;
};
typedef double v2d __attribute__((vector_size(16)));
struct __attribute__((packed, may_alias)) v2d_at_any {
    v2d v;
};

} // namespace qx::eri

// The four doubles from p on as one v4d lvalue (p a pointer to double, const or not); QX_AT2 the two.
#define QX_AT4(p) (((::qx::eri::v4d_at_any*)(p))->v)
#define QX_AT2(p) (((::qx::eri::v2d_at_any*)(p))->v)

namespace qx::eri {

// The 4 x 4 tile of rows r0 ... r3 turned round in registers: word j of row i to out[j * ldout + i].
[[gnu::always_inline]] inline void store_turned(const v4d& r0, const v4d& r1, const v4d& r2, const v4d& r3,
                                                double* out, std::int64_t ldout) {
    const v4d t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
    const v4d t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const v4d t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
    const v4d t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    QX_AT4(out) = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    QX_AT4(out + ldout) = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    QX_AT4(out + 2 * ldout) = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    QX_AT4(out + 3 * ldout) = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

} // namespace qx::eri
