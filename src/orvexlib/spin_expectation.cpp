/*
 * Computes <S*S> from orbital occupations, overlap and total density, and reports it. The first
 * sqeval gathers one table line per irrep and sums them, sqeval_print turns the result into text,
 * and the second sqeval runs both and hands the value to wrtssquare. Orbitals and packed triangles
 * are walked with two offsets that move together, irrep by irrep.
 */
#include "orvexlib/spin_expectation.hpp"

#include <iostream>

#include "algebralib/packed_products.hpp"
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilmod/result_groups.hpp"

namespace qx {

sqeval_result sqeval(const double* occ, std::int64_t ioffb, const double* s, const double* d,
                     const sqeval_irreps& irr) {
    const std::size_t nirr = irr.n.size();
    if (irr.deg.size() != nirr || irr.labels.size() != nirr) quit("sqeval: irrep lists of different lengths");
    sqeval_result r;
    const mpiparam one_process; // the transformation runs on this process alone
    std::int64_t toff = 0, ooff = 0;
    std::vector<double> sq, t;
    for (std::size_t i = 0; i < nirr; ++i) {
        const std::int64_t n = irr.n[i];
        // An irrep without SAOs occupies no storage, so the offsets stay put, and it gets no table
        // line.
        if (n <= 0) continue;
        const double g = double(irr.deg[i]);
        double na = 0, nb = 0, q = 0;
        for (std::int64_t k = 0; k < n; ++k) {
            const double a = occ[ooff + k], b = occ[ioffb + ooff + k];
            na += a;
            nb += b;
            // Vanishes for occupations of 0 and 1; a half-filled alpha orbital (a = 0.5, b = 0)
            // gives 0.25 - 0.5 = -0.25.
            q += a * a + b * b - a - b;
        }
        const std::int64_t nt = n * (n + 1) / 2;
        sq.assign(std::size_t(n * n), 0.0);
        t.assign(std::size_t(nt), 0.0);
        htosq(n, sq.data(), s + toff);
        tritrn(n, n, t.data(), d + toff, sq.data(), -1, one_process);
        // The sum over the packed triangle meets each off-diagonal pair once, though the trace
        // counts it twice. Halving the diagonal, at p (p + 1) / 2 - 1, makes tau exactly half of
        // tr(SDSD).
        for (std::int64_t p = 1; p <= n; ++p)
            t[std::size_t(p * (p + 1) / 2 - 1)] *= 0.5;
        double tau = 0;
        for (std::int64_t k = 0; k < nt; ++k)
            tau += t[std::size_t(k)] * d[toff + k];
        sqeval_line l{irr.labels[i], g * na, g * nb, 0.0};
        // One alpha electron with g = 1 has tau = 0.5 and gives 0.5 * (0.5 - 1) = -0.25; a doubly
        // occupied orbital has tau = 2 and gives 0.
        l.trace = 0.5 * (g * tau - l.alpha - l.beta);
        r.alpha += l.alpha;
        r.beta += l.beta;
        r.trace += l.trace;
        r.fractional += 0.5 * g * q;
        r.lines.push_back(l);
        toff += nt;
        ooff += n;
    }
    const double sz = 0.5 * (r.alpha - r.beta);
    // For that single electron sz = 0.5, so s2 = 0.25 + 0 + 0.5 = 0.75, the doublet value s (s +
    // 1).
    r.s2 = sz * sz + r.fractional - 2.0 * r.trace;
    return r;
}

std::string sqeval_print(const sqeval_result& r) {
    std::string out = fstr("(/,a)", "                                             _ _ _ ");
    out += fstr("(a,/)", "  IRREP     alpha occ.     beta occ.      tr(D*D-D)");
    for (const sqeval_line& l : r.lines)
        out += fstr("(/,1x,a,2x,3(1x,f14.8),/)", l.label, l.alpha, l.beta, l.trace);
    out += fstr("(3x,49('-'),/)");
    out += fstr("(3x,a,3(1x,f14.8))", "sum ", r.alpha, r.beta, r.trace);
    out += fstr("(/,1x,a,f14.8,/)", "<S*S> ", r.s2);
    return out;
}

// The protocol block is printed before the units are requested, so it is already out if the file
// step stops the run.
void sqeval(const double* occ, std::int64_t ioffb, const double* s, const double* d, const sqeval_irreps& irr,
            std::string_view control, std::string_view program, std::ostream& out) {
    const sqeval_result r = sqeval(occ, ioffb, s, d, irr);
    out << sqeval_print(r);
    std::int64_t itmp = file_utils::getunit("tmp.sqeval");
    std::int64_t ictl = file_utils::getunit(control);
    wrtssquare(r.s2, itmp, ictl, control, program);
    file_utils::releaseunit(itmp);
    file_utils::releaseunit(ictl);
}

} // namespace qx
