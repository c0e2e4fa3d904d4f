/*
 * Makes or repairs the orbitals an SCF run begins with, one irrep after another. hcore builds them
 * from nothing: it orthonormalises unit vectors against the overlap, transforms the one-electron
 * matrix into that basis and diagonalises it. virgin instead takes orbitals already read,
 * completes or orthonormalises them, and lets eiganz give the added ones a placeholder energy. The
 * blocks of all irreps lie end to end in flat arrays, so each loop carries its own offsets and
 * must advance them for empty irreps too.
 */
#include "utilmod/start_guess.hpp"

#include <algorithm>
#include <iostream>

#include "algebralib/diag_step.hpp"
#include "algebralib/orbital_ortho.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/rdiag.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilmod/mo_vectors.hpp"

namespace qx {

// Returns silently when nbf is within limit or permit is set; otherwise it prints the advice and
// stops the run. With a limit of 150, 150 functions pass and 151 do not.
void motz(std::int64_t nbf, std::int64_t limit, bool permit, std::ostream& out) {
    if (nbf <= limit || permit) return;
    std::string s =
        fstr("(/,a,i4,2a)", " ---> you use ", nbf, " basisfunctions in this calculation", " <---");
    s += fstr("(a,i4,2a)", " without a startvector only ", limit, " basisfunctions", " are allowed !");
    s += fstr("(2a,/)", " therefore you should provide start", " vectors !");
    s += fstr("(2a)", " you may use a basis set expansion", " of mo's from a calculation with");
    s += fstr("(a)", " a smaller basis (e.g. extended hueckel atomic orbitals)");
    s += fstr("(2a)", " if you do not want to supply start vectors you need", " to specify");
    s += fstr("(15x,a)", "'$scfmo none doit '");
    out << s;
    quit("fatal error in motz.");
}

// coef needs room for the sum of n * n over the irreps and eig for the sum of n; s and h are
// packed triangles of n(n+1)/2 each. What coef held before is overwritten.
void hcore(std::int64_t iprint, const std::vector<std::string>& labels, const std::vector<std::int64_t>& nsao,
           double* coef, double* eig, const double* s, const double* h, std::int64_t idiag,
           const mpiparam& mpinodes, std::ostream& out) {
    const std::int64_t nirrep = std::int64_t(nsao.size());
    std::int64_t nmax = 0, co = 0;
    for (auto n : nsao) {
        nmax = std::max(nmax, n);
        std::fill(coef + co, coef + co + n * n, 0.0);
        // Unit vectors are the plainest independent set to orthonormalise; what ortho_all makes of
        // them is the basis in which h is diagonalised below.
        for (std::int64_t k = 0; k < n; ++k)
            coef[co + k * n + k] = 1.0;
        co += n * n;
    }
    // One scratch triangle serves all irreps, so it is sized for the largest; the floor of 1 keeps
    // the pointer valid when every irrep is empty.
    std::vector<double> work(std::size_t(std::max<std::int64_t>(1, nmax * (nmax + 1) / 2)));
    ortho_all(s, work.data(), coef, nsao.data(), labels, nirrep, -1, mpinodes);
    co = 0;
    std::int64_t to = 0, eo = 0;
    for (std::int64_t i = 0; i < nirrep; ++i) {
        const std::int64_t n = nsao[std::size_t(i)];
        if (n > 0) {
            // The steps build on each other: work receives h in the orthonormal basis, rdiag
            // diagonalises it and carries coef along, and order sorts energies and columns
            // together.
            tritrn(n, n, work.data(), h + to, coef + co, -1, mpinodes);
            rdiag(work.data(), coef + co, eig + eo, n, 1.0e-12, false, idiag, mpinodes);
            order(eig + eo, coef + co, n);
        }
        // Three strides for three layouts: with nsao = {3, 2} the second irrep starts at 9 in
        // coef, 6 in h and 3 in eig.
        co += n * n;
        to += n * (n + 1) / 2;
        eo += n;
    }
    if (!mpinodes.master || iprint <= 0) return;
    std::string text = lstr(" eigenvalues of the one electron operator :");
    eo = 0;
    for (std::int64_t i = 0; i < nirrep; ++i) {
        const std::int64_t n = nsao[std::size_t(i)];
        text +=
            fstr("(2a)", " irrep ", std::size_t(i) < labels.size() ? labels[std::size_t(i)] : std::string());
        if (n > 0) text += fstr("(1x,10f12.6)", std::span<const double>(eig + eo, std::size_t(n)));
        eo += n;
    }
    out << text;
}

// Gives 2.0 to the energies of MOs beyond the given ones and leaves the rest alone: with 2 given
// out of 4, entries 3 and 4 are set. An irrep that m does not cover counts as fully given.
void eiganz(const std::vector<std::int64_t>& m, const std::vector<std::int64_t>& nsao, double* eig) {
    std::int64_t off = 0;
    for (std::size_t i = 0; i < nsao.size(); ++i) {
        const std::int64_t given = i < m.size() ? m[i] : nsao[i];
        for (std::int64_t k = given + 1; k <= nsao[i]; ++k)
            eig[off + k - 1] = 2.0;
        off += nsao[i];
    }
}

// coef is changed in place. In mode 0 eig changes only for the completed MOs; in mode 1 it is not
// touched, and any other mode does no more than the pair step. m is handed on as a bare pointer,
// so it needs an entry for each irrep.
void virgin(const double* s, double* coef, double* eig, const std::vector<std::int64_t>& m,
            const std::vector<std::int64_t>& nsao, const std::vector<std::int64_t>& deg,
            const std::vector<std::string>& labels, std::int64_t mode, bool reducible_pairs,
            std::ostream& out) {
    const std::int64_t nirrep = std::int64_t(nsao.size());
    // An irrep counts as a complex-conjugate pair when its label starts with e although its
    // degeneracy is 1. A missing degeneracy counts as 1, a missing label as no pair.
    auto pair_irrep = [&](std::size_t i) {
        return (i < deg.size() ? deg[i] : 1) == 1 && i < labels.size() && !labels[i].empty() &&
               labels[i][0] == 'e';
    };
    if (reducible_pairs) {
        std::vector<std::int64_t> ired(nsao.size(), 0);
        for (std::size_t i = 0; i < nsao.size(); ++i)
            ired[i] = pair_irrep(i) ? 1 : 0;
        // Runs before the orthonormalisation, so that the step below works on the pair irreps as
        // moredu leaves them.
        moredu(coef, s, nsao, m, ired, labels, out);
    }
    std::int64_t nmax = 0;
    for (auto n : nsao)
        nmax = std::max(nmax, n);
    std::vector<double> work(std::size_t(std::max<std::int64_t>(1, nmax * (nmax + 1) / 2)));
    if (mode == 0) {
        // The sign of the size tells mo_compl which irreps are pairs. It is set on a copy, because
        // eiganz needs the positive sizes for its offsets.
        std::vector<std::int64_t> ncnt(nsao);
        for (std::size_t i = 0; i < ncnt.size(); ++i)
            if (pair_irrep(i)) ncnt[i] = -ncnt[i];
        mo_compl(s, work.data(), coef, ncnt.data(), m.data(), labels, nirrep);
        eiganz(m, nsao, eig);
        out << lstr("mo provided and orthogonalized by Cholesky decomposition");
    } else if (mode == 1) {
        const mpiparam procs; // fresh record: leaves the math-library threads alone
        ortho_all(s, work.data(), coef, nsao.data(), labels, nirrep, -1, procs);
    }
}

} // namespace qx
