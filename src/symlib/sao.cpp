/*
 * Turns a shell basis and a point group into symmetry-adapted orbitals (SAOs), stored as sparse
 * coefficient rows over basis functions and again over cartesian functions. defsao drives the
 * work: getiso maps shells onto their images, seqiso links them into orbits, getmxcsao bounds the
 * storage, maksao projects the orbitals irrep by irrep, and makcao rewrites the rows in
 * cartesians. These steps share the tables iso, isonxt and isopos, so they must run in that order.
 * An orbit is represented by its largest shell number. Shells, atoms, functions and operations
 * count from 1 while the arrays start at 0, hence the -1 in the subscripts.
 */
#include "symlib/sao.hpp"

#include "algebralib/vector_kernels.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

namespace qx {

using i64 = std::int64_t;

namespace {

std::size_t z(i64 i) {
    return static_cast<std::size_t>(i);
}

// ifunc holds running offsets with one entry more than there are shells: shell s owns functions
// ifunc[s-1]+1 to ifunc[s]. Offsets 0, 1, 4 give shell 1 one function and shell 2 three.
i64 nfun(const sym_shells& sh, i64 s) {
    return sh.ifunc[z(s)] - sh.ifunc[z(s - 1)];
} // shell s from 1

} // namespace

// nucimage gives the image atom, and the image shell is then looked up under that atom with the
// same iprim, so equivalent atoms must share their primitive offsets. The result for shell s and
// operation it goes to iso[(s-1)*ldiso+it-1], which needs ldiso to be at least ntrans.
void getiso(const sym_shells& sh, i64* iso, const i64* nucimage, i64 ntrans, i64 ldnuc, i64 ldiso, bool print,
            std::ostream& out) {
    const i64 n = sh.nshell;
    // An atom may carry the same shell more than once: the r-th copy on an atom maps onto the r-th
    // copy on its image, so that every operation permutes the shells. The copies of each (atom, shell
    // type) are listed once in their order, so a basis of many shells is mapped in n log n, not n^2.
    std::map<std::pair<i64, i64>, std::vector<i64>> copies;
    // Ranks count from 0. If shells 4 and 7 are copies on one atom and 9 and 12 the matching
    // copies on its image, then 4 maps to 9 and 7 to 12.
    std::vector<i64> rank(z(n));
    for (i64 s = 1; s <= n; ++s) {
        std::vector<i64>& c = copies[{sh.atom[z(s - 1)], sh.iprim[z(s - 1)]}];
        rank[z(s - 1)] = static_cast<i64>(c.size());
        c.push_back(s);
    }
    for (i64 s = 1; s <= n; ++s) {
        const i64 a = sh.atom[z(s - 1)];
        for (i64 it = 1; it <= ntrans; ++it) {
            // Atom numbers may be negative; nucimage is indexed by the magnitude and the sign is
            // carried over to the image. With atom 3 mapped onto 5, atom -3 maps onto -5, so the
            // two signs never share an orbit.
            const i64 mag = a < 0 ? -a : a;
            i64 img = nucimage[(it - 1) * ldnuc + mag - 1];
            if (a < 0) img = -img;
            i64 found = 0;
            // find leaves the map unchanged when the key is absent, where operator[] would insert
            // an empty list. A found of 0 can mark a missing image because shell numbers start at
            // 1.
            const auto hit = copies.find({img, sh.iprim[z(s - 1)]});
            if (hit != copies.end() && rank[z(s - 1)] < static_cast<i64>(hit->second.size()))
                found = hit->second[z(rank[z(s - 1)])];
            iso[(s - 1) * ldiso + it - 1] = found;
            if (found == 0) {
                std::string text = "\n";
                text += fstr("(a,i10)", " actual number of shells              = ", n);
                text += fstr("(a,i10)", " actual number of symmetry operations = ", ntrans);
                text +=
                    fstr("(a,i5,a,i10)", " for shell #", s, " with primitives offset", sh.iprim[z(s - 1)]);
                text += fstr("(a,i5,a)", " centered at atom #", a, " there is no equivalent");
                text += fstr("(a,i5)", " shell when mapped by symmetry operation #", it);
                text += fstr("(a,i5,a,i5,a)", " transforming atom #", a, " into atom #", img, " !");
                text += " => the shell exchange table cannot be built\n\n";
                out << text;
                quit(" subroutine getiso cannot establish symmetry ");
            }
        }
    }
    if (print) {
        std::string text = "\n          shell exchange table iso(it,ishell) :\n\n";
        text += operation_table_header(ntrans);
        text += "\n";
        for (i64 s = 1; s <= n; ++s) {
            std::vector<fitem> row;
            for (i64 k = 1; k <= ntrans; ++k)
                row.emplace_back(iso[(s - 1) * ldiso + k - 1]);
            fortran_format::cached("(5X,24I3)").write(text, row);
        }
        text += "\n";
        out << text;
    }
}

// Links the shells of an orbit into an ascending ring: isonxt points to the next larger member and
// from the largest back to the smallest, and isopos is the position in that ring. The orbit {2, 5,
// 7} gives isonxt 5, 7, 2 and isopos 1, 2, 3, so isopos of the largest member is also the orbit
// size.
void seqiso(i64* isonxt, i64* isopos, const i64* iso, i64 nshell, i64 ntrans, i64 ldiso) {
    for (i64 s = 1; s <= nshell; ++s) {
        i64 e = s, f = 0;
        for (i64 it = 1; it <= ntrans; ++it) {
            const i64 k = iso[(s - 1) * ldiso + it - 1];
            if (k <= s)
                e = std::min(e, k);
            else if (f == 0 || k < f)
                f = k;
        }
        // A larger image exists, so s is not the last member. Its isopos is filled later, when the
        // loop reaches the largest one.
        if (f != 0) {
            isonxt[s - 1] = f;
            continue;
        }
        // s is the largest member and e the smallest. The links between them were set in earlier
        // passes, which is why the shells have to be visited in ascending order.
        isonxt[s - 1] = e;
        i64 m = e, p = 1;
        while (true) {
            isopos[m - 1] = p;
            const i64 nx = isonxt[m - 1];
            // A link that does not go up marks the end of the ring. This also ends a one-member
            // orbit, whose shell links to itself.
            if (nx <= m) break;
            m = nx;
            ++p;
        }
    }
}

namespace {

// Shared view of the inputs and orbit tables for the steps below. It holds references and
// pointers, so the tables must be filled before use and outlive it.
struct sao_work {
    const point_group& g;
    const sym_shells& sh;
    const i64* nucimage;
    i64 ldnuc;
    const type_redreps::redreps& real;
    const i64* nfunc;
    i64 L;
    double thr;
    i64 natoms;
    std::vector<i64>& iso;
    std::vector<i64>& isonxt;
    std::vector<i64>& isopos;

