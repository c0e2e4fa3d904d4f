/*
 * Works out what each localised orbital is made of and writes it as a protocol section or as
 * compact lines. mulloc asks the supplied callback once for a listing covering the whole set, then
 * walks the orbitals in column order, taking the canonical contributions from lmo_composition only
 * in print mode. orbital_slot_populations stands apart from that path: mulloc doesn't call it, and
 * it reduces orbital columns to populations per slot. Nothing is kept between calls.
 */
#include "lmolib/mulloc.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
inline std::size_t sz(i64 v) {
    return static_cast<std::size_t>(v);
}
} // namespace

std::vector<lmo_contribution> lmo_composition(const double* u, i64 nmo, double c) {
    std::vector<double> a(sz(nmo));
    std::vector<i64> row(sz(nmo));
    for (i64 m = 0; m < nmo; ++m) {
        a[sz(m)] = std::abs(u[m]);
        row[sz(m)] = m;
    }
    // Falling order. The listing's order is that of an exchange sort, which moves equal values among
    // themselves as it inserts larger ones; with no two values equal (and none NaN) any sort gives that
    // one order, so the quadratic sort runs only where values repeat.
    std::sort(row.begin(), row.end(), [&](i64 x, i64 y) { return a[sz(x)] > a[sz(y)]; });
    bool distinct = true;
    for (i64 k = 0; k < nmo && distinct; ++k)
        distinct = !std::isnan(a[sz(row[sz(k)])]) && (k == 0 || a[sz(row[sz(k - 1)])] > a[sz(row[sz(k)])]);
    if (distinct) {
        std::vector<double> sorted(sz(nmo));
        for (i64 k = 0; k < nmo; ++k)
            sorted[sz(k)] = a[sz(row[sz(k)])];
        // Brings the magnitudes into the order of row, since the sort above moved only the indices
        // and the loop below reads both by the same k.
        a.swap(sorted);
    } else {
        // The magnitudes are still in column order here, so the indices must return to that order
        // before the two are swapped in step.
        std::iota(row.begin(), row.end(), i64(0));
        // Magnitudes 0.5, 0.5, 0.8 end with rows 2, 1, 0: inserting 0.8 at the front sends row 0
        // behind its equal, row 1.
        for (i64 j = 1; j < nmo; ++j)
            for (i64 l = 0; l < j; ++l)
                if (a[sz(l)] < a[sz(j)]) {
                    std::swap(a[sz(l)], a[sz(j)]);
                    std::swap(row[sz(l)], row[sz(j)]);
                }
    }
    std::vector<lmo_contribution> list;
    double sum = 0.0;
    // The sum is tested before an entry is added, so the one that crosses the limit is still
    // listed. With c = 0.1 and values 0.9, -0.4, 0.17 the sums are 0, 0.81 and 0.97, so two
    // entries result, weighted 0.81 and -0.16.
    for (i64 k = 0; k < nmo && !(sum > 1.0 - c); ++k) {
        const double x = u[row[sz(k)]];
        list.push_back({row[sz(k)], x * std::abs(x)});
        sum += a[sz(k)] * a[sz(k)];
    }
    return list;
}

std::vector<double> orbital_slot_populations(const double* s, const double* v, i64 nbf, i64 nmo,
                                             double occupation, const std::vector<i64>& slot, i64 nslot,
                                             const double* given_sv) {
    std::vector<double> q(sz(nslot * nmo), 0.0), own;
    if (nbf == 0 || nmo == 0) return q;
    if (!given_sv) {
        own.resize(sz(nbf * nmo));
        dgemm('N', 'N', nbf, nmo, nbf, 1.0, s, nbf, v, nbf, 0.0, own.data(), nbf);
        given_sv = own.data();
    }
    for (i64 i = 0; i < nmo; ++i) {
        const double *col = v + i * nbf, *scol = given_sv + i * nbf;
        double* qi = q.data() + i * nslot;
        // Several functions may share a slot, hence the accumulation; slot needs nbf entries, each
        // from 0 to nslot - 1. Single terms can be negative.
        for (i64 mu = 0; mu < nbf; ++mu)
            qi[slot[sz(mu)]] += occupation * col[mu] * scol[mu];
    }
    return q;
}

void mulloc(const double* v, i64 nbf, i64 nmo, const std::vector<double>& u, const std::vector<double>& fockdiag,
            const canonical_labels& labels, double c, i64 offset, i64 nspin, bool print,
            const lmo_populations& populations, std::ostream& out, const double* overlap, const double* sv) {
    const std::string rule = " " + std::string(79, '-') + "\n";
    const double occupation = double(3 - nspin);
    const lmo_listing listing = populations && nmo > 0 ? populations(v, overlap, sv, nbf, nmo, occupation) : lmo_listing();
    for (i64 i = 0; i < nmo; ++i) {
        if (print) {
            out << rule << '\n';
            fput(out, "(a,i6,a,f15.5)", " LOCALISED MO NO.", i + 1 + offset, "     diag(fock) [lmo basis] = ",
                 fockdiag[sz(i)]);
            out << '\n';
            fput(out, "(a,f6.2,a)", "   MO contributions yielding ", (1.0 - c) * 100.0, " % of density:");
            out << lstr("     MO (col)  energy       contribution  ");
            for (const lmo_contribution& e : lmo_composition(u.data() + i * nmo, nmo, c)) {
                const std::size_t m = sz(e.row);
                // Irreps count from 1, so the label lookup below subtracts one, while the row
                // indexes the label arrays directly.
                const i64 irrep = labels.irrep[m];
                fput(out, "(2x,i6,a4,1x,i1,1x,f10.5,5x,f10.5)", labels.mono[m],
                     pad_to(labels.irlab[sz(irrep - 1)], 4), labels.partner[m], labels.energy[m], e.weight);
            }
            out << '\n';
            fput(out, "(a,f10.7,a)", " Mulliken contributions greater than ", c, ":");
        }
        // In print mode the listing follows the heading just written; otherwise it comes before
        // the orbital's own line.
        if (listing) listing(i, c, fockdiag[sz(i)], print, out);
        if (!print) fput(out, "(a,i7,d20.10)", "LMO ", i + 1 + offset, fockdiag[sz(i)]);
    }
    if (print)
        out << rule;
    else
        out << "$end\n";
}

} // namespace qx
