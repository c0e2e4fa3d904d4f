/*
 * Turns orbital blocks into orthonormal ones by forming their overlap in w, factorising it and
 * applying the inverse of the triangular factor to the orbitals. ortho_all runs this for existing
 * blocks, while mo_compl first fills the missing columns with random vectors and then
 * orthonormalises, a second time if needed. The blocks of s and v are walked with running offsets,
 * and the single work triangle w is overwritten for each irrep.
 */
#include "algebralib/orbital_ortho.hpp"

#include <algorithm>

#include "algebralib/cholesky.hpp"
#include "algebralib/lapack.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/vector_kernels.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
// The view points into labels, which must outlive it; an irrep past the end of the list gets an
// empty label.
std::string_view label_of(const std::vector<std::string>& labels, std::int64_t i) {
    return i < static_cast<std::int64_t>(labels.size()) ? std::string_view(labels[static_cast<std::size_t>(i)])
                                                        : std::string_view();
}
} // namespace

void cho_ortho(const double* s, double* v, double* w, std::int64_t n, std::int64_t m, std::string_view label,
               std::int64_t mode, const mpiparam& mpinodes) {
    tritrn(n, n, w, s, v, mode, mpinodes);
    // Other processes leave here with the overlap in w and their v unchanged.
    if (!mpinodes.master) return;
    double dev = 0.0;
    stacho(n, m, w, 1.0e-4, 1.0000000001, label, dev);
    constexpr std::string_view text = "   of MOs in cho_ortho";
    cholesky(w, n, 1, text, false, -1, mpinodes);
    // A single orbital is only square-rooted by the factorisation; its norm must still be a positive
    // number before it divides the orbital.
    if (n == 1 && !packed_factor_sound(w, 1)) cholesky_not_positive(1, text);
    solv_cho(w, v, n);
}

// w must hold the triangle of the largest irrep. Counts are expected without the negative pair
// marking, which mo_compl removes.
void ortho_all(const double* s, double* w, double* v, const std::int64_t* ncnt, const std::vector<std::string>& labels,
               std::int64_t nirrep, std::int64_t mode, const mpiparam& mpinodes) {
    std::int64_t so = 0, vo = 0;
    for (std::int64_t i = 0; i < nirrep; ++i) {
        const std::int64_t n = ncnt[i];
        if (n == 0) continue;
        cho_ortho(s + so, v + vo, w, n, 0, label_of(labels, i), mode, mpinodes);
        so += n * (n + 1) / 2;
        vo += n * n;
    }
}

void mo_compl(const double* s, double* w, double* v, std::int64_t* ncnt, const std::int64_t* ngiven,
              const std::vector<std::string>& labels, std::int64_t nirrep) {
    const mpiparam local; // master, one process, no thread setting
    std::int64_t state = -9;
    ran2(state);
    if (nirrep >= 1) state = 0;
    std::int64_t so = 0, vo = 0;
    for (std::int64_t f = 0; f < nirrep; ++f) {
        std::int64_t n = ncnt[f];
        if (n == 0) continue;
        // A given count outside 0..n would address orbitals the block does not have.
        const std::int64_t h = std::clamp<std::int64_t>(ngiven[f], 0, n < 0 ? -n : n);
        double* vb = v + vo;
        const bool pair = n < 0;
        if (pair) {
            // The sign goes before n is used for block sizes, since the offsets so and vo advance
            // by the positive order.
            n = -n;
            ncnt[f] = n;
            if (n % 2 != 0) quit("Problem in mo_compl, because of e irreps");
        }
        const std::int64_t half = n / 2;
        // Maps the halves (p, q) of a column to (q, -p), which has zero plain dot product with the
        // original.
        auto partner = [&](std::int64_t from, std::int64_t to) { // orbitals counted from 1
            const double* x = vb + (from - 1) * n;
            double* y = vb + (to - 1) * n;
            for (std::int64_t k = 0; k < half; ++k) {
                y[k] = x[half + k];
                y[half + k] = -x[k];
            }
        };
        std::int64_t next = h + 1; // first orbital still to be defined
        if (pair) {
            // Each given odd orbital defines the even one after it, overwriting what stood there.
            // With n = 6 and h = 3, orbitals 2 and 4 are rebuilt from 1 and 3, and next becomes 5.
            for (std::int64_t p = 1; p <= (h + 1) / 2; ++p)
                if (2 * p <= n) partner(2 * p - 1, 2 * p);
            next = std::max(next, 2 * ((h + 1) / 2) + 1);
        }
        if (!pair) {
            for (std::int64_t o = h + 1; o <= n; ++o) {
                double* col = vb + (o - 1) * n;
                for (std::int64_t k = 0; k < n; ++k) col[k] = ran2(state) - 0.5;
                vscal(col, 1.0 / dnrm2(n, col, 1), n);
            }
        } else {
            // In that example the count allows two pairs, but the test on next stops after
            // orbitals 5 and 6.
            for (std::int64_t pr = 0; pr < (n - h + 1) / 2 && next + 1 <= n; ++pr, next += 2) {
                double* col = vb + (next - 1) * n;
                for (std::int64_t k = 0; k < half; ++k) {
                    col[k] = ran2(state) - 0.5;
                    col[half + k] = ran2(state) - 0.5;
                }
                vscal(col, 1.0 / dnrm2(n, col, 1), n);
                partner(next, next + 1);
            }
        }
        cho_ortho(s + so, vb, w, n, h, label_of(labels, f), -1, local);
        // The overlap is formed afresh from the new orbitals, because w now holds the factor; a
        // deviation above 1.0e-10 triggers a second factorisation to remove the remaining error.
        tritrn(n, n, w, s + so, vb, -1, local);
        double dev = 0.0;
        stacho(n, h, w, 1.0e-10, 1.000000000001, label_of(labels, f), dev);
        if (dev > 1.0e-10) {
            cholesky(w, n, 1, "   of start MOs in mo_compl", false, -1, local);
            solv_cho(w, vb, n);
        }
        so += n * (n + 1) / 2;
        vo += n * n;
    }
}

} // namespace qx
