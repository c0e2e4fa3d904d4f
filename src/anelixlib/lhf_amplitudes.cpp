/*
 * Evaluates the Cartesian basis functions at each point and contracts them into one number per
 * point, using orbital products, an orbital matrix or a packed density. For each atom the squared
 * distance and the monomials are computed once and shared by its consecutive shells, which
 * multiply them with their contracted radial parts. The choice among the three forms depends on
 * the index pair a, b and is made once before the point loop.
 */
#include "anelixlib/lhf_amplitudes.hpp"

#include <array>
#include <cmath>
#include <ostream>
#include <vector>

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// Exponents of the monomials of levels 0..5 in the Cartesian order (56 of them).
struct exponent_table {
    std::array<i64, lhf_monomials> ix{}, iy{}, iz{};
    i64 n = 0;
    exponent_table() { monom(6, n, ix.data(), iy.data(), iz.data(), nullptr, lhf_monomials, 0, 0); }
};

// The table is built on the first call and shared by later ones, so the grid loop does not
// regenerate the exponents.
const exponent_table& exponents() {
    static const exponent_table t;
    return t;
}

} // namespace

void powset(i64 n, double x, double y, double z, double* table) {
    if (n > 6) {
        // a kernel of the grid loop, handed no stream: the line goes to unit 6's stream before the stop
        fio::output_stream() << "\n"
                             << " subroutine powset must be updated for proper \n"
                             << fstr("(a,i5)", " handling of functions with l >= ", n - 1) << "\n";
        quit("powset: functions with l >= 6 are not handled");
    }
    const exponent_table& e = exponents();
    // Level 0 is counted but not written, because m starts at 1 and goes to table[m - 1]. n = 2
    // gives count = 4 and writes x, y, z; n = 1 writes nothing.
    const i64 count = n * (n + 1) * (n + 2) / 6; // monomials of levels 0..n-1
    double px[6] = {1, 0, 0, 0, 0, 0}, py[6] = {1, 0, 0, 0, 0, 0}, pz[6] = {1, 0, 0, 0, 0, 0};
    for (int k = 1; k < 6; ++k) {
        px[k] = px[k - 1] * x;
        py[k] = py[k - 1] * y;
        pz[k] = pz[k - 1] * z;
    }
    for (i64 m = 1; m < count; ++m) {
        table[m - 1] = px[e.ix[std::size_t(m)]] * py[e.iy[std::size_t(m)]] * pz[e.iz[std::size_t(m)]];
    }
}

void xampden(std::span<const double> c1, std::span<const double> c2, i64 a, i64 b, std::span<const double> m,
             std::span<const double> d, std::span<double> chi, i64 norb, i64 nbf,
             std::span<const double> points, std::span<double> result, const basis_view& view) {
    const i64 npts = i64(points.size() / 3);
    if (npts == 0) {
        return;
    }
    // Level count per atom: the monomials an atom's shells need.
    std::vector<i64> levels(std::size_t(std::max<i64>(view.natoms, 1)), 1);
    // An atom with s and d shells gets 3 levels, so powset fills degrees 1 and 2 for it. Shells
    // and atoms are numbered from 1 here.
    for (i64 s = 1; s <= view.nshell(); ++s) {
        i64& l = levels[std::size_t(view.shell2atom[std::size_t(s - 1)] - 1)];
        l = std::max<i64>(l, view[s].l + 1);
    }
    // A pair with exactly one index at zero, such as a = 0 and b = 1, falls to mode 2, the packed
    // density.
    const int mode = (a == 0 && b == 0) ? 0 : (a >= 1 && b >= 1) ? 1 : 2;
    std::array<double, lhf_monomials> table{};
    // Entry 0 is the degree-0 monomial. It stays 1 because powset is handed the table from entry 1
    // onward.
    table[0] = 1.0;
    std::vector<double> phi(std::size_t(std::max<i64>(norb, 0))), psi(phi.size());
    for (i64 p = 0; p < npts; ++p) {
        const double* r = points.data() + 3 * p;
        // Reset for each point so that the first shell recomputes the displacement.
        i64 prev = -1, f = 0;
        double r2 = 0.0;
        for (i64 s = 1; s <= view.nshell(); ++s) {
            const shell& sh = view[s];
            const i64 atom = view.shell2atom[std::size_t(s - 1)];
            // The displacement is refreshed only when the atom changes. Entries above the new
            // atom's level count may still belong to an earlier atom, but its shells do not read
            // that far.
            if (atom != prev) {
                const double dx = r[0] - sh.O[0], dy = r[1] - sh.O[1], dz = r[2] - sh.O[2];
                r2 = dx * dx + dy * dy + dz * dz;
                if (levels[std::size_t(atom - 1)] >= 2) {
                    powset(levels[std::size_t(atom - 1)], dx, dy, dz, table.data() + 1);
                }
                prev = atom;
            }
            double rad = 0.0;
            for (std::size_t k = 0; k < sh.nprim(); ++k) {
                rad += sh.contr[k] * std::exp(-sh.alpha[k] * r2);
            }
            // Number of monomials below degree l, hence the start of this shell's block: a d shell
            // has 2 * 3 * 4 / 6 = 4 and reads entries 4 to 9.
            const i64 first = sh.l * (sh.l + 1) * (sh.l + 2) / 6;
            for (i64 c = 0; c < ncart(sh.l); ++c) {
                // f runs on through all shells, so chi must have room for all Cartesian functions
                // of the view, in shell order.
                chi[std::size_t(f++)] = rad * table[std::size_t(first + c)];
            }
        }
        double v = 0.0;
        if (mode == 2) {
            for (i64 mu = 1; mu <= nbf; ++mu) {
                double row = 0.0;
                for (i64 nu = 1; nu <= mu; ++nu) {
                    // The lower triangle is packed row by row: mu = 3, nu = 2 is element 3 + 2 - 1
                    // = 4. Each off-diagonal pair enters once, so a plain symmetric matrix gives
                    // the full form only if those elements were doubled beforehand.
                    row += d[std::size_t(mu * (mu - 1) / 2 + nu - 1)] * chi[std::size_t(nu - 1)];
                }
                v += row * chi[std::size_t(mu - 1)];
            }
        } else {
            const auto orbital = [&](std::span<const double> c, i64 j) {
                double o = 0.0;
                for (i64 mu = 0; mu < nbf; ++mu) {
                    o += c[std::size_t(j * nbf + mu)] * chi[std::size_t(mu)];
                }
                return o;
            };
            if (mode == 1) {
                v = orbital(c1, a - 1) * orbital(c2, b - 1);
            } else {
                // All orbital values at the point are tabulated first, so the double sum below
                // does not repeat the sums over basis functions.
                for (i64 j = 0; j < norb; ++j) {
                    phi[std::size_t(j)] = orbital(c1, j);
                    psi[std::size_t(j)] = orbital(c2, j);
                }
                for (i64 i = 0; i < norb; ++i) {
                    double s = 0.0;
                    for (i64 j = 0; j < norb; ++j) {
                        // The index that pairs with phi runs fastest in m, so a non-symmetric
                        // matrix must be stored with that order.
                        s += phi[std::size_t(j)] * m[std::size_t(i * norb + j)];
                    }
                    v += s * psi[std::size_t(i)];
                }
            }
        }
        // The value is assigned, not added, so earlier contents of result are lost.
        result[std::size_t(p)] = v;
    }
}

} // namespace qx
