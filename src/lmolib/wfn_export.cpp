/*
 * Turns a density matrix over Cartesian basis functions into natural orbitals and writes them as a
 * formatted WFN text file. fanalwfn drives the work: it unpacks the density, diagonalises the
 * overlap to get its square root and inverse root, diagonalises the density in that orthogonal
 * basis and prints both analyses on the way. The resulting orbitals pass through wfnprep, which
 * spreads them over single primitives, and wrwfn then formats everything in memory and replaces
 * the file in one step. wfn_energy fills the energy and virial labels in between. Matrices are
 * column-major squares, and inconsistent counts or failed numerical steps end in quit.
 */
#include "lmolib/wfn_export.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "intlib/locint.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilmod/result_groups.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
std::size_t z(i64 i) { return std::size_t(i); }

// Occupations whose magnitude is at or below this are neither counted nor written.
constexpr double write_threshold = 1.0e-9;
// Used for the printed counts only, and lower than write_threshold: an orbital with occupation
// 1e-10 counts as occupied in the analysis but gets no record in the file.
constexpr double analysis_threshold = 1.0e-12;

std::string rule() {
    return "    " + std::string(72, '-') + "\n";
}

// The text of an A field of width w: right-justified when shorter, cut when longer.
std::string a_field(const std::string& s, std::size_t w) {
    // A 17-character label in an 18-wide field gains one leading blank; "MO" in a 2-wide field is
    // unchanged.
    return s.size() >= w ? s.substr(0, w) : std::string(w - s.size(), ' ') + s;
}

// Records of a literal followed by up to per values of one edit descriptor, the literal starting each.
template <class T>
void block(std::string& out, const char* literal, const std::vector<T>& v, int per, const char* descriptor) {
    // The last record is shorter when the size is no multiple of per: 45 values at 20 per record
    // give 20, 20 and 5. An empty vector writes nothing, not even the literal.
    for (std::size_t k = 0; k < v.size(); k += std::size_t(per)) {
        out += literal;
        const std::size_t n = std::min(v.size(), k + std::size_t(per)) - k;
        out += fstr("(" + std::to_string(n) + descriptor + ")",
                    std::vector<T>(v.begin() + std::ptrdiff_t(k), v.begin() + std::ptrdiff_t(k + n)));
    }
}

} // namespace

wfn_primitives wfnprep(const basis_view& view, const double* corb, i64 norb, i64 nprim) {
    wfn_primitives p;
    p.norb = norb;
    std::vector<double> work;
    std::vector<std::pair<i64, i64>> range; // primitives of each Cartesian function (from 0, end exclusive)
    for (i64 k = 1; k <= view.nshell(); ++k) {
        const shell& s = view[k];
        const i64 ncomp = s.cartesian_size(), np = i64(s.nprim()), atom = view.shell2atom[z(k - 1)];
        if (ncomp <= 0) continue;
        const i64 v = s.l + 1;
        // First type number of the shell, one more than the number of Cartesian components of all
        // lower l. It gives 1 for s, 2 for p, 5 for d and 11 for f (v = 4: 4*3*5/6 + 1), so the
        // sixth and seventh f components are types 16 and 17.
        i64 t = v * (v - 1) * (v + 1) / 6 + 1;
        for (i64 c = 0; c < ncomp; ++c, ++t) {
            // Taken before the pushes below, so the current size is the index of this component's
            // first primitive. Every component repeats the shell's whole primitive list.
            range.emplace_back(i64(p.exponent.size()), i64(p.exponent.size()) + np);
            for (i64 j = 0; j < np; ++j) {
                p.exponent.push_back(s.alpha[z(j)]);
                p.centre.push_back(atom);
                p.type.push_back(t);
                work.push_back(s.contr[z(j)]);
            }
        }
    }
    p.nprim = i64(p.exponent.size());
    // The caller counts the primitives independently; a mismatch stops here, before the
    // coefficient array is sized and filled.
    if (p.nprim != nprim) quit("dimension nprimcao seems to be wrong in wfnprep!");
    if (i64(range.size()) != view.ncart) quit("dimension nbf seems to be wrong in wfnprep!");
    const i64 nbf = view.ncart;
    p.coef.assign(z(p.nprim * norb), 0.0);
    // Each primitive belongs to exactly one basis function, so its coefficient is a plain product
    // without summation: contraction 0.5 and orbital coefficient 0.8 give 0.4.
    for (i64 k = 0; k < norb; ++k)
        for (i64 b = 0; b < nbf; ++b)
            for (i64 q = range[z(b)].first; q < range[z(b)].second; ++q)
                p.coef[z(k * p.nprim + q)] = work[z(q)] * corb[z(k * nbf + b)];
    // f shells: the primitives of the sixth and seventh components exchange their coefficients
    i64 first = 0;
    for (const shell& s : view.shells) {
        const i64 np = i64(s.nprim());
        if (s.cartesian_size() == 10)
            for (i64 k = 0; k < norb; ++k) {
                // Only the coefficients move; the type list keeps its ascending order. With np = 2
                // the entries 10-11 of the shell change places with 12-13.
                double* col = p.coef.data() + k * p.nprim + first;
                std::swap_ranges(col + 5 * np, col + 6 * np, col + 6 * np);
            }
        // Advances for every shell, not only f shells, because it is the offset of the next
        // shell's primitives within a column.
        first += s.cartesian_size() * np;
    }
    return p;
}

