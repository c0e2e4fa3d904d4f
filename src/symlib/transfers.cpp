/*
 * Carries matrices between atomic-orbital (AO) storage and symmetry-adapted (SAO) blocks, one
 * block per irrep. densao expands the blocks into an AO triangle, and symcar contracts an AO
 * matrix, triangular or stored by shell blocks, into them. Both walk the transformation rows in
 * the order irrep, partner, function, after check_rows has verified the indices they will use. The
 * blocks are packed lower triangles laid end to end, so each offset grows by n(n+1)/2 even where a
 * block is skipped. syredu restores the two-half form of paired e blocks, before the expansion in
 * densao and after the contraction in symcar.
 */
#include "symlib/transfers.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace qx {

using i64 = std::int64_t;

namespace {
std::size_t z(i64 i) {
    return static_cast<std::size_t>(i);
}

// The transformation record must hold every SAO row the block sizes describe, with entries inside the
// record and function indices inside the AO matrix.
void check_rows(const saoaotran& tran, const i64* nsao, const i64* npart, i64 nirrep, i64 nbf,
                const char* who) {
    // Every partner of an irrep has its own nsao rows: two irreps with 1 and 3 partners and 4 and
    // 2 functions need 1*4 + 3*2 = 10 rows. A negative partner count adds none.
    i64 rows = 0;
    for (i64 g = 0; g < nirrep; ++g)
        rows += std::max<i64>(npart[g], 0) * nsao[g];
    // This test has to precede the loop below, which indexes ioff by row number up to rows.
    if (rows > tran.nrow || rows > static_cast<i64>(tran.ioff.size()))
        quit(std::string(who) + ": more SAO rows than the transformation record holds");
    for (i64 r = 1; r <= rows; ++r) {
        const i64 e0 = tran.ioff[z(r - 1)], ne = tran.nent(r);
        if (e0 < 0 || ne < 0 || e0 + ne > static_cast<i64>(tran.ient.size()))
            quit(std::string(who) + ": entries of a SAO row outside the transformation record");
        for (i64 e = e0; e < e0 + ne; ++e)
            if (tran.ient[z(e)] < 1 || tran.ient[z(e)] > nbf)
                quit(std::string(who) + ": function index of a SAO entry beyond the AO dimension");
    }
}
} // namespace

// Works in place on irreps whose label starts with 'e' and whose partner count is 1. Such a block
// is split into halves of Q functions; the two diagonal halves are made equal by averaging and the
// square between them is made antisymmetric. Deviations are reported only for iflag <= 0, but the
// averaging is done for any iflag.
void syredu(i64 iflag, i64 nirrep, const std::vector<std::string>& labels, const i64* npart, const i64* nsao,
            double* mat, std::ostream& out) {
    const double thr = 1.0e-9;
    // These maxima are not reset per irrep, so a later warning gives the largest deviation found
    // so far, whereas cnt belongs to the current block.
    double maxd = 0.0, maxo = 0.0;
    i64 off = 0;
    for (i64 g = 1; g <= nirrep; ++g) {
        const i64 n = nsao[g - 1];
        const i64 boff = off;
        off += n * (n + 1) / 2;
        if (labels[z(g - 1)].empty() || labels[z(g - 1)][0] != 'e' || npart[g - 1] != 1) continue;
        const i64 Q = n / 2;
        auto el = [&](i64 p, i64 q) -> double& {
            return p >= q ? mat[boff + p * (p - 1) / 2 + q - 1] : mat[boff + q * (q - 1) / 2 + p - 1];
        };
        // Row Q + i always exceeds column j, so B addresses the full Q x Q square inside the
        // stored triangle.
        auto B = [&](i64 i, i64 j) -> double& { return el(Q + i, j); };
        if (iflag <= 0) {
            i64 cnt = 0;
            for (i64 i = 1; i <= Q; ++i)
                for (i64 j = 1; j <= i; ++j) {
                    const double d = std::abs(el(i, j) - el(Q + i, Q + j));
                    if (d > thr) {
                        ++cnt;
                        maxd = std::max(maxd, d);
                    }
                }
            if (cnt >= 1)
                out << lstr("WARNING") << lstr("Symm. of e-repr. not preserved in", cnt, "cases")
                    << lstr("Max deviation in the symm. blocks:", maxd);
            cnt = 0;
            for (i64 i = 1; i <= Q; ++i)
                for (i64 j = 1; j <= i; ++j) {
                    // An antisymmetric square has a zero diagonal, hence the separate test for i
                    // == j.
                    const double d = i == j ? std::abs(2.0 * B(i, i)) : std::abs(B(i, j) + B(j, i));
                    if (d > thr) {
                        ++cnt;
                        maxo = std::max(maxo, d);
                    }
                }
            if (cnt >= 1)
                out << lstr("WARNING") << lstr("Antisymm. of e-repr. not preserved in", cnt, "cases")
                    << lstr("Max deviation in the antis. blocks:", maxo);
        }
        for (i64 i = 1; i <= Q; ++i)
            for (i64 j = 1; j <= i; ++j) {
                // Values 2.0 and 2.2 in corresponding places of the two halves both become 2.1.
                const double a = (el(i, j) + el(Q + i, Q + j)) * 0.5;
                el(i, j) = a;
                el(Q + i, Q + j) = a;
            }
        for (i64 i = 1; i <= Q; ++i)
            for (i64 j = 1; j <= i; ++j) {
                // With B(2,1) = 0.3 and B(1,2) = -0.1, b is 0.2 and the pair becomes 0.2 and -0.2.
                // Both old values must be read before either is written; for i == j the result is
                // zero.
                const double b = (B(i, j) - B(j, i)) * 0.5;
                B(i, j) = b;
                B(j, i) = -b;
            }
    }
}

