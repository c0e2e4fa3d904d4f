#pragma once
// The orbital update of the SCF iteration: the Fock matrix of every irrep in the basis of the current
// orbitals, prediagonalisation, the coupled ROHF operator, the residual check, individual and automatic
// shifts, damping, then a diagonalisation or a Cayley rotation and the sort by energy (fdiag for closed-
// shell and ROHF runs, ufdiag for both spins of a UHF run), and the orbital-energy bookkeeping between
// iterations (eigshf, eigdiff).
#include "orvexlib/scf_blocks.hpp"
#include "pdummylib/mpiparam.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx::scf {

// Leading entries of e(0 .. n-1) that are <= limit; counting stops at the first larger one.
i64 actdim(const double* e, i64 n, double limit);
// Automatic level shift of one irrep's packed MO-basis matrix w (order n, o >= 1 occupied): returns the
// gap; raises the virtual diagonal by target - gap when the gap is smaller (and prints the line).
struct vshift_result {
    double shift = 0.0, gap = 0.0;
};
vshift_result vshift(i64 o, i64 n, double* w, std::string_view label, double target, std::ostream& out);
// Pairwise averages of the energies of a pair irrep.
void eigred(double* e, i64 n);
// One Cayley rotation of an irrep's orbitals from the packed MO-basis matrix w (first o occupied): c (n x n)
// rotated in place, e the diagonal of w. method 2 is the only one built.
void fcayley(i64 method, i64 o, const double* w, double* c, double* e, i64 n, std::ostream& out);

// The running residual maxima of one orbital update.
struct residual_max {
    double fock = 0.0, ov = 0.0;
    i64 fock_orb = 0, fock_irrep = 0, ov_orb = 0, ov_irrep = 0; // orbital numbers negative for beta
};
// Residual norms of one irrep (number irrep from 1): w1 (and w2 for a spin-resolved run) packed MO-basis
// matrices; o1, o2 occupied counts; after the last irrep the two maxima are printed.
void scf_chkfck(const double* w1, const double* w2, bool spin, const std::vector<std::string>& labels,
                i64 irrep, i64 nirrep, i64 n, i64 o1, i64 o2, i64 print, residual_max& r, std::ostream& out);
// flag "d" removes $orbital_max_rnorm from the control file, "w" writes it with value.
void scf_wrchkfck(std::string_view flag, std::string_view control, double value);

// The settings of one orbital update.
struct diag_settings {
    i64 iter = 1;
    i64 converged = 0;
    double damp = 0.0;
    i64 shift_mode = 0;   // 1: automatic virtual shift
    double target = 0.0;  // its smallest allowed gap
    bool cayley = false, prediag = false, lastdiag = false, oldvshift = false;
    i64 nostart = 0; // no start vectors: no damping and no automatic shift in iteration 1
    double tol = 1e-14;
    bool timing = false;
    i64 print = 0; // residual table
    const double* shifts = nullptr; // individual shifts per orbital (nshift of them set)
    i64 nshift = 0;
    const mpiparam* mpinodes = nullptr;
};

// The closed-shell and ROHF data of fdiag.
struct rohf_coupling {
    i64 nshls = 1;
    const i64* nopsym = nullptr;     // open shells per irrep
    const i64* shell_code = nullptr; // per MO: 1 closed, 0 empty, k + 1 open shell k
    const double* c1 = nullptr;      // a_k per open-shell set
    const double* c2 = nullptr;      // b_k
    // The factor on the closed-open elements of the coupled operator (a_k W - b_k W_k): 1 in the update
    // of a pass, less in the repeated update of an unconverged open-shell pass (see update_orbitals).
    double closed_open_step = 1.0;
    // per open shell: the number of its group of shells that turn into one another at no energy cost
    // (free_rotation_groups); null: every shell on its own
    const i64* free_group = nullptr;
};

// Open shells k and l rotate into one another at no energy cost when their orbitals take one
// occupation and the couplings cannot tell them apart: a_kl and b_kl the same for every pair in the
// group (for a shell of one orbital only 2 a_kk - b_kk counts, the orbital's interaction with itself) and
// each shell coupled alike to every shell outside the group. m open shells; a, b: Roothaan's couplings
// (m x m); nu: per shell its occupation; orbitals: per shell its number of orbitals. Returns per shell the
// smallest shell number of its group (from 1).
std::vector<i64> free_rotation_groups(i64 m, const double* a, const double* b, const double* nu,
                                      const i64* orbitals);

// fock: nshls packed SAO Fock matrices; c, e in/out; nocc per irrep; pair flag per irrep.
void fdiag(const double* fock, const sao_blocks& b, double* c, double* e, const i64* nocc, const i64* pair,
           const rohf_coupling& rohf, const diag_settings& s, residual_max& r, i64& shift_status,
           std::ostream& out);

// fock: alpha then beta packed matrices (changed by the spin constraint when tau > 0); dens: total then
// spin density (tau > 0 only); occ: alpha then beta occupations (nmo each).
void ufdiag(double* fock, const double* dens, const double* overlap, const sao_blocks& b, double* ca,
            double* cb, double* ea, double* eb, const double* occ, const i64* pair, double tau,
            const diag_settings& s, residual_max& r, i64& shift_status, std::ostream& out);

// Puts the individual shifts back into the energies (weighted by the spin occupations in a UHF run).
void eigshf(bool uhf, const sao_blocks& b, double* ea, double* eb, const double* shifts, const double* occ);
// Largest |new - old| over the orbitals whose new energy lies strictly inside (lower, upper).
double eigdiff(const double* old, const double* now, double lower, double upper, const sao_blocks& b);

} // namespace qx::scf
