/*
 * Brings the orbitals of e representations that are stored with degeneracy 1 into exact pairs,
 * changing coefficients and energies in place. Two orbitals form a pair when the second is the
 * first with its halves exchanged and one sign reversed: (u, v) goes with (-v, u). redrep first
 * rotates each group of equal energies until neighbours are such partners, then averages away the
 * remaining differences. It relies on equal energies being adjacent, and it stops the run when the
 * pairing cannot be made.
 */
#include "orvexlib/scf_symmetry.hpp"

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace qx::scf {

void redrep(double* c, double* e, const sao_blocks& b, const i64* deg, std::ostream& out) {
    constexpr double thre = 1.0e-8, fatal = 1.0e-5;
    const double warn = std::nextafter(1.0e-7, 1.0);
    i64 count = 0;
    double maxsym = 0.0, maxanti = 0.0;
    i64 osq = 0, omo = 0;
    for (i64 r = 0; r < b.nirrep(); ++r) {
        const i64 n = b.n[zu(r)];
        // An empty irrep occupies nothing; the later ones are still repaired.
        if (n == 0) continue;
        double* cr = c + osq;
        double* er = e + omo;
        // The offsets move on before the irrep is tested, so skipped irreps still count towards
        // the place of the next one.
        osq += n * n;
        omo += n;
        const std::string& label = b.labels[zu(r)];
        if (deg[r] != 1 || label.empty() || label[0] != 'e') continue;
        if (n % 2 != 0) quit(" incorrect use of redrep ");
        const i64 w = n / 2;
        const auto col = [&](i64 j) { return cr + (j - 1) * n; }; // orbital j from 1
        // A run of four is settled in two rounds: the first pairs q and q + 1, and the next starts
        // at q + 2 with the two that are left.
        for (i64 q = 1; q <= n; q += 2) {
            // last counts from 1, so er[last] is the orbital after it. Neighbours are compared,
            // not each one with the first.
            i64 last = q;
            while (last < n && std::abs(er[last] - er[last - 1]) < 1.0e-9) ++last;
            const i64 len = last - q + 1;
            if (len % 2 != 0) {
                // the pair named is the run's last orbital and the one before it; a run of the first orbital
                // alone has none before it, and its partner is the orbital after it
                const i64 first = std::max<i64>(last - 1, 1);
                out << fstr("(/,/,\" ******* W A R N I N G  *******\",/,\" orbitals \",i4,\" and \",i4,"
                            "\" of representation \",a4,/,\" are non-degenerate : \",2g20.12,/,/,"
                            "\" please do this calculation in a point group\",/,"
                            "\" different from Cn, Cnh, S2n, T or Th.\",/,/)",
                            first, first + 1, pad_to(label, 4), er[first - 1], er[first]);
                quit(" non-degenerate pairs of e-orbitals ");
            }
            if (len > 4) {
                out << fstr("(/,/,\" ******* W A R N I N G  *******\",/,\" orbitals \",i4,\" to \",i4,"
                            "\" of representation \",a4,/,\" are degenerate : \",/)",
                            q, last, pad_to(label, 4));
                quit(" maxdeg in redrep too small ");
            }
            // lead orbital: the largest coefficient in the first half
            i64 lead = 0;
            double best = 0.0;
            for (i64 j = q; j <= last; ++j)
                for (i64 i = 0; i < w; ++i)
                    if (std::abs(col(j)[i]) > best) {
                        best = std::abs(col(j)[i]);
                        lead = j;
                    }
            if (lead == 0) quit(" nullvectors as mos ");
            // The energies are not exchanged along with the columns, as they agree within the
            // run's tolerance and are averaged in pairs later.
            if (lead != q) dswap(n, col(lead), 1, col(q), 1);
            std::vector<double> p(zu(n));
            // p is the partner the lead orbital must have: with w = 1, (0.6, 0.8) gives (-0.8,
            // 0.6).
            for (i64 i = 0; i < w; ++i) {
                p[zu(i)] = -col(q)[w + i];
                p[zu(w + i)] = col(q)[i];
            }
            const i64 m = len - 1;
            double* crun = col(q + 1);
            std::vector<double> y(zu(m)), mm(zu(m * m)), z(zu(m));
            // Least-squares fit of p by the other m orbitals of the run: z = (C^T C)^-1 C^T p, C
            // being the columns from q + 1 on.
            dgemv('t', n, m, 1.0, crun, n, p.data(), 1, 0.0, y.data(), 1);
            dgemm('t', 'n', m, m, n, 1.0, crun, n, crun, n, 0.0, mm.data(), m);
            std::vector<i64> l(zu(m)), mc(zu(m));
            double det = 0.0;
            osinv1(mm.data(), m, det, 1.0e-40, l.data(), mc.data());
            dgemv('n', m, m, 1.0, mm.data(), m, y.data(), 1, 0.0, z.data(), 1);
            // Gram-Schmidt on z, e_1, ..., e_(m-1) in the m-dimensional coefficient space
            std::vector<std::vector<double>> acc;
            bool ended = false;
            for (i64 col_i = 0; col_i <= m; ++col_i) {
                std::vector<double> v(zu(m), 0.0);
                if (col_i == 0) {
                    v = z;
                } else {
                    v[zu(col_i - 1)] = 1.0;
                }
                for (const auto& a : acc) daxpy(m, -ddot(m, a.data(), 1, v.data(), 1), a.data(), 1, v.data(), 1);
                const double nv = std::sqrt(ddot(m, v.data(), 1, v.data(), 1));
                // If p lies in the space of these orbitals and they are orthonormal, z is a unit
                // vector. Another length means that the partner is missing from the run or the
                // normalization is off.
                if (col_i == 0 && std::abs(nv - 1.0) > 1.0e-7) {
                    out << fstr("(/,\" in representation \",a4,\" the mo\",i6,/,"
                                "\" exhibits normalization inconsistencies - foul code?\")",
                                pad_to(label, 4), q);
                    quit(" inconsistency in redrep ");
                }
                // m + 1 vectors cannot be independent in m dimensions, so one must vanish, and the
                // loop ends there. If that is e_k, the accepted vectors span e_1 to e_k, which is
                // why the columns behind them can stay as they are. With z = e_1, only one vector
                // is accepted.
                if (nv < 1.0e-9) {
                    ended = true;
                    break;
                }
                dscal(m, 1.0 / nv, v.data(), 1);
                acc.push_back(v);
            }
            if (!ended) quit(" e-representation mos do not conform to symmetry in redrep ");
            const i64 kacc = i64(acc.size());
            std::vector<double> row(zu(m)), nr(zu(kacc));
            for (i64 i = 0; i < n; ++i) {
                // row is copied first because the columns being read are also overwritten. Column
                // 0 of crun becomes the partner of orbital q.
                for (i64 j = 0; j < m; ++j) row[zu(j)] = crun[j * n + i];
                for (i64 t = 0; t < kacc; ++t) nr[zu(t)] = ddot(m, acc[zu(t)].data(), 1, row.data(), 1);
                for (i64 t = 0; t < kacc; ++t) crun[t * n + i] = nr[zu(t)];
            }
        }
        for (i64 mo = 1; mo < n; mo += 2) {
            const double mean = 0.5 * (er[mo - 1] + er[mo]);
            er[mo - 1] = mean;
            er[mo] = mean;
            double* a = col(mo);
            double* bb = col(mo + 1);
            for (i64 i = 0; i < w; ++i) {
                const double ds = std::abs(a[i] - bb[w + i]);
                const double da = std::abs(a[w + i] + bb[i]);
                if (ds > thre) {
                    ++count;
                    maxsym = std::max(maxsym, ds);
                    if (ds > fatal) {
                        out << lstr("Deviation from symm. for", mo, pad_to(label, 4), " :")
                            << lstr(ds, ">", fatal)
                            << lstr("Up to now cases of deviation >", thre, "are", count);
                        quit("fatal error in redrep.");
                    }
                }
                if (da > thre) {
                    ++count;
                    maxanti = std::max(maxanti, da);
                    if (da > fatal) {
                        out << lstr("Deviation from antisymm. for", mo, pad_to(label, 4), " :")
                            << lstr(da, ">", "10d3*thre")
                            << lstr("Up to now cases of deviation >", thre, "are", count);
                        quit("fatal error in redrep.");
                    }
                }
                // Both members take the mean: 0.6000001 and 0.5999999 differ by 2e-7, which is
                // counted as above 1e-8 but stays below the fatal 1e-5, and both become 0.6.
                const double s = 0.5 * (a[i] + bb[w + i]);
                const double t = 0.5 * (a[w + i] - bb[i]);
                a[i] = s;
                bb[w + i] = s;
                a[w + i] = t;
                bb[i] = -t;
            }
        }
        // count and the maxima are not reset between irreps, so the figures include the e
        // representations handled before.
        if (count > 0) {
            const double mx = std::max(maxsym, maxanti);
            out << lstr() << lstr("W A R N I N G:") << lstr("In redrep: cases with deviations >", thre)
                << lstr("from (anti)symm. for e repr. are", count) << lstr("Max deviation is", mx);
            if (mx > warn)
                out << lstr() << lstr("W A R N I N G:") << lstr("For a SINGLE POINT calculation:")
                    << lstr("repeat the scf step to improve numerics");
        }
    }
}

} // namespace qx::scf
