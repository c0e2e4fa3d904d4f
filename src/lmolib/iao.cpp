/*
 * Builds orthonormal intrinsic atomic orbitals irrep by irrep. mkiao reads a minimal basis from
 * the library, symmetrises it with the group of the calculation, and computes one overlap matrix
 * over both bases together, from which the blocks S1, S12 and S2 of an irrep are cut by sandwich.
 * For each orbital set the minimal functions are projected into the orbital basis, corrected with
 * the occupied orbitals and orthonormalised by the local ortlow. The bookkeeping vectors filled on
 * the way use atom and function numbers from 1 and must keep the order of the minimal SAOs, since
 * later steps walk them with running counters.
 */
#include "lmolib/iao.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "intlib/locint.hpp"
#include "sparselib/lowdin.hpp"
#include "symlib/sao.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/basis_library.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using sz = std::size_t;
constexpr sz uz(i64 v) {
    return static_cast<sz>(v);
}

// a^T m b for a (n x p), m (n x n), b (n x q): p x q.
std::vector<double> sandwich(i64 n, const double* a, i64 lda, i64 p, const std::vector<double>& m,
                             const double* b, i64 ldb, i64 q) {
    // lda and ldb are separate from n so that a and b can be column ranges inside larger arrays.
    // An empty dimension returns before dgemm could see a leading dimension of 0.
    std::vector<double> mb(uz(n * q)), r(uz(p * q));
    if (n == 0 || p == 0 || q == 0) return r;
    dgemm('N', 'N', n, q, n, 1.0, m.data(), n, b, ldb, 0.0, mb.data(), n);
    dgemm('T', 'N', p, q, n, 1.0, a, lda, mb.data(), n, 0.0, r.data(), p);
    return r;
}

// Packed upper triangle (column-wise, LAPACK "U") of the symmetric n x n matrix m.
std::vector<double> packed(const std::vector<double>& m, i64 n) {
    // For n = 2 the order is m00, m01, m11; entries below the diagonal are not read.
    std::vector<double> p;
    p.reserve(uz(n * (n + 1) / 2));
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i <= j; ++i)
            p.push_back(m[uz(j * n + i)]);
    return p;
}

// a (n x k) := a (a^T s a)^(-1/2) by the shared Loewdin orthonormalisation (which prints its square-root
// iterations); stops first when the columns are linearly dependent in the metric s, where the inverse
// square root would be a matrix of huge or undefined numbers.
void ortlow(i64 n, i64 k, std::vector<double>& a, const std::vector<double>& s, const char* what) {
    if (k == 0) return;
    // m is the k x k overlap of the columns. dsyev returns its eigenvalues in ascending order, so
    // w[0] is the smallest and w[k - 1] the largest.
    std::vector<double> m = sandwich(n, a.data(), n, k, s, a.data(), n, k), w(uz(k)),
                        work(uz(std::max<i64>(1, 34 * k)));
    i64 info = 0;
    dsyev('N', 'U', k, m.data(), k, w.data(), work.data(), i64(work.size()), info);
    // Written as "not greater" so that a NaN eigenvalue is caught as well. The limit grows with
    // the largest eigenvalue once that exceeds 1: for 4 it is 4e-12.
    if (info != 0 || !(w[0] > 1.0e-12 * std::max(1.0, w[uz(k - 1)])))
        quit(std::string("mkiao: the ") + what +
             " are linearly dependent; no orthonormal intrinsic atomic orbitals");
    const std::vector<double> sp = packed(s, n);
    std::vector<double> r(uz(n * k)), wp(uz(k * (k + 1) / 2)), eig(uz(k)), wk(uz(k * k));
    // The qx:: prefix is needed: inside this namespace a plain ortlow would find only the function
    // being defined. The orthonormal columns arrive in r and then replace a.
    qx::ortlow(r.data(), sp.data(), true, wp.data(), a.data(), eig.data(), wk.data(), n, k);
    a = std::move(r);
}

