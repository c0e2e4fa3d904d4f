#pragma once
// Electrostatic moments of the analysed density: Cartesian multipoles (no factorials, no trace removed)
// about one or more reference points, split into nuclear, electronic and embedding parts, optionally also
// in the normalised traceless (Buckingham) form; their tables and the $charge and $dipole groups.
//
// Components in the system's Cartesian order over the orders 0 .. n (multipole_integrals.hpp). Everything
// in atomic units: points in bohr, moments in e bohr^L.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "intlib/symoneint.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// What $moments and $prop ask for. Defaults: order 2 (3 with $prop), no traceless form, the origin.
struct moment_request {
    std::int64_t order = 2;
    bool buckingham = false;
    std::vector<std::array<double, 3>> points{{0.0, 0.0, 0.0}};
};

// Reads $prop and $moments of the control file. A "$moments" line holding "1st", "2nd", "3rd" or "0th" is
// ignored; without an order after the keyword the order is 3. "Buckingham" on the line asks for the
// traceless form; every following line up to the next group that does not begin with "#" and holds
// "point" adds one point (three numbers after the word). A negative order, an unreadable point or a
// coordinate that is not a finite number stops the run, naming the group, its file and the line.
moment_request read_moment_request(std::string_view control);

// The moment table of one point: ncomp x 5, column-major (1 nuclear, 2-4 electronic moments of the
// densities as positive electron numbers, 5 embedding sites), the totals nuclear - density 1 (+ sites).
struct moment_table {
    std::int64_t nord = 0, ncomp = 0;
    std::array<double, 3> point{};
    std::vector<double> table; // ncomp x 5
    std::vector<double> total; // ncomp
    bool sites = false;        // embedding sites present (their column enters the totals)
    double at(std::int64_t k, std::int64_t col) const { return table[std::size_t((col - 1) * ncomp + k - 1)]; }
};

// Point sites of an embedding: positions, and per site its plain Cartesian moments about itself up to
// order lmax (ncomp per site, site fastest), as the $point_charges reader keeps them.
using embedding_sites = multmom_set;

// The moments about P of the quantum nuclei of a nuclear-electronic run (the calculation over the nuclear
// basis), one elementary charge per particle, orders 0 .. nord-1: with density, from the nuclear density of
// its orbitals (those the run iterated); without (an analysis after the run, which keeps no nuclear
// orbitals), from a unit point charge at each atom that carries nuclear basis functions.
std::vector<double> quantum_nuclear_moments(const calculation& nuc, bool density, std::int64_t nord,
                                            const std::array<double, 3>& P);

// The moment table about P for orders 0 .. nord-1 (nord <= 10: beyond it "Error in mkdipo:
// mxmom>ndilmx"). Density sets 1 .. nsets fill columns 2 .. nsets+1. Quantum nuclei, when given, belong
// to the nuclear column (nuclear_density as for quantum_nuclear_moments).
moment_table mkdipo(const density_sets& dens, std::int64_t nord, const std::array<double, 3>& P,
                    const structure& mol, const basis_view& view, const embedding_sites& sites,
                    const calculation* quantum_nuclei = nullptr, bool nuclear_density = false);

// The traceless (Buckingham) form of a table: the five columns and the totals (as column 6), orders 0
// and 1 unchanged, order L >= 2 through the traceless coefficient blocks (whose set-up reports on log).
std::vector<double> buckingham_table(const moment_table& t, std::ostream& log);

// Magnitude of a dipole (n = 3), or one third of the trace and the anisotropy of a quadrupole
// (xx, yy, zz, xy, xz, yz).
void scprop(const double* values, double& out1, double& out2, std::int64_t n);

// The table printer: one block per order with its title, rows, and the derived scalars; with the
// result-group switch the charge ($charge) and the dipole ($dipole) are written into the control file.
// table has leading dimension mxcomp and five columns; total holds ncomp values.
void printmtp(const double* table, std::int64_t s, std::int64_t nord, std::int64_t mxcomp, bool sites,
              const double* total, std::string_view control, bool result_groups, std::string_view program,
              std::ostream& out);

// The moment analysis as the driver runs it: reads the request, prints (with print set) the header and the
// tables of every point, and returns the first 20 totals of the last point in result (slots beyond the
// component count keep their values). With polarizable embedding the warning box is printed and the
// sites are dropped (their count set to 0) for the rest of the analysis. quantum_nuclei, nuclear_density:
// as for mkdipo.
void mkmom0(bool print, const density_sets& dens, std::int64_t spin_count, std::array<double, 20>& result,
            const structure& mol, const basis_view& view, embedding_sites& sites, bool polarizable,
            std::string_view control, bool master, std::string_view program, std::ostream& out,
            const calculation* quantum_nuclei = nullptr, bool nuclear_density = false);

} // namespace qx