    i64 isoat(i64 it, i64 s) const { return iso[z((s - 1) * g.ntrans + it - 1)]; }
    // image of function f (1-based) of a shell of index lang under operation R: nf values
    const double* image_col(i64 R, i64 lang, i64 f, i64 nf, double* one) const {
        // The returned pointer is either the caller's buffer one or a column inside symop or rmat,
        // so the caller must not free it. For lang 2, column f of the 3 x 3 matrix is the image of
        // unit vector f.
        if (lang == 1) {
            one[0] = 1.0;
            return one;
        }
        if (lang == 2) return g.symop.data() + 9 * (R - 1) + 3 * (f - 1);
        // rmat stores one nf x nf block per operation from ioff on. With nf = 5, R = 3 and f = 2
        // the column starts 25*2 + 5 = 55 values past ioff.
        return real.rmat.data() + real.ioff[z(lang - 1)] + nf * nf * (R - 1) + nf * (f - 1);
    }
    // members of the orbit of largest member s, in position order
    std::vector<i64> members(i64 s) const {
        std::vector<i64> m;
        // For the largest member, isonxt leads to the smallest, so the walk ends at s with the
        // list ascending. Starting from another member would give a rotated list that no longer
        // matches isopos.
        i64 e = isonxt[z(s - 1)];
        m.push_back(e);
        while (e != s) {
            e = isonxt[z(e - 1)];
            m.push_back(e);
        }
        return m;
    }
};

// Upper bounds of the SAO-AO and SAO-CAO entry counts.
void getmxcsao(i64& mxsao, i64& mxcao, const sao_work& w) {
    const point_group& g = w.g;
    const bool c1 = g.nsym == 1;
    i64 sq = 0, maxd = 0;
    for (i64 d : g.irdim) {
        sq += d * d;
        maxd = std::max(maxd, d);
    }
    // The squared dimensions add up to the group order unless two-dimensional irreps are separable
    // pairs. A group of order 3 with dimensions 1 and 2 gives 5 and is not counted as abelian
    // here.
    bool abelian = sq == g.ntrans && maxd == 1;
    // Operations that mix functions of one shell (a rotated frame from $generators) can give a SAO more
    // entries than one per orbit member; the abelian bound then does not hold.
    for (i64 k = 1; k <= g.ntrans && abelian; ++k)
        for (int e = 0; e < 9; ++e)
            if (e % 4 != 0 && std::abs(g.symop[z(9 * (k - 1) + e)]) > 1.0e-10) abelian = false;
    std::vector<i64> offs;
    const std::vector<double> tab = sphtrn_full(w.L, offs);
    std::vector<i64> K(z(w.L) + 1, 1), rev(z(w.L * (w.L + 1) / 2) + 1, -1);
    for (i64 l = 1; l <= w.L; ++l) {
        const i64 nf = w.nfunc[l - 1];
        if (nf >= 1 && nf < static_cast<i64>(rev.size()) && rev[z(nf)] < 0) rev[z(nf)] = l;
        const i64 n = l * (l + 1) / 2;
        i64 cnt = 0;
        const double lim = std::min(w.thr, 1.0e-10);
        // K becomes the average number of cartesian entries per function, rounded up: 8 entries
        // over 5 functions give (8 + 4) / 5 = 2.
        for (i64 e = 0; e < n * n; ++e)
            if (std::abs(tab[z(offs[z(l - 1)] + e)]) > lim) ++cnt;
        K[z(l)] = nf > 0 ? (cnt + nf - 1) / nf : 0;
    }
    mxsao = mxcao = 0;
    for (i64 s = 1; s <= w.sh.nshell; ++s) {
        // Counts an orbit once, at its largest member, where isopos equals the orbit size.
        if (w.isonxt[z(s - 1)] > s) continue;
        const i64 nf = nfun(w.sh, s);
        const i64 l = (nf >= 1 && nf < static_cast<i64>(rev.size())) ? rev[z(nf)] : -1;
        if (l < 1) quit("fatal error in getmxcsao!");
        const i64 P = w.isopos[z(s - 1)];
        // An orbit spans nf*P functions and yields at most that many SAOs; the second factor
        // bounds the entries of one SAO. For nf = 3 and P = 2 the bound is 6 with a single irrep,
        // 12 in the abelian case and 36 otherwise.
        const i64 O = nf * P * (c1 ? 1 : (abelian ? P : nf * P));
        mxsao += O;
        mxcao += O * K[z(l)];
    }
}

// Appends rows to the sparse SAO table. begin_row must come before the add calls of a row, since
// add increments the entry count of the current row; both stop the run before writing past their
// bounds.
struct sao_builder {
    sao_work& w;
    saoaotran& tran;
    std::vector<i64>& isaoshl;
    i64 mxsao;
    i64 nrows;
    std::ostream& out;
    i64 nsao = 0; // SAOs written
    i64 nent = 0; // entries written