// Real spherical component labels of s to i, l^2 + m - 1 (from 0) for component m of angular momentum l.
const char* const component_labels[49] = {
    "s",   "px",  "py",  "pz",  "dz2", "dxz", "dyz", "dxy", "dx2-y2", "f0",  "fc1", "fs1", "fs2",
    "fc2", "fc3", "fs3", "g0",  "gc1", "gs1", "gs2", "gc2", "gc3",    "gs3", "gs4", "gc4", "h0",
    "hc1", "hs1", "hs2", "hc2", "hc3", "hs3", "hs4", "hc4", "hc5",    "hs5", "i0",  "ic1", "is1",
    "is2", "ic2", "ic3", "is3", "is4", "ic4", "ic5", "is5", "is6",    "ic6"};

} // namespace

// The l^2 components of the lower momenta come first in the table: l = 2, m = 1 gives index 4,
// "dz2", and l = 6, m = 13 gives 48, the last entry.
std::string iao_component_label(i64 l, i64 m) {
    if (l < 0 || l > 6 || m < 1 || m > 2 * l + 1)
        quit("iao_component_label: no spherical component " + std::to_string(m) +
             " of l = " + std::to_string(l));
    return component_labels[uz(l * l + m - 1)];
}

// The occupied orbitals must be the first columns of their irrep block and orthonormal in S1,
// because C C^T S1 is used as a projector without a check.
iao_data mkiao(const calculation& c, const std::vector<const mo_set*>& sets, const std::vector<i64>& nocc,
               bool covariant, std::string libdir, const eht_dialogue& io) {
    modtrace("init", "mkiao");
    const point_group& g = c.group;
    const i64 nirrep = i64(c.nsao.size()), nsets = i64(sets.size()), natoms = c.mol.natoms;
    if (nsets < 1 || nsets > 2) quit("fix me for more ROHF with more than one open shell");
    if (i64(nocc.size()) < nirrep * nsets) quit("mkiao: occupied counts missing for an irrep");
    std::ostream& out = io.out != nullptr ? *io.out : fio::output_stream();
    if (libdir.empty()) {
        syslibs libs;
        i64 status = 0;
        getsyslibs(libs, status, out);
        if (status == 1) quit("$QUIVRDIR needs to be set");
        if (status == 2) quit("QUIVRDIR or QUIVRWINDIR is not set correctly");
        if (status > 0) quit("Problem setting QUIVRANEX path variables!");
        // Trailing blanks are stripped from the installed path before the slash is appended;
        // otherwise the blanks would end up inside the file names.
        libdir = libs.basen;
        while (!libdir.empty() && libdir.back() == ' ')
            libdir.pop_back();
    }
    if (!libdir.empty() && libdir.back() != '/') libdir += '/';

    // the minimal basis
    ehtinp_args ea;
    ea.libdir = libdir;
    ea.mol = &c.mol;
    ea.spherical = c.spherical;
    ea.io = io;
    // npt0 counts the primitives of the whole orbital basis.
    for (const shell& s : c.view.shells)
        ea.npt0 += i64(s.alpha.size());
    for (i64 a = 1; a <= natoms; ++a) {
        // iatbas is read at a, ncore at a - 1: the first keeps atom 1 in slot 1, the second in
        // slot 0. Atoms beyond the end of either table get 0.
        ea.basis_type.push_back(uz(a) < c.bas.iatbas.size() ? c.bas.iatbas[uz(a)] : 0);
        ea.ncore.push_back(uz(a - 1) < c.ecp.ncore.size() ? c.ecp.ncore[uz(a - 1)] : 0);
    }
    eht_minimal_basis mb;
    if (ehtinp(ea, mb) != 0) quit("Error readint IBO basis... check basis set library");
    if (mb.shells.empty()) quit("mkiao: no atom of the molecule has a minimal basis");
    const basis_view minview = make_basis_view(mb.shells, mb.shell2atom, natoms);

    // SAOs of the minimal basis with the calculation's symmetry
    iao_data d;
    d.nirrep = nirrep;
    d.nsets = nsets;
    d.natoms = natoms;
    d.irreps = c.irreps;
    d.nsao_orb = c.nsao;
    d.deg.assign(g.irdim.begin(), g.irdim.begin() + nirrep);
    // The SAO driver merges each pair of complex-conjugate e irreps into one irrep of dimension 1 holding
    // both halves; the minimal basis's SAOs start from the group as it was before that merge.
    point_group gm = g;
    // Only the copy gm is changed. d.deg above was taken from the merged group, so the offsets
    // further down count SAOs with the merged dimensions.
    if (g.iepair != 0)
        for (i64 i = 0; i < gm.nsym; ++i)
            if (gm.irlab[uz(i)][0] == 'e') gm.irdim[uz(i)] = 2;
    type_redreps::redreps real, cart;
    type_symshell::symshell symshell;
    type_symnuc::symnuc symnuc;
    sao_data sm;
    const sym_shells sh = shells_of(minview);
    i64 L = 1;
    for (i64 l : sh.lang)
        L = std::max(L, l);
    // nfunc holds 1, 3, 5, ..., the sizes of the spherical shells, with at least two entries even
    // for a basis of s functions.
    std::vector<i64> nfunc(uz(std::max<i64>(L, 2)));
    for (i64 v = 1; v <= i64(nfunc.size()); ++v)
        nfunc[uz(v - 1)] = 2 * v - 1;
    i64 nsymbf = minview.nbf;
    std::vector<std::string> labels(c.mol.symbol.begin(), c.mol.symbol.begin() + natoms);
    hisym(gm, c.control, mpiparam{}, L, real, cart, nfunc.data(), minview.nbf, nsymbf, natoms,
          c.mol.xyz.data(), c.mol.charge.data(), labels, sh, symshell, symnuc, sm, 0, 1, out);
    d.nsao_min.assign(sm.nsaoir.begin(), sm.nsaoir.begin() + nirrep);
    for (i64 i = 0; i < nirrep; ++i) {
        // The m minimal functions become m independent columns of length n, which is impossible
        // for m > n.
        if (d.nsao_min[uz(i)] > d.nsao_orb[uz(i)])
            quit("mkiao: irrep " + c.irreps[uz(i)] +
                 " has more minimal-basis than orbital-basis SAOs: the orbital "
                 "basis is less than minimal");
        d.nmat += d.nsao_orb[uz(i)] * d.nsao_min[uz(i)];
    }

    // bookkeeping of the minimal shells and the SAO composition over the minimal AOs
    d.nshell = minview.nshell();
    d.nsbf = minview.nbf;
    d.nsbfat.assign(uz(natoms), 0);
    std::vector<double> ao_energy;
    // Shells are taken in library order, with atoms counted from 1. ao_energy repeats the shell
    // energy for its 2l + 1 components, so it can be indexed by function number.
    for (i64 k = 0; k < d.nshell; ++k) {
        const i64 l = minview.shells[uz(k)].l;
        d.shell_size.push_back(2 * l + 1);
        d.shell_atom.push_back(mb.shell2atom[uz(k)]);
        d.shell_type.push_back(l + 1);
        d.nsbfat[uz(mb.shell2atom[uz(k)] - 1)] += 2 * l + 1;
        ao_energy.insert(ao_energy.end(), uz(2 * l + 1), mb.energy[uz(k)]);
    }
    const i64 nsaomin_all = sm.nsaotot;
    if (nsaomin_all != d.nsbf) quit("inconsitent AO assignment");
    // Flattens the sparse SAO composition: aocomp holds the number of terms of an SAO, while
    // aoindex and aocoeff hold the terms one after another. The terms of an SAO are found only by
    // summing the counts before it.
    for (i64 s = 1; s <= nsaomin_all; ++s) {
        d.aocomp.push_back(sm.saoao.nent(s));
        const i64 first = sm.saoao.ioff[uz(s - 1)];
        for (i64 e = first; e < first + sm.saoao.nent(s); ++e) {
            d.aoindex.push_back(sm.saoao.ient[uz(e)]);
            d.aocoeff.push_back(sm.saoao.coef[uz(e)]);
        }
    }
    d.ncoeff = i64(d.aoindex.size());
    {
        // s and comp pass over the SAOs of every partner p, but a value is stored for the first
        // partner only. With deg = 2 and three minimal SAOs, six SAOs are passed and three values
        // stored; skipping the advance for p = 1 would shift all later irreps.
        i64 s = 0, comp = 0;
        for (i64 i = 0; i < nirrep; ++i)
            for (i64 p = 0; p < d.deg[uz(i)]; ++p)
                for (i64 k = 0; k < d.nsao_min[uz(i)]; ++k, ++s) {
                    if (p == 0) d.values.push_back(ao_energy[uz(d.aoindex[uz(comp)] - 1)]);
                    comp += d.aocomp[uz(s)];
                }
    }

    // joint overlap over the Cartesian functions, both SAO maps over them
    std::vector<shell> js = c.view.shells;
    std::vector<i64> jatom = c.view.shell2atom;
    // The minimal shells must follow the orbital shells, because the rows of xoj and xmj below
    // rely on that order.
    js.insert(js.end(), minview.shells.begin(), minview.shells.end());
    jatom.insert(jatom.end(), minview.shell2atom.begin(), minview.shell2atom.end());
    const basis_view joint = make_basis_view(js, jatom, natoms);
    const i64 no = c.ncart(), nm = minview.ncart, nj = joint.ncart;
    const std::vector<double> sp = locint_overlap(joint);
    std::vector<double> sj(uz(nj * nj));
    // Unpacks the row-wise lower triangle into both halves: element i = 2, j = 1 is read from
    // position 2 * 3 / 2 + 1 = 4.
    for (i64 i = 0; i < nj; ++i)
        for (i64 j = 0; j <= i; ++j)
            sj[uz(j * nj + i)] = sj[uz(i * nj + j)] = sp[uz(i * (i + 1) / 2 + j)];
    const std::vector<double> xo = sao_ao_map(c, true), xm = sao_map(sm.saocao, nm, nsaomin_all);
    // joint functions: the orbital basis's first, then the minimal basis's
    std::vector<double> xoj(uz(nj * c.sao.nsaotot), 0.0), xmj(uz(nj * nsaomin_all), 0.0);
    for (i64 s = 0; s < c.sao.nsaotot; ++s)
        std::copy_n(xo.begin() + s * no, no, xoj.begin() + s * nj);
    // Minimal SAOs start at row no, behind the Cartesian orbital functions. The rows of the other
    // basis stay zero, so the same sandwich over sj gives S1, S12 or S2 depending on the maps
    // passed.
    for (i64 s = 0; s < nsaomin_all; ++s)
        std::copy_n(xm.begin() + s * nm, nm, xmj.begin() + s * nj + no);

    // Zero filled, so coiao stays zero when covariant is false.
    d.iao.assign(uz(d.nmat * nsets), 0.0);
    d.coiao.assign(uz(d.nmat * nsets), 0.0);
    // co and cm count SAOs with all partners, moff runs through the square MO blocks and ioff
    // through the n x m IAO blocks.
    i64 co = 0, cm = 0, moff = 0, ioff = 0;
    for (i64 i = 0; i < nirrep; ++i) {
        const i64 n = d.nsao_orb[uz(i)], m = d.nsao_min[uz(i)];
        const double* ao = xoj.data() + co * nj;
        const double* am = xmj.data() + cm * nj;
        // ao and am point to the first partner of the irrep, and only its n and m columns are
        // used; the other partners share the same coefficients.
        const std::vector<double> s1 = sandwich(nj, ao, nj, n, sj, ao, nj, n),
                                  s12 = sandwich(nj, ao, nj, n, sj, am, nj, m),
                                  s2 = sandwich(nj, am, nj, m, sj, am, nj, m);
        if (m > 0) {
            // P12 = S1^-1 S12, P21 = S2^-1 S21
            std::vector<double> p12 = s12, p21(uz(m * n)), f1 = packed(s1, n), f2 = packed(s2, m);
            // p21 starts as the transpose of s12, the right-hand side S21.
            for (i64 a = 0; a < n; ++a)
                for (i64 b = 0; b < m; ++b)
                    p21[uz(a * m + b)] = s12[uz(b * n + a)];
            i64 info = 0;
            // dppsv overwrites the packed matrix with its factor and the right-hand side with the
            // solution. It works on the copies f1 and f2, since s1 and s12 are needed again below.
            dppsv('U', m, n, f2.data(), p21.data(), m, info);
            if (info > 0) quit("Overlap smat_iao not positive definite in mkiao");
            if (info < 0) quit("Problem with dppsv (smat_iao) in mkiao");
            dppsv('U', n, m, f1.data(), p12.data(), n, info);
            if (info > 0) quit("Overlap smat_orb not positive definite in mkiao");
            if (info < 0) quit("Problem with dppsv (smat_orb) in mkiao");
            for (i64 s = 0; s < nsets; ++s) {
                const i64 k = nocc[uz(s * nirrep + i)];
                // The occupied orbitals pass through the m minimal functions, so more than m of
                // them would come back linearly dependent.
                if (k > m)
                    quit("mkiao: irrep " + c.irreps[uz(i)] +
                         " holds more occupied orbitals than minimal-basis SAOs; "
                         "the minimal basis does not cover the occupied space");
                if (k > n) quit("mkiao: more occupied orbitals than SAOs in irrep " + c.irreps[uz(i)]);
                const double* cocc = sets[uz(s)]->coef.data() + moff;
                // With no occupied orbital in the irrep both projectors vanish and A is just P12.
                std::vector<double> a = p12;
                if (k > 0) {
                    std::vector<double> t(uz(m * k)), ct(uz(n * k)), w(uz(k * m)), q(uz(n * m)), r(uz(n * m)),
                        y(uz(k * m));
                    // Projects the occupied orbitals into the minimal basis and back, P12 P21 C.
                    // ct must be orthonormalised before it can serve as the projector Ot.
                    dgemm('N', 'N', m, k, n, 1.0, p21.data(), m, cocc, n, 0.0, t.data(), m);
                    dgemm('N', 'N', n, k, m, 1.0, p12.data(), n, t.data(), m, 0.0, ct.data(), n);
                    ortlow(n, k, ct, s1, "projected occupied orbitals");
                    dgemm('T', 'N', k, m, n, 1.0, ct.data(), n, s12.data(), n, 0.0, w.data(), k);
                    dgemm('N', 'N', n, m, k, 1.0, ct.data(), n, w.data(), k, 0.0, q.data(), n);
                    // Because S1 P12 = S12, q = Ct Ct^T S12 is already Ot P12; this step subtracts
                    // that term without forming an n x n projector.
                    daxpy(n * m, -1.0, q.data(), 1, a.data(), 1);
                    // r = 2 S1 q - S12, and C C^T r is 2 O Ot P12 - O P12. Adding it to a brings
                    // in the two remaining terms of the formula at once.
                    dgemm('N', 'N', n, m, n, 2.0, s1.data(), n, q.data(), n, 0.0, r.data(), n);
                    daxpy(n * m, -1.0, s12.data(), 1, r.data(), 1);
                    dgemm('T', 'N', k, m, n, 1.0, cocc, n, r.data(), n, 0.0, y.data(), k);
                    dgemm('N', 'N', n, m, k, 1.0, cocc, n, y.data(), k, 1.0, a.data(), n);
                }
                // The corrected functions are not orthonormal yet. The symmetric form treats the
                // minimal functions alike, so column b still belongs to minimal SAO b.
                ortlow(n, m, a, s1, "projected minimal-basis functions");
                std::copy(a.begin(), a.end(), d.iao.begin() + s * d.nmat + ioff);
                if (covariant)
                    dgemm('N', 'N', n, m, n, 1.0, s1.data(), n, a.data(), n, 0.0,
                          d.coiao.data() + s * d.nmat + ioff, n);
            }
        }
        // These advances also run for an irrep with m = 0. With deg = 2, n = 4 and m = 1 they add
        // 8, 2, 16 and 4.
        co += d.deg[uz(i)] * n;
        cm += d.deg[uz(i)] * m;
        moff += n * n;
        ioff += n * m;
    }
    modtrace("exit", "mkiao");
    return d;
}

} // namespace qx
