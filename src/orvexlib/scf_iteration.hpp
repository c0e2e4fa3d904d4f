#pragma once
// The phases of an SCF pass over one kind of particle, shared by the electronic SCF and the one with
// quantum nuclei (which runs them for the electrons and for the nuclei): the density sets, the orbital
// update from the Fock sets, the Cholesky orthonormalisation, the change of the orbital energies, and at
// the end the symmetry repair and the warning about occupied orbitals of positive energy. A kind is
// configured once (its blocking, one- and two-spin sets, occupation columns, ROHF coupling) and the
// phases read that configuration, never the kind of run.
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace qx::scf {

struct particle_kind {
    calculation* c = nullptr;
    sao_blocks b;
    bool twospin = false;
    i64 nsets = 1; // density and Fock sets
    i64 ncol = 1;  // occupation columns
    i64 nshls = 1; // shell types of a restricted set (ROHF above 1)
    i64 firstorder = 0;
    double spintau = 0.0;                  // the spin constraint of the two-spin update
    std::vector<double> h, s;              // one partner's blocks
    std::vector<double> dens, ddens, fock; // sets of ntri
    // the two-particle part of the kind's own build and its coupling to another kind (sets of ntri)
    std::vector<double> twop, mix;
    std::vector<double> eold_a, eold_b;
    std::vector<i64> nocc_a, nocc_b, pair, shell_code;
    // ROHF coupling of the restricted update
    std::vector<i64> nopsym;
    std::vector<double> c1, c2;
    diis_history hist;
    std::vector<double> su, ssv; // overlap eigen-decomposition of the sFDs error vector
    diffden_settings* dd = nullptr;

    // The kind from its calculation record, packed SAO overlap and one-particle Hamiltonian; ncol
    // occupation columns, nshls shell types, m DIIS vectors.
    void init(calculation& rec, bool spin, const std::vector<double>& smat, const std::vector<double>& hmat,
              i64 columns, i64 shells, i64 m);
    i64 ntri() const { return b.ntri(); }
    std::vector<double>& ca() { return c->alpha.coef; }
    std::vector<double>& ea() { return c->alpha.energy; }
    std::vector<double>& cb() { return c->beta.coef; }
    std::vector<double>& eb() { return c->beta.energy; }
    std::vector<double>& occ() { return c->occ.table; }

    // The density sets of the current orbitals.
    void densities();
    // The first density set of the final orbitals: the total density.
    std::vector<double> total_density();
    // One partner's blocks of the unit-mass kinetic-energy matrix.
    std::vector<double> kinetic() const { return one_partner(one_electron(*c, "kinetic"), b); }
    // The orbital update from the Fock sets; the residual of the update in rm.
    void update_orbitals(const diag_settings& d, residual_max& rm, i64& shift_status, std::ostream& out);
    // The largest change of the orbital energies in the update (both spins).
    double orbital_energy_change();
    // The orbitals made orthonormal against the overlap (both spins), without a line.
    void orthonormalise(const mpiparam& mp);
    // The converged orbitals of degenerate representations made symmetric again.
    void repair_symmetry(std::ostream& out);
    void warn_positive_energies();
    // The orbitals as the iteration shows them: one block, or alpha and beta under their headings.
    void print_orbitals(std::ostream& out, bool full,
                        const char* alpha_head = "alpha: ", const char* beta_head = "beta:  ");
};

// The pass counters both iterations test: the pass n, the passes of an earlier run and the iteration
// limit.
struct pass_counter {
    i64 n = 0, nrest = 0, limit = 0;
    bool first_of_run() const { return n == nrest + 1; }
    // the convergence test runs from the third pass of the run on, and in the pass at the limit
    bool test_due() const { return n >= nrest + 3 || n == limit; }
    // the first pass of a start without start vectors damps the two-particle part by 1/(1 + d)
    double two_particle_scale(i64 startkind, double d) const {
        return n == 1 && startkind == 1 ? 1.0 / (1.0 + d) : 1.0;
    }
};
// The line announcing that damping of a start without start vectors.
std::string first_pass_damping_line(double dampstart);
// The first m elements of the Fock sets as one record of the file "cofock" (the last pass's stays).
void write_cofock(const std::vector<double>& fock, i64 m);

// The pass's Cholesky orthonormalisation of every kind (every fifth pass) and its one line.
void orthonormalise_all(const std::vector<particle_kind*>& kinds, const mpiparam& mp, std::ostream& out);
// The line of the largest change of the orbital energies of a kind, in eV.
std::string orbital_energy_change_line(particle_kind& k);

} // namespace qx::scf