    void begin_row(i64 s) {
        if (nsao + 1 > nrows) quit("<maksao> more SAOs than basis functions");
        ++nsao;
        isaoshl[z(nsao - 1)] = s;
        tran.nent(nsao) = 0;
        tran.ioff[z(nsao - 1)] = nent;
    }
    void add(i64 index, double c) {
        if (nent + 1 > mxsao) {
            out << "\n" << fstr("(I5,a,I5)", nent + 1, " is greater than mxsao=", mxsao) << "\n";
            quit("<maksao> sao/ao dimension overflow");
        }
        tran.ient[z(nent)] = index;
        tran.coef[z(nent)] = c;
        ++nent;
        ++tran.nent(nsao);
    }
};

// For the first partner of an irrep, the functions of one shell per orbit are projected and
// orthonormalised, and the count is compared with the one from characters. The partners 2 to d are
// then generated from these rows with a transfer operator, so they keep the same order and
// matching phases.
void maksao(sao_work& w, sao_builder& b, std::vector<i64>& nsaoir, std::vector<i64>& iaoorb, i64 mxpro1,
            i64 nalles, i64 iprint, std::ostream& out) {
    const point_group& g = w.g;
    const i64 nt = g.ntrans;
    std::vector<double> pro1(z(std::max<i64>(mxpro1, 1))), alles(z(std::max<i64>(nalles, 1)));
    // The largest member of every orbit in the order its SAOs take: shells of positive atom numbers before
    // negative ones, then by atom, then by shell index. Sorted once, so that an irrep walks the shells
    // once instead of all shells for every atom.
    std::vector<i64> order;
    for (i64 s = 1; s <= w.sh.nshell; ++s) {
        const i64 a = w.sh.atom[z(s - 1)];
        if (w.isonxt[z(s - 1)] <= s && a != 0 && std::abs(a) <= w.natoms) order.push_back(s);
    }
    const auto key = [&](i64 s) {
        const i64 a = w.sh.atom[z(s - 1)];
        return std::pair<bool, i64>(a < 0, std::abs(a));
    };
    std::stable_sort(order.begin(), order.end(), [&](i64 x, i64 y) { return key(x) < key(y); });
    i64 rowcol = 0; // first column of the irrep in reprow
    for (i64 i = 1; i <= g.nsym; ++i) {
        const i64 d = g.irdim[z(i - 1)];
        // In a group with separable pairs, the two projected columns of a function both lie in the
        // space of the pair. Only the first is kept as an SAO, and the second partner is made
        // further down.
        const i64 dp = (nt < g.nrepsq && d == 2) ? 1 : d;
        const i64 first_sao = b.nsao + 1;
        i64 prev_l = -1, prev_atom = 0, mlamda = 0;
        // rowcol skips the columns of the earlier irreps, so col runs from 1 to d within the
        // current one.
        auto reprow = [&](i64 R, i64 col) { return g.reprow[z((rowcol + col - 1) * nt + R - 1)]; };
        for (const i64 s : order) {
            const i64 a = w.sh.atom[z(s - 1)];
            const i64 lang = w.sh.lang[z(s - 1)];
            const i64 nf = nfun(w.sh, s);
            const std::vector<i64> mem = w.members(s);
            const i64 P = static_cast<i64>(mem.size());
            // The multiplicity depends on lang and on how the atom moves, so consecutive shells of
            // the same kind on one atom reuse it.
            if (!(lang == prev_l && a == prev_atom)) {
                double sum = 0.0;
                for (i64 R = 1; R <= nt; ++R) {
                    i64 fixed = 0;
                    for (i64 m : mem)
                        if (w.isoat(R, m) == m) ++fixed;
                    sum +=
                        w.real.rchar[z((lang - 1) * nt + R - 1)] * g.chr(R, i) * static_cast<double>(fixed);
                }
                // Reduction by characters: adding 0.5 before truncation rounds the sum to the
                // nearest integer. Two s shells exchanged by two of four operations fix 2, 2, 0, 0
                // shells; for the totally symmetric irrep the sum is 4 and 4*1/(1*4) gives one
                // SAO.
                mlamda = static_cast<i64>(sum + 0.5) * dp / (d * nt);
                prev_l = lang;
                prev_atom = a;
            }
            if (mlamda == 0) continue;
            const i64 m = nf * P, ncol = d * nf;
            if (m * ncol > mxpro1) {
                out << lstr(" nalles too small in subroutine maksao !")
                    << lstr(" mxpro1 is ", mxpro1, " , needed is ", m * ncol, " !");
                quit("fatal error in maksao.");
            }
            std::fill(pro1.begin(), pro1.begin() + m * ncol, 0.0);
            double one[1];
            for (i64 f = 1; f <= nf; ++f)
                for (i64 k = 1; k <= d; ++k) {
                    // Column (f-1)*d+k-1 collects the images of function f of shell s, weighted
                    // with the representation entry k. The usual factor d/nt is left out because
                    // the columns are normalised below.
                    double* col = pro1.data() + ((f - 1) * d + k - 1) * m;
                    for (i64 R = 1; R <= nt; ++R) {
                        const double c = reprow(R, k);
                        if (c == 0.0) continue;
                        const i64 t = w.isoat(R, s);
                        const i64 pos = w.isopos[z(t - 1)];
                        // position of the image shell in this orbit: isopos of t counts from the
                        // smallest member
                        const double* img = w.image_col(R, lang, f, nf, one);
                        double* blk = col + (pos - 1) * nf;
                        for (i64 q = 0; q < nf; ++q)
                            blk[q] += c * img[q];
                    }
                }
            i64 made = 0;
            for (i64 c = 0; c < ncol; ++c) {
                double* col = pro1.data() + c * m;
                double nrm = 0.0;
                for (i64 q = 0; q < m; ++q)
                    nrm += col[q] * col[q];
                if (nrm < 0.0) {
                    out << lstr(" fault in subroutine maksao : scprod < 0 !");
                    quit("fatal error in maksao.");
                }
                // nrm is a squared norm. A column that vanished in the projection, or that earlier
                // columns already span, is dropped here.
                if (nrm <= w.thr) continue;
                const double sc = 1.0 / std::sqrt(nrm);
                for (i64 q = 0; q < m; ++q)
                    col[q] *= sc;
                // Removing the new vector from the later columns at once leaves nothing of a
                // dependent column, so the norm test above can discard it.
                for (i64 c2 = c + 1; c2 < ncol; ++c2) {
                    double* o = pro1.data() + c2 * m;
                    double dot = 0.0;
                    for (i64 q = 0; q < m; ++q)
                        dot += col[q] * o[q];
                    for (i64 q = 0; q < m; ++q)
                        o[q] -= dot * col[q];
                }
                const i64 k = c % d + 1;
                // This test comes after the orthogonalisation on purpose: the unused column of a
                // pair still has to be removed from later columns, or they would repeat its space
                // and made would exceed mlamda.
                if (k > dp) continue;
                b.begin_row(s);
                // Members are written in ring order, which is ascending. makcao relies on this
                // when it walks forward through the orbit.
                for (i64 p = 0; p < P; ++p) {
                    const i64 member = mem[z(p)];
                    for (i64 q = 0; q < nf; ++q) {
                        const double v = col[p * nf + q];
                        if (std::abs(v) > w.thr) b.add(w.sh.ifunc[z(member - 1)] + q + 1, v);
                    }
                }
                ++made;
            }
            if (made != mlamda) {
                out << "\n symmetry analyses using characters and using projection operators are\n"
                    << fstr("(a,a,I3,a,I3,a)", " not in agreement :", " mlamda is ", mlamda,
                            " while projection gives ", made, " !")
                    << "\n";
                quit("<maksao> sao mismatch");
            }
        }
        // Number of SAOs of the first partner. As each further partner adds the same number, the
        // irrep takes n1*d rows in total.
        const i64 n1 = b.nsao - first_sao + 1;
        nsaoir[z(i - 1)] = n1;
        // partners 2 ... d
        for (i64 k = 2; k <= d; ++k) {
            i64 pl = -1, pa = 0;
            for (i64 u = first_sao; u < first_sao + n1; ++u) {
                const i64 s = b.isaoshl[z(u - 1)];
                const i64 lang = w.sh.lang[z(s - 1)], nf = nfun(w.sh, s), a = w.sh.atom[z(s - 1)];
                const std::vector<i64> mem = w.members(s);
                const i64 P = static_cast<i64>(mem.size()), m = nf * P;
                if (m > nalles) {
                    out << lstr(" parameter nalles too small") << lstr(" should be at least ", m);
                    quit("fatal error in maksao.");
                }
                // The m x m transfer matrix depends on the orbit's shape and not on the individual
                // copy, so it is rebuilt only when lang or atom changes.
                if (u == first_sao || !(lang == pl && a == pa)) {
                    std::fill(pro1.begin(), pro1.begin() + m * m, 0.0);
                    double one[1];
                    for (i64 q = 0; q < P; ++q)
                        for (i64 f = 1; f <= nf; ++f) {
                            double* col = pro1.data() + (q * nf + f - 1) * m;
                            for (i64 R = 1; R <= nt; ++R) {
                                // Only one row of each representation matrix is stored. For
                                // orthogonal matrices the element (k,1) of R equals (1,k) of its
                                // inverse, hence invop. The factor d/nt is needed here because the
                                // partner is not normalised afterwards.
                                const double c = static_cast<double>(d) / static_cast<double>(nt) *
                                                 reprow(g.invop[z(R - 1)], k);
                                if (c == 0.0) continue;
                                const i64 t = w.isoat(R, mem[z(q)]);
                                const double* img = w.image_col(R, lang, f, nf, one);
                                double* blk = col + (w.isopos[z(t - 1)] - 1) * nf;
                                for (i64 r = 0; r < nf; ++r)
                                    blk[r] += c * img[r];
                            }
                        }
                    pl = lang;
                    pa = a;
                }
                // coefficient vector of u over the orbit positions
                std::vector<double> cu(z(m), 0.0);
                const i64 start = b.tran.ioff[z(u - 1)];
                // iaoorb turns the basis function index of an entry into its position within the
                // orbit, giving a dense vector that the transfer matrix can act on.
                for (i64 e = start; e < start + b.tran.nent(u); ++e)
                    cu[z(iaoorb[z(b.tran.ient[z(e)] - 1)] - 1)] += b.tran.coef[z(e)];
                std::fill(alles.begin(), alles.begin() + m, 0.0);
                for (i64 c = 0; c < m; ++c) {
                    if (cu[z(c)] == 0.0) continue;
                    const double* col = pro1.data() + c * m;
                    for (i64 r = 0; r < m; ++r)
                        alles[z(r)] += col[r] * cu[z(c)];
                }
                b.begin_row(s);
                for (i64 p = 0; p < P; ++p)
                    for (i64 q = 0; q < nf; ++q) {
                        const double v = alles[z(p * nf + q)];
                        if (std::abs(v) > w.thr) b.add(w.sh.ifunc[z(mem[z(p)] - 1)] + q + 1, v);
                    }
            }
        }
        rowcol += d;
    }
    if (iprint >= 2 && b.nent < b.mxsao) {
        out << "\n SAO INFO from subroutine <maksao> : \n"
            << fstr("(a,I10)", " the number of non-vanishing matrix elements for AO/SAO is", b.nent)
            << fstr("(a,I10)", " given (mxsao)                                           ", b.mxsao);
    }
}

} // namespace

// Expands each SAO row shell by shell into cartesian functions. The entries of saoao must be
// packed without gaps in SAO order and ascend within a row, because e runs on across rows. On
// entry mxcao is the capacity of saocao; on return it is at most the number of entries written.
void makcao(const sym_shells& sh, const std::vector<i64>& isonxt, i64 L, double thr, const saoaotran& saoao,
            const std::vector<i64>& isaoshl, i64 nsaos, saoaotran& saocao, i64& mxcao, i64 iprint,
            bool option, std::ostream& out) {
    struct {
        const sym_shells& sh;
        const std::vector<i64>& isonxt;
        double thr;
    } w{sh, isonxt, thr};
    std::vector<i64> offs(z(std::max<i64>(L, 1)));
    i64 lenf = 0, dummy = 0;
    // This call supplies the offsets and the length lenf, which must be known before tab can be
    // sized for the next call.
    sphtrninit(nullptr, dummy, false, offs.data(), lenf, true, L);
    std::vector<double> tab(z(lenf));
    sphtrn(L, false, true, option, option, nullptr, nullptr, nullptr, 0, tab.data(), nullptr, offs.data(),
           lenf);
    if (static_cast<i64>(saoao.nent_.size()) < nsaos || static_cast<i64>(saocao.nent_.size()) < nsaos ||
        static_cast<i64>(isaoshl.size()) < nsaos)
        quit("<makcao> more SAOs than the records hold");
    i64 nent = 0, e = 0;
    std::vector<double> vec;
    for (i64 u = 1; u <= nsaos; ++u) {
        const i64 s = isaoshl[z(u - 1)];
        i64 member = w.isonxt[z(s - 1)];
        const i64 cnt = saoao.nent(u);
        saocao.nent(u) = 0;
        auto reset = [&] { vec.assign(z(w.sh.ncart[z(member - 1)]), 0.0); };
        reset();
        for (i64 j = 0; j < cnt; ++j, ++e) {
            const i64 ao = saoao.ient[z(e)];
            // Moves on to the member shell that contains ao, skipping members without an entry. A
            // link that does not go up means the ring is exhausted and ao lies outside the orbit.
            while (ao > w.sh.ifunc[z(member)]) {
                const i64 nx = w.isonxt[z(member - 1)];
                if (nx == member || nx < member) quit("<makcao> function outside the orbit of its SAO");
                member = nx;
                reset();
            }
            const i64 lang = w.sh.lang[z(member - 1)];
            const i64 comp = ao - w.sh.ifunc[z(member - 1)];
            const double c = saoao.coef[z(e)];
            if (lang <= 2)
                vec[z(comp - 1)] += c;
            else {
                const i64 n = lang * (lang + 1) / 2;
                const double* col = tab.data() + offs[z(lang - 1)] + (comp - 1) * n;
                for (i64 r = 0; r < n && r < static_cast<i64>(vec.size()); ++r)
                    vec[z(r)] += c * col[r];
            }
            // The contributions to a shell are written once its last entry is in, so that terms
            // which cancel can be dropped by the threshold. Testing j + 1 == cnt first avoids
            // reading past the row.
            const bool last = j + 1 == cnt || saoao.ient[z(e + 1)] > w.sh.ifunc[z(member)];
            if (last) {
                for (std::size_t r = 0; r < vec.size(); ++r) {
                    if (std::abs(vec[r]) <= w.thr) continue;
                    if (nent + 1 > mxcao) {
                        out << "\n" << fstr("(I7,a,I7)", nent + 1, " is greater than mxcao=", mxcao) << "\n";
                        quit("<makcao> sao/cao dimension overflow");
                    }
                    saocao.ient[z(nent)] = w.sh.icart[z(member - 1)] + static_cast<i64>(r);
                    saocao.coef[z(nent)] = vec[r];
                    ++nent;
                    ++saocao.nent(u);
                }
                std::fill(vec.begin(), vec.end(), 0.0);
            }
        }
    }
    if (iprint >= 2 && nent < mxcao) {
        out << "\n CAO INFO from subroutine <makcao> : \n"
            << fstr("(a,I10)", " the number of non-vanishing matrix elements for AO/CAO is", nent)
            << fstr("(a,I10)", " given (mxcao)                                           ", mxcao);
    }
    mxcao = std::min(mxcao, nent);
}

namespace {

// Sums the SAO counts over the irreps. An irrep with 3 SAOs and dimension 2 adds 6 to nsaotri, 9
// to nsaosq, 3 to nsaosum and 6 to nsaotot, the only one of the four that counts partners.
void dimsym(const point_group& g, const std::vector<i64>& nsaoir, i64 nsymbf, i64 nbf, sao_data& res,
            std::ostream& out) {
    res.nsaotri = res.nsaosq = res.nsaosum = res.nsaotot = 0;
    for (i64 i = 0; i < g.nsym; ++i) {
        const i64 n = nsaoir[z(i)];
        res.nsaotri += n * (n + 1) / 2;
        res.nsaosq += n * n;
        res.nsaosum += n;
        res.nsaotot += n * g.irdim[z(i)];
    }
    if (res.nsaosum > nsymbf || res.nsaosum > nbf) {
        out << fstr("(a,I6,a,I6,a,I6)", " total number of sao's is ", res.nsaosum,
                    " which exceeds nsymbf/nbf = ", nsymbf, ",", nbf);
        quit("fatal error in dimsym.");
    }
}

} // namespace

// Fills res from the group and the shells. nsymbf is the row capacity on entry and is lowered by
// the number of deleted SAOs; g is changed too when the group has separable pairs.
void defsao(point_group& g, const defsao_args& a, i64& nsymbf, sao_data& res, std::ostream& out) {
    const i64* nucimage = a.nucimage;
    const i64 ldnuc = a.ldnuc, natoms = a.natoms, nbf = a.nbf, L = a.L, delswitch = a.delswitch,
              iprint = a.iprint;
    const sym_shells& sh = *a.shells;
    const std::vector<std::string>& atom_labels = *a.atom_labels;
    const type_redreps::redreps& real = *a.real;
    const double thrsao = a.thrsao;
    const i64* nfunc = a.nfunc;
    const std::string_view controlfile = a.controlfile;
    const mpiparam& process = *a.process;
    saoao_tran::deallocate_saoaotran(res.saoao);
    saoao_tran::deallocate_saoaotran(res.saocao);
    const i64 nt = g.ntrans, ns = sh.nshell;
    if (static_cast<i64>(sh.ifunc.size()) < ns + 1 || sh.ifunc[z(ns)] > nbf)
        quit("defsao: shell function offsets do not fit the number of basis functions");
    std::vector<i64> isaoshl(z(std::max<i64>(nbf, 1)), 0);
    res.iso.assign(z(nt * ns), 0);
    res.isonxt.assign(z(ns), 0);
    res.isopos.assign(z(ns), 0);
    getiso(sh, res.iso.data(), nucimage, nt, ldnuc, nt, iprint >= 4, out);
    seqiso(res.isonxt.data(), res.isopos.data(), res.iso.data(), ns, nt, nt);
    sao_work w{g, sh, nucimage, ldnuc, real, nfunc, L, thrsao, natoms, res.iso, res.isonxt, res.isopos};
    i64 mxsao = 0, mxcao = 0;
    getmxcsao(mxsao, mxcao, w);
    saoao_tran::allocate_saoaotran(mxsao, nsymbf, res.saoao, false, g.nsym, g.irdim.data());
    saoao_tran::allocate_saoaotran(mxcao, nsymbf, res.saocao, false, g.nsym, g.irdim.data());
    for (auto* t : {&res.saoao, &res.saocao}) {
        t->ipart.clear();
        t->iirr.clear();
    }
    // work sizes: as large as the largest orbit needs, never below the classical bounds
    const i64 mn = std::min(nt, ns);
    // nalles must cover the functions of the largest orbit, and mxpro1 both work matrices of
    // maksao. With nf = 5, d = 3 and P = 4 these take 5*3*5*4 = 300 and 20*20 = 400 values.
    i64 nalles = mn * nfunc[L - 1], need = 0;
    i64 maxd = 1;
    for (i64 d : g.irdim)
        maxd = std::max(maxd, d);
    for (i64 s = 1; s <= ns; ++s) {
        if (res.isonxt[z(s - 1)] > s) continue;
        const i64 nf = sh.ifunc[z(s)] - sh.ifunc[z(s - 1)], P = res.isopos[z(s - 1)];
        nalles = std::max(nalles, nf * P);
        need = std::max(need, std::max(nf * maxd * nf * P, nf * P * nf * P));
    }
    const i64 mxpro1 = std::max({nalles * nalles, 5 * mn * (2 * L - 1) * (2 * L - 1), need});
    res.nsaoir.assign(z(g.nsym), 0);
    std::vector<i64> iaoorb(z(std::max<i64>(nbf, 1)), 0);
    for (i64 s = 1; s <= ns; ++s) {
        const i64 n = sh.ifunc[z(s)] - sh.ifunc[z(s - 1)];
        // Positions count from 1 within the orbit: the first function of a three-function shell at
        // isopos 2 gets (2-1)*3 + 1 = 4.
        for (i64 j = 1; j <= n; ++j)
            iaoorb[z(sh.ifunc[z(s - 1)] + j - 1)] = (res.isopos[z(s - 1)] - 1) * n + j;
    }
    sao_builder b{w, res.saoao, isaoshl, mxsao, nsymbf, out};
    maksao(w, b, res.nsaoir, iaoorb, mxpro1, nalles, iprint, out);
    mxsao = std::min(mxsao, b.nent);
    dimsym(g, res.nsaoir, nsymbf, nbf, res, out);
    saoao_tran::saoaotran_offsets(res.saoao);
    res.isaodel.assign(z(std::max<i64>(nsymbf, 0)), 0);
    res.nsaodel = 0;
    if (delswitch == 1) {
        delsao(res.saoao, g, res.nsaoir, isaoshl, nsymbf, iprint, res.isaodel, res.nsaodel, controlfile,
               process, out);
        // The totals and offsets have to be renewed after a deletion, since makcao below takes its
        // number of rows from nsaotot.
        nsymbf -= res.nsaodel;
        dimsym(g, res.nsaoir, nsymbf, nbf, res, out);
        saoao_tran::saoaotran_offsets(res.saoao);
    }
    if (iprint > 0 && process.master)
        infsao(res.saoao, g, res.nsaoir, iprint, sh, atom_labels, 0, L, nfunc, out);
    makcao(sh, res.isonxt, L, thrsao, res.saoao, isaoshl, res.nsaotot, res.saocao, mxcao, iprint, false, out);
    // irrcnt receives the counts before the pairs are doubled below, so for a pair it holds the
    // SAOs of one partner.
    std::copy(res.nsaoir.begin(), res.nsaoir.end(), res.saoao.irrcnt.begin());
    std::copy(res.nsaoir.begin(), res.nsaoir.end(), res.saocao.irrcnt.begin());
    saoao_tran::saoaotran_offsets(res.saoao);
    saoao_tran::saoaotran_offsets(res.saocao);
    res.mxsaoent = std::max(mxsao, mxcao);
    if (iprint > 4 && (process.master || !process.parallel || process.nprocs == 1))
        infsao(res.saocao, g, res.nsaoir, iprint, sh, atom_labels, 1, L, nfunc, out);
    g.iepair = 0;
    // Separable pairs are relabelled as one irrep of dimension 1 with twice the SAOs: 4 SAOs of
    // dimension 2 become 8 of dimension 1. nsaotot stays at 8 while nsaosum grows from 4 to 8.
    // maksao needs the true dimension to find its columns in reprow, so this must come after it.
    if (nt < g.nrepsq) {
        for (i64 i = 0; i < g.nsym; ++i)
            if (g.irlab[z(i)][0] == 'e') {
                g.irdim[z(i)] = 1;
                res.nsaoir[z(i)] *= 2;
                g.iepair = -1;
            }
        dimsym(g, res.nsaoir, nsymbf, nbf, res, out);
    }
    // angular-momentum type of the first nsaoir SAOs of every irrep
    res.isaotyp.assign(z(std::max<i64>(nbf, 1)), 0);
    i64 start = 0, t = 0;
    for (i64 i = 0; i < g.nsym; ++i) {
        // start advances over all partners of an irrep while only its first nsaoir rows are read.
        // For a doubled pair the dimension is 1 by now, so both partners are covered.
        for (i64 k = 0; k < res.nsaoir[z(i)]; ++k)
            res.isaotyp[z(t++)] = sh.lang[z(isaoshl[z(start + k)] - 1)];
        start += res.nsaoir[z(i)] * g.irdim[z(i)];
    }
}

} // namespace qx
