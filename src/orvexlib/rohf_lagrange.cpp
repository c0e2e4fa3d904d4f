/*
 * Transforms packed symmetric matrices irrep by irrep with the MO coefficients and, from the Fock
 * matrices of the closed and open shells, forms the off-diagonal multipliers between orbitals of
 * different shells. fofdia_pairs computes the pairs, and fofdia prints them and writes those above
 * a threshold as a data group. oppol is independent of both: it transforms a set of matrices and
 * stores the result in a binary file. The functions walk the irreps with running offsets, so the
 * arrays must hold the irreps in the same order.
 */
#include "orvexlib/rohf_lagrange.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "algebralib/packed_products.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/rohf_input.hpp"

namespace qx {

std::vector<fofdia_pair> fofdia_pairs(const fofdia_input& in) {
    const std::size_t nirr = in.n.size();
    if (in.m.size() != nirr || in.deg.size() != nirr || in.nopsym.size() != nirr)
        quit("fofdia: irrep lists of different lengths");
    std::vector<fofdia_pair> pairs;
    const mpiparam one_process;
    // One triangle per Fock set, refilled for each irrep. An irrep that gets this far needs nshls
    // of at least 1, since set 0 is requested first and transform quits on it otherwise.
    std::vector<std::vector<double>> slot(std::size_t(std::max<std::int64_t>(in.nshls, 1)));
    std::int64_t toff = 0, coff = 0, goff = 0, aooff = 0;
    for (std::size_t i = 0; i < nirr; ++i) {
        const std::int64_t n = in.n[i], nn = n * (n + 1) / 2;
        if (n > 0 && in.nopsym[i] > 0) {
            if (in.nshls == 2 && in.nopsym[i] > 1) quit(" nshls=2 but nopsym>1 ");
            auto type = [&](std::int64_t p) { return in.shell_type[std::size_t(goff + p - 1)]; };
            // Each open shell s is transformed from its own set s-1 into slot s-1, the closed shell into slot
            // 0.
            auto transform = [&](std::int64_t set) {
                if (set < 0 || set >= in.nshls) quit("fofdia: shell type beyond the declared shells");
                auto& b = slot[std::size_t(set)];
                b.assign(std::size_t(nn), 0.0);
                tritrn(n, n, b.data(), in.fock + set * in.nt + toff, in.coef + coff, -1, one_process);
            };
            std::vector<bool> done(slot.size(), false);
            for (std::int64_t p = 0; p <= n; ++p) {
                // p = 0 stands for no orbital and forces set 0, which the closed-open pairs need.
                // Otherwise only shells present in this irrep are transformed, each once. The cap
                // at nshls - 1 lets shells share the last set: with nshls 1, types 2 and 3 both
                // use set 0.
                const std::int64_t set =
                    p == 0 ? 0 : (type(p) >= 2 ? std::min(in.nshls - 1, type(p) - 1) : -1);
                if (set >= 0 && !done[std::size_t(set)]) {
                    transform(set);
                    done[std::size_t(set)] = true;
                }
            }
            auto el = [&](std::int64_t set, std::int64_t p, std::int64_t q) {
                // Packed lower triangle with 1-based indices, valid for p >= q only: p = 3, q = 2
                // gives element 4.
                return slot[std::size_t(set)][std::size_t(p * (p - 1) / 2 + q - 1)];
            };
            auto o = [&](std::int64_t s) { return std::min(in.nshls - 1, s - 1); };
            const double* a = in.a + goff;
            const double* f = in.f + goff;
            for (std::int64_t p = 1; p <= n; ++p)
                for (std::int64_t q = 1; q <= p; ++q) {
                    // Type 1 is closed and 2 or more is open. Pairs within one shell, or with an
                    // orbital of a type below 1, fall through to the continue. As q never exceeds
                    // p, each pair comes up once.
                    const std::int64_t sp = type(p), sq = type(q);
                    fofdia_pair r;
                    std::int64_t first = 0, second = 0;
                    if (sp == 1 && sq >= 2) {
                        r.x = a[p - 1] * el(0, p, q);
                        r.y = f[q - 1] * el(o(sq), p, q);
                        first = p, second = q;
                    } else if (sp >= 2 && sq == 1) {
                        // The closed orbital is q here, so the factors swap roles and first
                        // becomes q. That keeps occmo on the closed orbital, while r.p and r.q
                        // retain the triangle order.
                        r.x = a[q - 1] * el(0, p, q);
                        r.y = f[p - 1] * el(o(sp), p, q);
                        first = q, second = p;
                    } else if (sp >= 2 && sq >= 2 && sp != sq) {
                        r.x = f[p - 1] * el(o(sp), p, q);
                        r.y = f[q - 1] * el(o(sq), p, q);
                        first = p, second = q;
                    } else
                        continue;
                    // The mean of the two estimates: x = 0.02 and y = 0.04 give 0.03. Negligible
                    // pairs stay in the list with written false, so that they can still be
                    // printed.
                    r.multiplier = 0.5 * (r.x + r.y);
                    r.written = std::fabs(r.multiplier) > 1e-14;
                    r.occmo = goff + first;
                    r.openmo = goff + second;
                    // First index of the deg functions belonging to this orbital: with aooff 10,
                    // deg 3 and first 2 it is 14.
                    r.ao_occ = aooff + 1 + in.deg[i] * (first - 1);
                    r.ao_open = aooff + 1 + in.deg[i] * (second - 1);
                    r.deg = in.deg[i];
                    r.irrep = std::int64_t(i) + 1;
                    r.p = p;
                    r.q = q;
                    pairs.push_back(r);
                }
        }
        if (n > 0) {
            // The offsets also advance for irreps without open shells, or later irreps would read
            // the wrong blocks. The triangle and coefficients go by n, the orbital lists by m.
            toff += nn;
            coff += n * n;
            goff += in.m[i];
            aooff += in.deg[i] * in.m[i];
        }
    }
    return pairs;
}

void fofdia(const fofdia_input& in, std::string_view control, std::ostream& out) {
    // With no pair expected the function returns before any file is opened, so an existing group
    // stays as it is.
    if (nnofdg(in.nshls, in.m, in.nopsym, in.shell_type) == 0) {
        out << lstr(" we do NOT expect any off diagonal lagrangian");
        return;
    }
    const std::vector<fofdia_pair> pairs = fofdia_pairs(in);
    const std::string ctl(trim_right(control));
    const std::string_view key = "$off-diagonal lagrange multipliers";
    std::string file;
    std::int64_t ifile = 0, iback = 0;
    {
        std::int64_t probe = file_utils::getunit(ctl);
        namfil(probe, ctl, file, key, std::int64_t(key.size()), "file", 4, 1, ifile, 0, iback);
        file_utils::releaseunit(probe);
    }
    // The group goes to the file namfil reports when iback is 0, otherwise to the control file
    // itself.
    const std::string target = iback == 0 ? std::string(trim_right(file)) : ctl;
    std::int64_t iu = file_utils::getunit(target);
    std::int64_t it = file_utils::getunit("tmp.output");
    std::int64_t count = 1;
    plisch(iu, it, 0, count, target, "$off-diagonal lagrange");
    std::string group = fstr("(a)", key);
    group += fstr("(a,/,a)", "#   occmo openmo     multiplier                     ... go !!!",
                  "#   (SAO-indices)                       (AO-indices  degeneracy)");
    std::string text =
        fstr("(/,/,2a,3(/,8x,a))", "     calculating closed-open Fock off-diagonals for",
             " open-shell gradient", " occmo  openmo      F(closed)           f*F(open)",
             "                         (f:rel. occupation of open shell)", std::string(59, '-'));
    std::int64_t written = 0;
    for (const fofdia_pair& r : pairs) {
        text += fstr("(7x,2i7,2(2x,d20.14),a)", r.occmo, r.openmo, r.x, r.y, r.written ? " " : " skipped");
        // Skipped pairs appear in the printed table but not in the group or the count. If all are
        // skipped, the group is still written with its heading lines alone.
        if (!r.written) continue;
        group += fstr("(2i7,2x,d20.14,6i7)", r.occmo, r.openmo, r.multiplier, r.ao_occ, r.ao_open, r.deg,
                      r.irrep, r.p, r.q);
        ++written;
    }
    out << text << lstr();
    // The new text has to enter the scratch unit after plisch and before plumm, which work on the
    // same two units.
    fio::write_text(it, group);
    plumm(iu, it);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);
    out << fstr("(i7,3a,/)", written, " off-diagonal lagrange multipliers", " written to file ", target);
}

void oppol(const std::vector<std::int64_t>& n, const double* coef, const double* in, double* out,
           std::int64_t nmat, std::int64_t nt, std::string_view file) {
    const mpiparam one_process;
    std::int64_t toff = 0, coff = 0;
    for (std::int64_t ni : n) {
        if (ni <= 0) continue;
        // Matrices lie nt reals apart, each holding all irrep triangles in turn: for n = {3, 2}
        // the second irrep starts at 6 in the triangles and at 9 in the coefficients. The nmat
        // matrices share one set of coefficients.
        for (std::int64_t k = 0; k < nmat; ++k)
            tritrn(ni, ni, out + k * nt + toff, in + k * nt + toff, coef + coff, -1, one_process);
        toff += ni * (ni + 1) / 2;
        coff += ni * ni;
    }
    std::int64_t unit = file_utils::open_seq(file, {.form = "unformatted"});
    fio::rewind(unit);
    // All matrices go out in one call, so out must hold nmat * nt reals, including any part of nt
    // that the triangles leave unused.
    putvec(unit, std::span<const double>(out, std::size_t(nmat * nt)), nmat * nt);
    file_utils::releaseunit(unit, "keep");
}

} // namespace qx