// Prints each block as a lower triangle, every row starting a new line with four numbers to a
// line. A title outside 1 to 5 gives a blank heading.
void wrtsao(i64 nirrep, const double* mat, const std::vector<std::string>& labels, const i64* nsao, i64 title,
            std::ostream& out) {
    static const char* const titles[] = {"density ", "overlap ", " T + V  ", "  Fock  ", " (P|Q)  "};
    const std::string t = title >= 1 && title <= 5 ? titles[title - 1] : "        ";
    std::string text =
        fstr("(10x,a)", "-------------") + fstr("(10x,2a)", t, "(SAO)") + fstr("(10x,a)", "-------------");
    i64 off = 0;
    for (i64 g = 1; g <= nirrep; ++g) {
        text += fstr("(3a)", " irrep ", labels[z(g - 1)], " :");
        const i64 n = nsao[g - 1];
        for (i64 p = 1; p <= n; ++p) {
            std::vector<fitem> row;
            for (i64 q = 1; q <= p; ++q)
                row.emplace_back(mat[off + p * (p - 1) / 2 + q - 1]);
            fortran_format::cached("(4(D18.12,2X))").write(text, row);
        }
        off += n * (n + 1) / 2;
    }
    out << text;
}

// Builds the AO matrix from the SAO blocks in two half steps, summing over all partners. The AO
// array is cleared first, and sao itself may be changed, because syredu runs on it. rowoff needs
// nbf + 1 entries, the last being the total length.
void densao(double* sao, double* ao, const saoaotran& tran, const i64* nsao,
            const std::vector<std::string>& labels, const i64* npart, const i64* rowoff, const i64* shellsize,
            i64 nirrep, i64 nbf, i64 aolen, i64 nshell, i64 mode, double scale, std::ostream& out) {
    if (rowoff[nbf] > aolen) quit("ncart to small in densao");
    // Integer division keeps the leading digit of a two-digit mode: 10 acts as 1 and 20 as 2.
    if (mode >= 10) mode /= 10;
    check_rows(tran, nsao, npart, nirrep, nbf, "densao");
    syredu(0, nirrep, labels, npart, nsao, sao, out);
    std::fill(ao, ao + rowoff[nbf], 0.0);
    // In mode 0 off-diagonal elements are doubled, so that a sum over the triangle equals the sum
    // over the full square; the diagonal is halved back at the end. An element 0.3 is stored as
    // 0.6 off the diagonal and as 0.3 on it.
    const double f = mode == 0 ? 2.0 : (mode == 1 ? 1.0 : 0.5);
    std::vector<double> work(z(nbf) + 1, 0.0);
    // The AOs of the half-transformed row, each listed once: a sum that passes through 0.0 on its way
    // must not list its AO twice (the row would then be added twice).
    std::vector<i64> touched;
    std::vector<char> listed(z(nbf) + 1, 0);
    i64 boff = 0, row = 0;
    for (i64 g = 1; g <= nirrep; ++g) {
        const i64 n = nsao[g - 1];
        auto P = [&](i64 p, i64 q) {
            return p >= q ? sao[boff + p * (p - 1) / 2 + q - 1] : sao[boff + q * (q - 1) / 2 + p - 1];
        };
        for (i64 t = 1; t <= npart[g - 1]; ++t) {
            const i64 first = row; // rows first+1 ... first+n
            for (i64 p = 1; p <= n; ++p) {
                // Only the entries used by the previous row are cleared, which avoids sweeping all
                // nbf functions for every SAO row.
                for (i64 a : touched) {
                    work[z(a)] = 0.0;
                    listed[z(a)] = 0;
                }
                touched.clear();
                for (i64 q = 1; q <= n; ++q) {
                    const double pq = P(p, q) * scale;
                    if (pq == 0.0) continue;
                    const i64 r = first + q;
                    // First half step: work(a) collects the sum over q of P(p,q) times the
                    // coefficient of AO a in row q.
                    for (i64 e = tran.ioff[z(r - 1)]; e < tran.ioff[z(r - 1)] + tran.nent(r); ++e) {
                        const i64 a = tran.ient[z(e)];
                        if (!listed[z(a)]) {
                            listed[z(a)] = 1;
                            touched.push_back(a);
                        }
                        work[z(a)] += tran.coef[z(e)] * pq;
                    }
                }
                const i64 r = first + p;
                const i64 e0 = tran.ioff[z(r - 1)], ne = tran.nent(r);
                for (i64 i : touched) {
                    const double wi = work[z(i)];
                    if (wi == 0.0) continue;
                    for (i64 e = e0; e < e0 + ne; ++e) {
                        const i64 a = tran.ient[z(e)];
                        // Only the lower triangle is accumulated; the symmetry of P makes the
                        // other half its mirror image.
                        if (a <= i) ao[rowoff[i - 1] + a - 1] += tran.coef[z(e)] * wi * f;
                    }
                }
            }
            row += n;
        }
        boff += n * (n + 1) / 2;
    }
    // The diagonal is addressed as i(i+1)/2, so mode 0 relies on rowoff describing a plain packed
    // triangle.
    if (mode == 0)
        for (i64 i = 1; i <= nbf; ++i)
            ao[i * (i + 1) / 2 - 1] *= 0.5;
    // Mode 2 also fills the upper part of each shell's diagonal square, so the rows laid out by
    // rowoff must reach to the end of their shell. With the factor 0.5, a value 0.4 inside a shell
    // appears as 0.2 in both places.
    if (mode == 2) {
        i64 first = 1;
        for (i64 s = 0; s < nshell; ++s) {
            const i64 last = first + shellsize[s] - 1;
            if (last > nbf) quit("ibf out of range in densao");
            for (i64 i = first; i <= last; ++i)
                for (i64 j = first; j < i; ++j)
                    ao[rowoff[j - 1] + i - 1] = ao[rowoff[i - 1] + j - 1];
            first = last + 1;
        }
    }
}

