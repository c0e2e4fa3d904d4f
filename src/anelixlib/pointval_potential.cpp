#include "anelixlib/pointval_potential.hpp"

#include <cmath>

#include "intlib/oneint_kernels.hpp"

namespace qx {

potential_on_points electrostatics_on_points(const basis_view& view, std::span<const double> packed,
                                             const structure& mol, std::span<const double> points,
                                             bool electronic_only, bool want_field) {
    using i64 = std::int64_t;
    const i64 np = i64(points.size() / 3);
    potential_on_points r;
    r.potential.assign(std::size_t(np), 0.0);
    if (want_field) r.field.assign(std::size_t(3 * np), 0.0);
    std::vector<double> block, fblock;
    for (i64 p = 0; p < np; ++p) {
        const double* c = points.data() + 3 * p;
        double v = 0, e[3] = {0, 0, 0};
        if (!electronic_only)
            for (i64 a = 1; a <= mol.natoms; ++a) {
                const double d[3] = {c[0] - mol.x(1, a), c[1] - mol.x(2, a), c[2] - mol.x(3, a)};
                const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if (r2 < 1e-16) continue;
                const double q = mol.charge[std::size_t(a - 1)], rr = std::sqrt(r2);
                v += q / rr;
                for (int k = 0; k < 3; ++k)
                    e[k] += q * d[k] / (r2 * rr);
            }
        const charge_site site{c[0], c[1], c[2], 1.0, 0.0};
        const std::array<double, 3> at{c[0], c[1], c[2]};
        for (i64 sa = 1; sa <= view.nshell(); ++sa)
            for (i64 sb = 1; sb <= sa; ++sb) {
                const shell& A = view[sa];
                const shell& B = view[sb];
                const i64 na = ncart(A.l), nb = ncart(B.l);
                const i64 oa = view.shell2cart[std::size_t(sa - 1)] - 1,
                          ob = view.shell2cart[std::size_t(sb - 1)] - 1;
                block.assign(std::size_t(na * nb), 0.0);
                potential_block(A, B, std::span<const charge_site>(&site, 1), block.data());
                if (want_field) {
                    fblock.assign(std::size_t(3 * na * nb), 0.0);
                    field_block(A, B, at, fblock.data());
                }
                for (i64 ia = 0; ia < na; ++ia)
                    for (i64 ib = 0; ib < nb; ++ib) {
                        const i64 i = oa + ia, j = ob + ib;
                        if (j > i) continue; // the doubled triangle holds both orders of the pair
                        const double pij = packed[std::size_t(i * (i + 1) / 2 + j)];
                        if (pij == 0.0) continue;
                        const std::size_t at_ab = std::size_t(ia * nb + ib);
                        v -= pij * block[at_ab];
                        if (want_field)
                            for (int k = 0; k < 3; ++k)
                                e[k] += pij * fblock[std::size_t(k * na * nb) + at_ab];
                    }
            }
        r.potential[std::size_t(p)] = v;
        if (want_field)
            for (int k = 0; k < 3; ++k)
                r.field[std::size_t(3 * p + k)] = e[k];
    }
    return r;
}

} // namespace qx