void wfn_energy(const std::string& control, wfn_labels& labels, std::ostream& out) {
    mpiparam serial;
    geterg_result e;
    geterg(control, serial, e, 0, out);
    // Zeroing all three on a failed read also sends the virial below to its zero branch. For a
    // good read, ekin = 75 and epot = -150 give 2.
    if (e.istat != 0) e.e = e.ekin = e.epot = 0.0;
    labels.energy = e.e;
    // With no kinetic energy the ratio has no meaning: 0, as for a missing line.
    labels.virial = e.ekin != 0.0 ? -e.epot / e.ekin : 0.0;
}

// Occupations and energies need one entry per orbital of p. The header count runs over the
// occupations and the orbital records over p.norb, so different lengths would make the two
// disagree.
void wrwfn(const std::string& file, const wfn_labels& labels, const structure& mol, const wfn_primitives& p,
           const std::vector<double>& occupations, const std::vector<double>& energies, std::ostream& out) {
    std::string text;
    std::string title = labels.title.substr(0, 80); // an 80-character variable, blank-filled
    title.resize(80, ' ');
    text += title + "\n";
    i64 nmo = 0;
    for (double o : occupations)
        if (std::fabs(o) > write_threshold) ++nmo;
    text += fstr("(a8,a3,a8,3(i4,a16))", "GAUSSIAN", "   ", "        ", nmo, " MOL ORBITALS   ", p.nprim,
                 " PRIMITIVES     ", mol.natoms, " NUCLEI         ");
    for (i64 i = 1; i <= mol.natoms; ++i)
        text += fstr("(2x,a2,i4,a11,i3,a2,3f12.8,a10,f5.1)", mol.symbol[z(i - 1)].substr(0, 2), i, "    (CENTER", i,
                     ") ", mol.x(1, i), mol.x(2, i), mol.x(3, i), "  CHARGE =", mol.charge[z(i - 1)]);
    block(text, "CENTER ASSIGNMENTS  ", p.centre, 20, "i3");
    block(text, "TYPE ASSIGNMENTS    ", p.type, 20, "i3");
    block(text, "EXPONENTS ", p.exponent, 5, "d14.7");
    for (i64 k = 0; k < p.norb; ++k) {
        // Complement of the test that counted nmo, so the header matches the records that follow.
        // Skipped orbitals leave a gap in the numbering, since k + 1 is the position in the full
        // list; negative occupations of sufficient size are written.
        if (std::fabs(occupations[z(k)]) <= write_threshold) continue;
        const std::string lab = a_field(labels.orbital_label, 2);
        text += fstr("(a2,i3,a7,a2,a11,a10,f12.8,a15,f12.8)", lab, k + 1, "       ", lab, " 0.0       ",
                     " OCC NO = ", occupations[z(k)], "  ORB. ENERGY =", energies[z(k)]);
        text += fstr("(5d16.8)", std::vector<double>(p.coef.begin() + std::ptrdiff_t(k * p.nprim),
                                                     p.coef.begin() + std::ptrdiff_t((k + 1) * p.nprim)));
    }
    text += "END DATA\n";
    text += fstr("(a17,f20.12,a18,1x,f13.8)", labels.energy_label.substr(0, 17), labels.energy,
                 a_field(labels.virial_label.substr(0, 17), 18), labels.virial);

    // Replaced whole, so that a failure half-way leaves the old file.
    if (const durable_write w = replace_whole_file(file, text); !w) {
        // An error code of 0 is reported as 1, so that a failure never shows a status that reads
        // as success.
        out << "\n     an error occured while writing to file " << file << "\n"
            << fstr("(a,i5)", "     iostat = ", i64(w.error == 0 ? 1 : w.error));
        quit("i/o error in wrwfn.");
    }
}