// Folds the upper part of each shell's diagonal square into the lower part, by adding or, for
// antisym, subtracting. The upper part is left as it was, so a second call would count it again.
void trifoc(double* mat, bool antisym, const i64* rowoff, const i64* shellsize, i64 nshell) {
    i64 first = 1;
    for (i64 s = 0; s < nshell; ++s) {
        const i64 last = first + shellsize[s] - 1;
        for (i64 i = first; i <= last; ++i)
            for (i64 j = first; j < i; ++j) {
                if (antisym)
                    mat[rowoff[i - 1] + j - 1] -= mat[rowoff[j - 1] + i - 1];
                else
                    mat[rowoff[i - 1] + j - 1] += mat[rowoff[j - 1] + i - 1];
            }
        first = last + 1;
    }
}

// Adds the contracted AO matrix to sao without clearing it, so the caller decides what the sum
// starts from. Modes above 0 average over the partners of an irrep, others use the first partner
// only. Mode 2 also changes ao, through trifoc.
void symcar(double* ao, double* sao, const saoaotran& tran, const std::vector<std::string>& labels,
            const i64* npart, const i64* nsao, const i64* rowoff, double fac, i64 mode, i64 nirrep, i64 nbf,
            i64 blocked, i64 nshell, const i64* shellsize, const ao_blocks& blocks, i64 iprint, i64 title,
            double sign, const point_group& group, std::ostream& out) {
    check_rows(tran, nsao, npart, nirrep, nbf, "symcar");
    if (mode == 2) {
        if (blocked == 1) quit(" symcar finds incompatible options ");
        trifoc(ao, false, rowoff, shellsize, nshell);
    }
    // Element (i,a) of the full square from whichever storage is in use; sign applies only to the
    // triangular form, where a <= i.
    auto X = [&](i64 i, i64 a) -> double {
        if (blocked == 1) {
            const i64 si = blocks.shellof[i - 1], sa = blocks.shellof[a - 1];
            const i64 hi = std::max(si, sa), lo = std::min(si, sa);
            // A negative offset marks a shell pair without a stored block, which counts as zero.
            const i64 off = blocks.blockoff[rowoff[hi - 1] + lo - 1];
            if (off < 0) return 0.0;
            const i64 fi = i - blocks.shellfirst[si - 1], fa = a - blocks.shellfirst[sa - 1];
            if (si == sa) {
                const i64 m = std::max(fi, fa), n = std::min(fi, fa);
                // Diagonal shell blocks are packed triangles with indices from 0: places 1 and 2
                // give off + 2*3/2 + 1 = off + 4. Blocks of different shells are full rectangles,
                // with the higher shell as rows.
                return ao[off + m * (m + 1) / 2 + n];
            }
            const i64 m = si > sa ? fi : fa, n = si > sa ? fa : fi;
            return ao[off + m * shellsize[lo - 1] + n];
        }
        return a > i ? ao[rowoff[a - 1] + i - 1] : sign * ao[rowoff[i - 1] + a - 1];
    };
    std::vector<double> work(z(nbf) + 1, 0.0);
    i64 boff = 0, row = 0;
    for (i64 g = 1; g <= nirrep; ++g) {
        const i64 n = nsao[g - 1], np = npart[g - 1];
        const double w = mode > 0 ? fac / static_cast<double>(std::max<i64>(np, 1)) : fac;
        if (iprint >= 2) out << lstr(" isym=", g, "  fac=", w);
        for (i64 t = 1; t <= np; ++t) {
            const i64 first = row;
            row += n;
            // row has already moved on, so skipping a partner keeps the rows of later irreps in
            // step.
            if (mode <= 0 && t > 1) continue;
            // The range keeps growing over p and is not reset: work must cover the functions of
            // all rows q <= p, which the second half step reads.
            i64 lo = nbf + 1, hi = 0;
            for (i64 p = 1; p <= n; ++p) {
                const i64 r = first + p;
                const i64 e0 = tran.ioff[z(r - 1)], ne = tran.nent(r);
                for (i64 e = e0; e < e0 + ne; ++e) {
                    lo = std::min(lo, tran.ient[z(e)]);
                    hi = std::max(hi, tran.ient[z(e)]);
                }
                if (hi < lo) continue;
                if (hi > nbf) quit("symcar: function index beyond the AO dimension");
                for (i64 i = lo; i <= hi; ++i) {
                    double s = 0.0;
                    for (i64 e = e0; e < e0 + ne; ++e)
                        s += tran.coef[z(e)] * X(i, tran.ient[z(e)]);
                    work[z(i)] = s;
                }
                for (i64 q = 1; q <= p; ++q) {
                    const i64 rq = first + q;
                    double s = 0.0;
                    for (i64 e = tran.ioff[z(rq - 1)]; e < tran.ioff[z(rq - 1)] + tran.nent(rq); ++e)
                        s += tran.coef[z(e)] * work[z(tran.ient[z(e)])];
                    sao[boff + p * (p - 1) / 2 + q - 1] += w * s;
                }
            }
        }
        boff += n * (n + 1) / 2;
    }
    if (iprint > 0) {
        if (group.iepair != 0) out << lstr("before syredu :");
        wrtsao(nirrep, sao, labels, nsao, title, out);
    }
    if (group.iepair != 0) {
        // Passing mode as iflag means the deviations are reported for mode <= 0 and averaged away
        // silently otherwise.
        syredu(mode, nirrep, labels, npart, nsao, sao, out);
        if (iprint > 0) {
            out << lstr("after syredu :");
            wrtsao(nirrep, sao, labels, nsao, title, out);
        }
    }
}

} // namespace qx
