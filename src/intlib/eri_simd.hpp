#pragma once
// Four doubles as one value of the vector unit, read and written at any double's address. The packed
// wrapper is what both compilers take as "aligned like a double": an aligned(8) vector typedef alone is
// ignored by clang, which then emits aligned moves that fault on most addresses.

namespace qx::eri {

typedef double v4d __attribute__((vector_size(32)));
struct __attribute__((packed, may_alias)) v4d_at_any {
    v4d v;
};

} // namespace qx::eri

// The four doubles from p on as one v4d lvalue (p a pointer to double, const or not).
#define QX_AT4(p) (((::qx::eri::v4d_at_any*)(p))->v)
