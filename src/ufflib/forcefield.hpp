#pragma once
// What the ffgeom driver asks of the force field: charges, term parameters, the energy with its
// gradient and Hessian, the rigid-motion projection, the relaxation step and the symmetrisation and
// conditioning of the final Hessian. Packed matrices are lower triangles of order ncart = 3 natoms,
// element (p, q), q <= p, at p(p-1)/2 + q (from 1).
#include "ufflib/atom_types.hpp"
#include "ufflib/symmetry_atoms.hpp"
#include "ufflib/topology.hpp"
#include "ufflib/uff_input.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::uff {

// The term switches of $uff and the three switches no input sets.
struct ff_switches {
    term_switches terms;
    bool harmonic = true;   // harmonic bond stretch
    bool mean_rule = false; // van der Waals combination by the arithmetic mean
    bool lj = true;         // Lennard-Jones 12-6 van der Waals form
};

// Equilibrated partial charges of total charge qtot (q holds the start values on entry).
void qeq(const std::vector<double>& xyz, const topology& top, const std::vector<std::string>& labels,
         const atom_types& types, std::vector<double>& q, double qtot, std::ostream& out);

// Current internal coordinates of every term at xyz.
void getval(topology& top, const std::vector<double>& xyz);
// Parameters of every term.
void geteprm(topology& top, const atom_types& types, const ff_switches& sw);

// Energy (hartree); deges (3 natoms) and, with hessian, d2eges (packed) are added to. A debug level of
// 1 or more prints the term energies on out (when given), above 1 every term.
double cpegh(const std::vector<double>& xyz, topology& top, const atom_types& types,
             const std::vector<double>& q, const ff_switches& sw, bool hessian, std::vector<double>& deges,
             std::vector<double>& d2eges, std::int64_t debug, std::ostream* out = nullptr);
// The three rigid translations and three rotations of the first nfree atoms as six orthonormal columns
// of length 3 nfree.
void rigid_directions(const std::vector<double>& xyz, std::int64_t nfree, std::vector<double>& bmat);
// Projects the m columns of b (leading dimension ldb) out of the packed matrix p of order n.
void dsyprj(std::int64_t n, std::int64_t m, const double* b, std::int64_t ldb, double* p);

// What the relaxation step keeps between cycles.
struct relax_state {
    std::vector<double> xyzold, degesold, fmat, disp;
    std::vector<double> emat, qold, gold; // GDIIS histories, ncart x 5
    bool update = false;                  // set after a quasi-Newton step
};
struct relax_settings {
    std::int64_t cycle = 1, mxls = 25, nfree3 = 0;
    bool line_search = false, quasi_newton = false, converging = false;
    double ahls = 0.0, dhls = 0.1, dqmax = 0.3;
    std::string fapprox = "fapprox";
};
// How a relaxation step ended.
enum class relax_end {
    step,        // an ordinary step, which did not raise the energy
    no_descent,  // no step tried lowered the energy; the structure stays
    saddle_step, // the structure met the convergence criteria where the Hessian has a direction of negative
                 // curvature; the step went down along it
    saddle_kept, // as saddle_step, but no point lower than the structure lies along that direction (the
                 // point group removes it): the structure stays
};
// One geometry step of the coordinates from the gradient, with proj the (projected) Hessian; its report
// goes to out. With converging set (the structure meets the convergence criteria), the curvature of the
// Hessian decides whether it is a minimum.
relax_end uffrelax(std::vector<double>& xyz, const std::vector<double>& deges, std::vector<double>& proj,
                   relax_state& state, const relax_settings& set, const symmetry_atoms& sym,
                   const std::string& pointgroup, topology& top, const atom_types& types,
                   const std::vector<double>& q, const ff_switches& sw, std::ostream& out);

// The totally symmetric part of the Cartesian vector field v (3 natoms) under the group; components below
// 1e-14 in magnitude become 0.
void grdsym(std::vector<double>& v, const symmetry_atoms& sym, std::int64_t natoms);

// Post-processing of the final structure; the reports go to out.
// Coordinates onto exact images of the point group within thr (atoms of nuclear charge charge, second an
// optional per-atom value carried with it). Mode 1 reports missing symmetry partners, mode 2 adds them
// and says how many, higher modes add them silently, modes below 1 only move the atoms. Returns 0, or 1
// (overlapping images, partners missing, an inconsistent count) or 2 (too many atoms) after its message.
// mxatoms is the room the caller's record has (at least a complete structure is always given room).
std::int64_t crtsym(std::vector<double>& xyz, std::vector<double>& charge, const symmetry_atoms& sym,
                    double thr, std::int64_t mode, std::ostream& out, std::vector<double>* second = nullptr,
                    std::int64_t mxatoms = 0);
// Numerical Hessian (packed) by central differences of the analytic gradient, with the report of the
// elements of deges and d2eges that deviate from the differences.
void numhess(const std::vector<double>& xyz, const std::vector<double>& deges,
             const std::vector<double>& d2eges, topology& top, const atom_types& types,
             const std::vector<double>& q, const ff_switches& sw, std::vector<double>& d2enum,
             std::ostream& out);
// The Hessian made symmetric under the group's operations.
void symhess(std::vector<double>& d2eges, const symmetry_atoms& sym, std::int64_t natoms);
// Diagonalises and prints the packed matrix under title; eig (n) and eigvec (n x n) out.
void eighess(const std::string& title, std::int64_t n, const std::vector<double>& h, std::vector<double>& eig,
             std::vector<double>& eigvec, double thr, std::ostream& out);
// Rebuilds the packed matrix from the eigenpairs with eigenvalues modified by alpha, beta, gamma (eig too).
void modeig(double alpha, double beta, double gamma, std::vector<double>& eig,
            const std::vector<double>& eigvec, std::vector<double>& h, std::int64_t n, std::ostream& out);

} // namespace qx::uff