void fanalwfn(int code, const std::string& density_file, const double* density, const calculation& c,
              std::ostream& out) {
    const basis_view& view = c.view;
    const i64 n = view.ncart;
    out << "\n" << rule() << "          generate WFN interface file for AIM programs\n";

    // the symmetric density, off-diagonal elements undoubled, as a square
    std::vector<double> P(z(n * n)), S(z(n * n));
    const std::vector<double> s = locint_overlap(view);
    // k walks the packed lower triangle row by row, the same order for density and overlap:
    // element (2, 1) is at 3 + 1 = 4. Halving undoes the doubled off-diagonals before both mirror
    // elements are set.
    for (i64 i = 0, k = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j, ++k) {
            const double d = i == j ? density[k] : 0.5 * density[k];
            P[z(i * n + j)] = P[z(j * n + i)] = d;
            S[z(i * n + j)] = S[z(j * n + i)] = s[z(k)];
        }

    // the overlap: eigenvalues ascending, determinant, near-zero count
    std::vector<double> lambda(z(n)), work(z(std::max<i64>(1, 34 * n)));
    i64 info = 0;
    // The eigenvectors overwrite S, which from here on no longer holds the overlap; the square
    // roots below read its columns.
    qx::dsyev('V', 'L', n, S.data(), n, lambda.data(), work.data(), i64(work.size()), info);
    if (info != 0) quit("fanalwfn: diagonalisation of the overlap failed");
    const double det = std::accumulate(lambda.begin(), lambda.end(), 1.0, std::multiplies<>());
    const i64 small = std::count_if(lambda.begin(), lambda.end(), [](double l) { return l < analysis_threshold; });
    out << "\n     Analysis of the overlap matrix:\n"
        << fstr("(8x,a,24x,e20.10)", "Determinant:", det)
        << fstr("(8x,a,e10.2,a,i3)", "Number of eigenvalues below", analysis_threshold, ":", small)
        << fstr("(8x,a,15x,e20.10)", "Smallest eigenvalues:", n > 0 ? lambda[0] : 0.0);
    // Lowdin orthogonalisation needs a positive definite overlap; a non-positive eigenvalue would give
    // NaN orbitals written without a word.
    if (n > 0 && lambda[0] <= 0.0) quit("fanalwfn: the overlap matrix is not positive definite");

    // S^(1/2) and S^(-1/2)
    std::vector<double> half(z(n * n), 0.0), inv(z(n * n), 0.0);
    // Sums one outer product per eigenvector. An eigenvalue of 0.25 enters half with weight 0.5
    // and inv with weight 2, so small eigenvalues dominate the inverse root.
    for (i64 e = 0; e < n; ++e) {
        const double r = std::sqrt(lambda[z(e)]);
        const double* u = S.data() + e * n;
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i) {
                half[z(j * n + i)] += u[i] * r * u[j];
                inv[z(j * n + i)] += u[i] * u[j] / r;
            }
    }
    // occupations: eigenvalues of S^(1/2) P S^(1/2), natural orbitals S^(-1/2) V
    std::vector<double> T(z(n * n)), A(z(n * n)), occ(z(n)), N(z(n * n));
    qx::dgemm('N', 'N', n, n, n, 1.0, half.data(), n, P.data(), n, 0.0, T.data(), n);
    qx::dgemm('N', 'N', n, n, n, 1.0, T.data(), n, half.data(), n, 0.0, A.data(), n);
    // A goes in as the transformed density and comes out as its eigenvectors V, which the next
    // product takes back to the original basis.
    qx::dsyev('V', 'L', n, A.data(), n, occ.data(), work.data(), i64(work.size()), info);
    if (info != 0) quit("fanalwfn: diagonalisation of the density failed");
    qx::dgemm('N', 'N', n, n, n, 1.0, inv.data(), n, A.data(), n, 0.0, N.data(), n);
    // falling occupation: dsyev's ascending order reversed, columns along
    std::reverse(occ.begin(), occ.end());
    // Swaps columns from both ends so that column k still belongs to occ[k]; for odd n the middle
    // column stays in place.
    for (i64 k = 0; k < n / 2; ++k)
        std::swap_ranges(N.begin() + std::ptrdiff_t(k * n), N.begin() + std::ptrdiff_t((k + 1) * n),
                         N.begin() + std::ptrdiff_t((n - 1 - k) * n));

    const i64 nocc = std::count_if(occ.begin(), occ.end(), [](double o) { return o > analysis_threshold; });
    // The sum equals the trace of density times overlap, hence the electron number, which makes it
    // a check on the input density.
    const double electrons = std::accumulate(occ.begin(), occ.end(), 0.0);
    out << "\n     Analysis of the density matrix:\n"
        << fstr("(8x,2a,e10.2,a,i3)", "Number of occupied orbitals", "   (occupation > ", analysis_threshold, "):",
                nocc)
        << fstr("(8x,2a,e10.2,a,i3)", "Number of unoccupied orbitals", " (occupation <=", analysis_threshold, "):",
                n - nocc)
        << fstr("(8x,a,f20.10)", "total number of electrons as calculated from occupation numbers:", electrons)
        << "\n     Occupation numbers:\n";
    for (i64 k = 0; k < n; k += 5)
        out << fstr("(5x,5f12.6)", std::vector<double>(occ.begin() + std::ptrdiff_t(k),
                                                       occ.begin() + std::ptrdiff_t(std::min(n, k + 5))));

    i64 nprim = 0;
    for (const shell& sh : view.shells)
        nprim += i64(sh.nprim()) * sh.cartesian_size();
    const wfn_primitives p = wfnprep(view, N.data(), n, nprim);
    wfn_labels labels;
    wfn_energy(c.control, labels, out);
    // The energy read from the control file is kept for code 1 alone; the other sources write zero
    // energy and virial.
    if (code != 1) labels.energy = labels.virial = 0.0;
    // Strips trailing blanks; for an all-blank name npos + 1 wraps to 0 and the result is empty.
    const std::string name = density_file.substr(0, density_file.find_last_not_of(' ') + 1);
    switch (code) {
    case 0: labels.title = name.substr(0, 80); labels.orbital_label = "NO"; break;
    case 1: labels.title = "SCF/DFT density"; break;
    case 2: labels.title = "MP2 density"; labels.orbital_label = "NO"; break;
    case 3: labels.title = "TDSCF/TDDFT density"; labels.orbital_label = "NO"; break;
    // The prefix has 18 characters, so 62 of the name fill the 80-character title exactly.
    case 4: labels.title = "density from file " + name.substr(0, 62); labels.orbital_label = "NO"; break;
    default: labels.title = "density from unkown source..."; break;
    }
    // Natural orbitals carry no orbital energies, so each record shows zero.
    const std::vector<double> energies(z(n), 0.0);
    wrwfn("wfn", labels, c.mol, p, occ, energies, out);
    out << rule() << "\n\n";
}

} // namespace qx
