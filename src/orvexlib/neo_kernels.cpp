// Contraction kernels of the nuclear-electronic Fock build.
#include "orvexlib/neo_kernels.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// sum_k I(p, k) g(k) for every nuclear pair member p, handed to put(position of the element, sum). The
// quartet class needs no route of its own: a block of four s shells is the general loop with one term.
template <class Put>
void contract_electrons(const double* gint, const double* g, const i64* tab, i64 ia, i64 ib, i64 m1, i64 m2,
                        i64 na, i64 nb, i64 ld, Put put) {
    const i64 m = m1 * m2;
    if (m < 1) {
        return;
    }
    for (i64 j = 1; j <= na; ++j) {
        const i64 row = tab[ia + j - 1] + ib;
        for (i64 i = 1; i <= nb; ++i) {
            const double* col = gint + (j - 1) * nb + (i - 1);
            double s = 0.0;
            for (i64 k = 0; k < m; ++k) {
                s += col[k * ld] * g[k];
            }
            put(row + i - 1, s);
        }
    }
}

} // namespace

void neofock0(const double* gint, const double* dn, double* g, const i64* tab, i64 /*lclass*/, i64 ia, i64 ib,
              i64 m1, i64 m2, i64 na, i64 nb, i64 ld) {
    const i64 m = m1 * m2;
    // an empty electronic block has no integrals (its array may be none at all)
    if (m < 1) {
        return;
    }
    for (i64 j = 1; j <= na; ++j) {
        const i64 row = tab[ia + j - 1] + ib;
        for (i64 i = 1; i <= nb; ++i) {
            const double d = dn[row + i - 1];
            const double* col = gint + (j - 1) * nb + (i - 1);
            for (i64 k = 0; k < m; ++k) {
                g[k] -= col[k * ld] * d;
            }
        }
    }
}

void nucfock0(const double* gint, const double* g, double* fn, const i64* tab, i64 /*lclass*/, i64 ia, i64 ib,
              i64 m1, i64 m2, i64 na, i64 nb, i64 ld) {
    contract_electrons(gint, g, tab, ia, ib, m1, m2, na, nb, ld, [fn](i64 pos, double s) { fn[pos] -= s; });
}

void nucfock1(const double* gint, const double* g, double* fn, double* fn2, const i64* tab, i64 /*lclass*/,
              i64 ia, i64 ib, i64 m1, i64 m2, i64 na, i64 nb, i64 ld) {
    contract_electrons(gint, g, tab, ia, ib, m1, m2, na, nb, ld, [fn, fn2](i64 pos, double s) {
        fn[pos] -= s;
        fn2[pos] -= s;
    });
}

} // namespace qx
