/*
 * Rotates alpha and beta orbitals into pairs and reports how closely the pairs overlap. crsporbsym
 * sorts the occupied orbitals to the front, decomposes the alpha-beta overlap of the occupied and
 * then of the virtual space, and treats the singly occupied columns last, because their partners
 * stand opposite them only after the virtual step has moved the unpaired virtuals forward. Rotated
 * columns are written back into the result, from which the final overlaps are formed.
 * cso_s_squared works from the occupied singular values and the two counts alone, and
 * write_cso_file stores one spin's columns. Matrices are column-major with orbitals as columns.
 */
#include "lmolib/corresponding_orbitals.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <span>
#include <sstream>

#include "algebralib/lapack.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

// The trailing size_t is the hidden length of the Fortran character argument jobz, passed as 1 in
// the calls below.
extern "C" void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s,
                        double* u, const int* ldu, double* vt, const int* ldvt, double* work,
                        const int* lwork, int* iwork, int* info, std::size_t);

namespace qx {

namespace {
using i64 = std::int64_t;
inline std::size_t sz(i64 v) {
    return static_cast<std::size_t>(v);
}

using matrix = std::vector<double>; // column-major

// Columns [first, first + count) of the n-row matrix a.
matrix columns(const matrix& a, i64 n, i64 first, i64 count) {
    return matrix(a.begin() + first * n, a.begin() + (first + count) * n);
}

// a^T s b for n-row column blocks a (ka columns) and b (kb columns).
matrix overlap_block(const matrix& a, i64 ka, const matrix& s, const matrix& b, i64 kb, i64 n) {
    // s b is formed first and then multiplied by a^T, so rows of the result belong to orbitals of
    // a and columns to orbitals of b.
    matrix t(sz(n * kb)), r(sz(ka * kb));
    dgemm('N', 'N', n, kb, n, 1.0, s.data(), n, b.data(), n, 0.0, t.data(), n);
    dgemm('T', 'N', ka, kb, n, 1.0, a.data(), n, t.data(), n, 0.0, r.data(), ka);
    return r;
}

// The decomposed matrix is u diag(s) vt. Both factors are square, so for m != k the larger one has
// extra columns of u, or rows of vt, without a singular value; crsporbsym uses those as the
// unpaired orbitals.
struct svd_factors {
    matrix u, vt;          // m x m, k x k
    std::vector<double> s; // min(m, k), descending
};

// Full SVD of the m x k matrix; never called with an empty block.
svd_factors svd(matrix a, i64 m, i64 k) {
    // a is a by-value copy because dgesdd destroys its input matrix.
    svd_factors f;
    f.u.assign(sz(m * m), 0.0);
    f.vt.assign(sz(k * k), 0.0);
    f.s.assign(sz(std::min(m, k)), 0.0);
    const int m_ = blas_int(m, "dgesdd"), k_ = blas_int(k, "dgesdd");
    std::vector<int> iwork(sz(8 * std::min(m, k)));
    // lw = -1 turns the first dgesdd call into a workspace query that only puts the wanted size
    // into q; the second call does the decomposition.
    int info = 0, lw = -1;
    double q = 0.0;
    dgesdd_("A", &m_, &k_, a.data(), &m_, f.s.data(), f.u.data(), &m_, f.vt.data(), &k_, &q, &lw,
            iwork.data(), &info, 1);
    if (info != 0) quit("Error in dgesdd");
    lw = std::max(1, static_cast<int>(q));
    std::vector<double> work(sz(lw));
    dgesdd_("A", &m_, &k_, a.data(), &m_, f.s.data(), f.u.data(), &m_, f.vt.data(), &k_, work.data(), &lw,
            iwork.data(), &info, 1);
    if (info != 0) quit("Error in dgesdd");
    return f;
}

// V, the transpose of vt (k x k).
matrix v_of(const svd_factors& f, i64 k) {
    matrix v(sz(k * k));
    for (i64 j = 0; j < k; ++j)
        for (i64 i = 0; i < k; ++i)
            v[sz(j * k + i)] = f.vt[sz(i * k + j)];
    return v;
}

// c (n x m) times w (m x m).
matrix times(const matrix& c, i64 n, const matrix& w, i64 m) {
    matrix r(sz(n * m), 0.0);
    // BLAS demands leading dimensions of at least 1, so an empty block skips the call and the
    // empty r is returned.
    if (n > 0 && m > 0) dgemm('N', 'N', n, m, m, 1.0, c.data(), n, w.data(), m, 0.0, r.data(), n);
    return r;
}

// Five pairs go on one line: seven values break after p = 4 and again after the last, p = 6. The
// line end of each formatted pair is popped so that the pairs join up.
void print_values(std::ostream& out, const std::vector<std::pair<i64, double>>& v) {
    std::string line;
    for (std::size_t p = 0; p < v.size(); ++p) {
        line += fstr("(i5,1x,f10.6)", v[p].first, v[p].second);
        line.pop_back();
        if (p % 5 == 4 || p + 1 == v.size()) out << line << '\n', line.clear();
    }
    fput(out, "(/)"); // two empty lines, also after an empty list
}

// The text starts one column to the right of the bar's left edge, or two columns for the bar of 61
// dashes.
void heading(std::ostream& out, int indent, int dashes, const std::string& text, const std::string& label) {
    const std::string bar = "+" + std::string(sz(dashes), '-') + "+";
    out << '\n'
        << std::string(sz(indent), ' ') << bar << '\n'
        << std::string(sz(indent + 1 + (dashes == 61 ? 1 : 0)), ' ') << text << label << ":\n"
        << std::string(sz(indent), ' ') << bar << "\n\n";
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

// Matching is the fallback, so an empty text or "SVD" in capitals gives matching, while "svd"
// inside a longer word still gives svd.
cso_type cso_type_of(std::string_view options) {
    return options.find("svd") != std::string_view::npos ? cso_type::svd : cso_type::matching;
}

// Rotations mix only occupied with occupied and virtual with virtual columns of one spin, so the
// space of its occupied orbitals is preserved. Result columns follow the sorted order, not the
// order of ca_in and cb_in.
cso_result crsporbsym(const std::string& label_in, cso_type type, double threshold,
                      const std::vector<double>& ca_in, const std::vector<double>& cb_in,
                      const std::vector<double>& s, const std::vector<double>& occa,
                      const std::vector<double>& occb, i64 n, std::ostream& out) {
    modtrace("init", "crsporbsym");
    const std::string label = trimmed(label_in);
    const bool matching = type == cso_type::matching;
    // Occupied MOs first, in their order, then the others: an occupation with a hole below an occupied MO
    // keeps the hole among the virtual orbitals.
    auto ordered = [n](const matrix& c, const std::vector<double>& occ, i64& nocc) {
        // Occupations 1, 0, 1 give the column order 0, 2, 1 and nocc = 2. lround takes 0.5 up to
        // 1, which sets the limit for an occupied orbital.
        matrix r;
        r.reserve(c.size());
        nocc = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (i64 k = 0; k < n; ++k)
                if ((std::lround(occ[sz(k)]) >= 1) == (pass == 0)) {
                    r.insert(r.end(), c.begin() + k * n, c.begin() + (k + 1) * n);
                    if (pass == 0) ++nocc;
                }
        return r;
    };
    cso_result r;
    const matrix ca = ordered(ca_in, occa, r.nocca), cb = ordered(cb_in, occb, r.noccb);
    // nvira - nvirb equals noccb - nocca, so nsomo is also the number of unpaired virtuals. With n
    // = 5, nocca = 3 and noccb = 2 there are noccboth = 2 full pairs, nsomo = 1, and virtual
    // spaces of 2 and 3 columns.
    const i64 nocca = r.nocca, noccb = r.noccb, nvira = n - nocca, nvirb = n - noccb;
    const i64 noccboth = std::min(nocca, noccb), nsomo = std::abs(nocca - noccb);
    r.ca = ca;
    r.cb = cb;
    r.overlap.assign(sz(n), 0.0);

    // occupied block: the decomposition first, its protocol after it
    std::vector<std::pair<i64, double>> listed;
    // svd must not get an empty block. If one spin has no occupied orbitals, the heading and an
    // empty list are still printed and r.singular stays empty.
    const bool occupied_pairs = nocca > 0 && noccb > 0;
    const matrix oa = columns(ca, n, 0, nocca), ob = columns(cb, n, 0, noccb);
    svd_factors fo;
    if (occupied_pairs) fo = svd(overlap_block(oa, nocca, s, ob, noccb, n), nocca, noccb);
    heading(out, 14, 45, "Corresponding occupied orbitals for irrep ", label);
    out << "   Eigenvalues of S^(a,b):\n\n";
    if (occupied_pairs) {
        r.singular = fo.s;
        for (i64 j = 0; j < noccboth; ++j)
            listed.emplace_back(j + 1, fo.s[sz(j)]);
        print_values(out, listed);
        if (!matching) {
            // In the SVD type both spins rotate, alpha by U and beta by V, which makes the
            // occupied overlap diagonal with the singular values in descending order.
            const matrix ra = times(oa, n, fo.u, nocca), rb = times(ob, n, v_of(fo, noccb), noccb);
            std::copy(ra.begin(), ra.end(), r.ca.begin());
            std::copy(rb.begin(), rb.end(), r.cb.begin());
        } else if (nocca > noccb) {
            // The spin with fewer occupied orbitals stays fixed. For the overlap M = U s V^T and w
            // = [U1 V^T, U2], w^T M is V s V^T on top of zeros: the paired block is symmetric
            // without negative eigenvalues, and the unpaired alpha orbitals have no overlap with
            // the occupied beta ones.
            out << "   transform occupied alpha spin MOs\n";
            matrix w(sz(nocca * nocca), 0.0); // U(:,1..noccb) V^T, then U's unpaired columns
            dgemm('N', 'N', nocca, noccb, noccb, 1.0, fo.u.data(), nocca, fo.vt.data(), noccb, 0.0, w.data(),
                  nocca);
            std::copy(fo.u.begin() + noccb * nocca, fo.u.end(), w.begin() + noccb * nocca);
            const matrix ra = times(oa, n, w, nocca);
            std::copy(ra.begin(), ra.end(), r.ca.begin());
        } else {
            // The mirror case, taken for equal counts too: M [V1 U^T, V2] = [U s U^T, 0]. With
            // equal counts V2 is empty and the copy behind the product moves nothing.
            out << "   transform occupied beta spin MOs\n";
            const matrix v = v_of(fo, noccb);
            matrix w(sz(noccb * noccb), 0.0);
            // V(:,1..nocca) U^T, then V's unpaired columns
            dgemm('N', 'T', noccb, nocca, nocca, 1.0, v.data(), noccb, fo.u.data(), nocca, 0.0, w.data(),
                  noccb);
            std::copy(v.begin() + nocca * noccb, v.end(), w.begin() + nocca * noccb);
            const matrix rb = times(ob, n, w, noccb);
            std::copy(rb.begin(), rb.end(), r.cb.begin());
        }
    } else {
        print_values(out, listed);
    }

    // virtual block
    if (nvira > 0 && nvirb > 0) {
        const matrix va = columns(ca, n, nocca, nvira), vb = columns(cb, n, noccb, nvirb);
        const svd_factors f = svd(overlap_block(va, nvira, s, vb, nvirb, n), nvira, nvirb);
        const matrix v = v_of(f, nvirb);
        if (!matching) {
            // Reversed order brings the unpaired vectors, which are last in U or V, to the front.
            // With nvira = 2 and nvirb = 3, wb takes V's columns 2, 1, 0 and wa takes U's 1, 0:
            // V's column 2 lands opposite the singly occupied alpha orbital, and the remaining
            // columns still meet the partner with the same singular value.
            matrix wa(sz(nvira * nvira)), wb(sz(nvirb * nvirb));
            for (i64 k = 0; k < nvira; ++k)
                std::copy_n(f.u.begin() + (nvira - 1 - k) * nvira, nvira, wa.begin() + k * nvira);
            for (i64 k = 0; k < nvirb; ++k)
                std::copy_n(v.begin() + (nvirb - 1 - k) * nvirb, nvirb, wb.begin() + k * nvirb);
            const matrix ra = times(va, n, wa, nvira), rb = times(vb, n, wb, nvirb);
            std::copy(ra.begin(), ra.end(), r.ca.begin() + nocca * n);
            std::copy(rb.begin(), rb.end(), r.cb.begin() + noccb * n);
        } else if (nvira > nvirb) {
            out << "   transform virtual alpha spin MOs\n";
            // The nsomo unpaired columns of U go to the front of w and U1 V^T fills the rest, so
            // alpha virtual nsomo + j belongs to beta virtual j.
            matrix w(sz(nvira * nvira), 0.0);
            std::copy(f.u.begin() + nvirb * nvira, f.u.end(), w.begin());
            dgemm('N', 'N', nvira, nvirb, nvirb, 1.0, f.u.data(), nvira, f.vt.data(), nvirb, 0.0,
                  w.data() + nsomo * nvira, nvira);
            const matrix ra = times(va, n, w, nvira);
            std::copy(ra.begin(), ra.end(), r.ca.begin() + nocca * n);
        } else {
            out << "   transform virtual beta spin MOs\n";
            // Same layout for beta. The unpaired columns in front are rotated once more in the
            // singly occupied step; with nsomo = 0 w is just V U^T.
            matrix w(sz(nvirb * nvirb), 0.0);
            for (i64 k = 0; k < nsomo; ++k)
                std::copy_n(v.begin() + (nvirb - 1 - k) * nvirb, nvirb, w.begin() + k * nvirb);
            dgemm('N', 'T', nvirb, nvira, nvira, 1.0, v.data(), nvirb, f.u.data(), nvira, 0.0,
                  w.data() + nsomo * nvirb, nvirb);
            const matrix rb = times(vb, n, w, nvirb);
            std::copy(rb.begin(), rb.end(), r.cb.begin() + noccb * n);
        }
    }

    // singly occupied block
    if (nsomo > 0) {
        // Taken from r.ca and r.cb, not ca and cb: these columns are the unpaired occupied
        // orbitals of one spin and the unpaired virtuals of the other, as left by the two steps
        // above.
        const matrix sa = columns(r.ca, n, noccboth, nsomo), sb = columns(r.cb, n, noccboth, nsomo);
        const svd_factors f = svd(overlap_block(sa, nsomo, s, sb, nsomo, n), nsomo, nsomo);
        heading(out, 10, 54, "Corresponding singly occupied orbitals for irrep ", label);
        out << "   Eigenvalues of S^(a,b):\n\n";
        // Pair numbers continue after the doubly occupied pairs: with noccboth = 2 the first entry
        // here is pair 3.
        listed.clear();
        for (i64 j = 0; j < nsomo; ++j)
            listed.emplace_back(noccboth + j + 1, f.s[sz(j)]);
        print_values(out, listed);
        matrix w(sz(nsomo * nsomo));
        // The spin that rotates is the one whose columns here are virtual, so no occupied space
        // changes. M V U^T = U s U^T makes the block symmetric in both CSO types.
        if (nocca >= noccb) { // V U^T on the beta partners
            dgemm('T', 'T', nsomo, nsomo, nsomo, 1.0, f.vt.data(), nsomo, f.u.data(), nsomo, 0.0, w.data(),
                  nsomo);
            const matrix rb = times(sb, n, w, nsomo);
            std::copy(rb.begin(), rb.end(), r.cb.begin() + noccboth * n);
        } else { // U V^T on the alpha partners
            dgemm('N', 'N', nsomo, nsomo, nsomo, 1.0, f.u.data(), nsomo, f.vt.data(), nsomo, 0.0, w.data(),
                  nsomo);
            const matrix ra = times(sa, n, w, nsomo);
            std::copy(ra.begin(), ra.end(), r.ca.begin() + noccboth * n);
        }
    }

    // final overlaps
    matrix snew = overlap_block(r.ca, n, s, r.cb, n, n);
    for (i64 j = 0; j < n; ++j) {
        // The diagonal must be saved before 1 is subtracted; afterwards snew holds the deviation
        // from the unit matrix, whose Frobenius norm is dnrm2 over its n * n entries.
        r.overlap[sz(j)] = snew[sz(j * n + j)];
        snew[sz(j * n + j)] -= 1.0;
    }
    r.norm = n > 0 ? dnrm2(n * n, snew.data(), 1) : 0.0;
    heading(out, 8, 61, "Diagonal overlap matrix elements between CSO for irrep ", label);
    fput(out, "(3x,a,e10.3,/)", "CSOs with overlap <", threshold);
    // The comparison is signed, so a pair with overlap -0.99 is listed under a positive threshold.
    listed.clear();
    for (i64 j = 0; j < n; ++j)
        if (r.overlap[sz(j)] < threshold) listed.emplace_back(j + 1, r.overlap[sz(j)]);
    print_values(out, listed);
    fput(out, "(3x,a,e10.3)", "Frobenius norm for deviation of S(alpha,beta) from 1:", r.norm);
    modtrace("exit", "crsporbsym");
    return r;
}

double cso_s_squared(const cso_result& r) {
    // Two alpha and one beta electron with singular value 1 give 0.25 + 1.5 - 1 = 0.75, the
    // doublet value. Without beta electrons singular is empty and two alpha electrons give 1 + 1 =
    // 2, the triplet value.
    const double na = static_cast<double>(r.nocca), nb = static_cast<double>(r.noccb);
    double q = 0.0;
    for (double x : r.singular)
        q += x * x;
    return 0.25 * (na - nb) * (na - nb) + 0.5 * (na + nb) - q;
}

void write_cso_file(const std::string& path, const std::string& group, cso_type type,
                    const std::string& label, const std::vector<double>& coef,
                    const std::vector<double>& overlap, i64 ncart, i64 n) {
    std::ostringstream out; // replaced whole: a failure half-way leaves the old file
    std::string typeline = type == cso_type::svd ? "# CSO type: SVD" : "# CSO type: matching";
    typeline.resize(80, ' ');
    fput(out, "(2a,/,a,/,a)", group, " written by crsporb", "#corresponding spin orbitals in the CAO basis",
         typeline);
    // The label field is four characters wide: shorter labels are padded with blanks, longer ones
    // cut.
    std::string lab = label;
    lab.resize(4, ' ');
    for (i64 j = 0; j < n; ++j) {
        // The field named eigenvalue carries the pair overlap. coef must hold ncart * n values,
        // which follow four to a line.
        fput(out, "(i6,1x,a4,4x,a11,d20.14,3x,a6,i6)", j + 1, lab, "eigenvalue=", overlap[sz(j)],
             "ncaos=", ncart);
        if (ncart > 0) fput(out, "(4d20.14)", std::span<const double>(&coef[sz(j * ncart)], sz(ncart)));
    }
    fput(out, "(a4)", "$end");
    replace_file_or_stop(path, out.str(), "crsporb");
}

} // namespace qx
