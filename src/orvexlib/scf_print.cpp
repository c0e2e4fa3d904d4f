/*
 * Formats occupation lines and orbital tables as strings and leaves the printing to the caller.
 * mosao walks through the irreps, cuts each into blocks of up to five orbitals and calls proco for
 * the occupation lines, which builds its entries with occ_field. The arrays run on over all
 * irreps, so the offsets into them have to advance in step with the irrep sizes.
 */
#include "orvexlib/scf_print.hpp"

#include "utilib/constants.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <algorithm>

namespace qx::scf {

namespace {

// Each entry is cut to 12 characters so that the columns line up; v = 3 and x = 0.5 give two
// blanks and "3 * 0.5000".
std::string occ_field(double x, i64 v) {
    if (x <= 1e-4) return fstr("(f12.4)", 0.0).substr(0, 12);
    if (v == 1) return fstr("(f12.4)", x).substr(0, 12);
    return fstr("(2x,i1,a,f6.4)", v, " * ", x).substr(0, 12);
}

} // namespace

std::string proco(const double* occ, i64 nset, i64 first, i64 last, i64 ldocc, i64 v, i64 mode) {
    i64 d = 0;
    for (i64 m = first; m <= last; ++m) {
        double s = 0.0;
        for (i64 k = 0; k < nset; ++k) s += occ[k * ldocc + m - 1];
        // d ends as the last orbital whose occupation, summed over all sets, exceeds 1e-4, so
        // empty orbitals at the end are dropped while gaps before d print as 0.
        if (s > 1e-4) d = m;
    }
    if (d == 0) return {};
    std::string out = mode == 1 ? " occupation        " : " occ. closed       ";
    for (i64 m = first; m <= d; ++m) out += occ_field(occ[m - 1], v);
    out += "\n";
    if (mode != 1) {
        out += "    open shell     ";
        for (i64 m = first; m <= d; ++m) out += occ_field(nset > 1 ? occ[ldocc + m - 1] : 0.0, v);
        out += "\n";
    }
    return out;
}

std::string mosao(const mosao_input& in) {
    const sao_blocks& b = *in.blocks;
    std::string out;
    if (in.full) {
        if (in.title < 1) {
            out += fstr("(3(/,10x,a))", " ----------------------------------------------",
                        " MO vectors in symmetrized atomic orbital basis", " ----------------------------------------------");
        } else {
            static const char* titles[] = {" alpha spin MO`s", "  beta spin MO`s", "   NO`s         "};
            const std::string dash = " ---------------------------------------------------";
            out += fstr("(/,10x,a,/,10x,2a,/,10x,a)", dash, titles[std::min<i64>(in.title, 3) - 1],
                        " in symmetrized atomic orbital basis", dash);
        }
    }
    i64 omo = 0, osq = 0, saonum = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        if (n == 0) continue;
        const i64 nocc = in.nocc[zu(i)];
        // UHF and natural orbitals get coefficients for all n columns, other cases only for the
        // occupied ones.
        const i64 wlim = in.uhf || in.title == 3 ? n : nocc;
        i64 first = 1, last = n;
        if (!in.full) {
            // The short print is a window of at most ten orbitals around the highest occupied one:
            // nocc 12 and n 30 give 8 to 17.
            first = std::max<i64>(nocc - 4, 1);
            last = std::min(first + 9, n);
        }
        const std::string label = pad_to(b.labels[zu(i)], 4);
        for (i64 bb = first; bb <= last; bb += 5) {
            const i64 ee = std::min(bb + 4, last);
            std::string head = "\n    irrep" + std::string(11, ' ');
            for (i64 m = bb; m <= ee; ++m) head += "  " + fstr("(i6)", m).substr(0, 6) + label;
            out += head + "\n";
            if (in.eprint > 0 && in.title < 3) {
                std::vector<double> ev, evv;
                for (i64 m = bb; m <= ee; ++m) {
                    ev.push_back(in.eig[omo + m - 1]);
                    evv.push_back(in.eig[omo + m - 1] * ev_per_hartree_scf);
                }
                out += fstr("(a,f15.5,8f12.5)", " eigenvalues H  ", ev);
                out += fstr("(a,f15.4,8f12.4)", "            eV  ", evv);
            }
            out += proco(in.occ, in.nset, omo + bb, omo + ee, in.ldocc, b.deg[zu(i)], in.mode);
            if (in.full && bb <= wlim) {
                out += "  SAO   L+1\n";
                const i64 ce = std::min(ee, wlim);
                for (i64 p = 1; p <= n; ++p) {
                    std::vector<double> row;
                    for (i64 m = bb; m <= ce; ++m) row.push_back(in.coef[osq + (m - 1) * n + p - 1]);
                    const i64 l1 = in.lplus1 != nullptr ? in.lplus1[omo + p - 1] : 0;
                    out += fstr("(2i5,9x,9f12.6)", saonum + p, l1, row);
                }
            }
        }
        // SAO numbers advance by all partners of a degenerate irrep, while the offsets into the
        // arrays count one partner: n = 4 with degeneracy 3 adds 12 here and 4 to omo.
        saonum += n * b.deg[zu(i)];
        omo += n;
        osq += n * n;
    }
    out += "\n";
    return out;
}

} // namespace qx::scf
