#pragma once
// Polarizable-embedding sites: their reader, the induced dipoles of a field, and the Lennard-Jones term.
//
// The sites follow the $point_charges group line in the file that holds the group (inpfile), up to the
// next line starting with '$'. Two layouts:
//
// pe alone: one site per line, "x y z" (bohr), the nvalues fixed moments of the group's mxrank (charge;
// dipole x y z; quadrupole xx yy zz xy xz yz; octupole in the same component order), then the isotropic
// polarizability alpha; with gaussians (charges only, mxrank 0) the exponent of the site's smeared charge
// follows, as on a plain $point_charges site line. The sectioned layout has no place for exponents, so
// daltoninp with gaussians is refused, as are Gaussian sites above rank 0 (one exponent cannot smear a
// site's higher moments).
//
// daltoninp: sections, each starting with its header line; '#' lines are comments.
//   @COORDINATES
//     n [bohr|angstrom]                  site count, unit of the positions (bohr when not given)
//     label x y z                        n lines, the site number is the line's place
//   @MULTIPOLES
//     ORDER k                            rank k = 0..3, one block per rank given
//     m                                  number of lines that follow
//     i v1 ... v((k+1)(k+2)/2)           site number, the rank-k components in the order above
//   @POLARIZABILITIES
//     m
//     i alpha                            site number, isotropic polarizability
// Ranks above the highest one given are zero; a site without a polarizability line is not polarizable.
//
// Sites within rmin of a nucleus are too close; with iskip 1 their moments and polarizability are set to
// zero, with iskip 2 their charge is shared out equally over the other sites so that the total stays.
// Sites farther than rmax from every nucleus are too far and take no part at all (zero moments).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "pelib/pe_data.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// The $point_charges group of a file: its group line and the lines after it (left-justified, blank lines
// kept, '#' lines dropped) up to the line starting with '$'. ended: that line was met before the end of
// the file. The file is closed before anything is interpreted.
struct point_charges_group {
    bool found = false, ended = false;
    std::string line; // 1024 characters
    std::vector<std::string> body;
};
point_charges_group read_point_charges_group(const std::string& file);

// Reads the sites into the record and returns one record per site: x, y, z, the nvalues moments and, with
// gaussians, the exponent (the $point_charges site layout). With pe and daltoninp it also sets epol_setup.
// mxrank/nvalues: in the group's values (used by the pe layout), out the highest rank present. ierr != 0
// after a failure (its reason printed on out).
std::vector<std::vector<double>> read_pedata(pe_data::pe_record& pe, std::int64_t& mxrank,
                                             std::int64_t& nvalues, std::int64_t& ierr, const structure& mol,
                                             std::int64_t nindsets, std::ostream& out);

// The field at each evaluation point (3 per point) of the nuclei and of the fixed moments of all other
// sites (the sites' own moments excluded; Gaussian sites with their smeared charge).
std::vector<double> static_field(const pe_data::pe_record& pe, const structure& mol);

// The field of the nuclei alone at each evaluation point (3 per point).
std::vector<double> nuclear_field(const pe_data::pe_record& pe, const structure& mol);

// The polarisation energy -1/2 sum_p mu_p . F_p of the dipoles mu induced by the total field F (3 per
// evaluation point each): what the induced dipoles add to the energy of a pass.
double polarisation_energy(const std::vector<double>& mu, const std::vector<double>& field);

// The shift of the sites' interaction with the nuclei when each polarizable site's dipole is reduced by
// the dipole the static field induces (correct_pmoment): sum_p mu_p . F_nuc,p, zero below rank 1. The SCF
// subtracts it from the constant energy in the pe + daltoninp mode, so that the total holds the nuclei's
// interaction with the fixed moments as read.
double setup_polarisation_term(const pe_data::pe_record& pe, const structure& mol);

// Induced dipoles mu = alpha (F + sum_j T_ij mu_j) at the evaluation points for the field F (3 per point),
// by one direct solve; nomb: mu = alpha F. mmdamp: Thole's exponential damping of T (a = 2.1304).
std::vector<double> induced_dipoles(const pe_data::pe_record& pe, const std::vector<double>& field);

// out := moments with each polarizable site's dipole reduced by the dipole induced by the static field.
void correct_pmoment(std::int64_t nsites, std::int64_t nvalues, const std::vector<double>& moments,
                     std::vector<double>& out, const pe_data::pe_record& pe, const structure& mol);

// Lennard-Jones energy of the QM atoms with the sites. Neither site layout carries Lennard-Jones
// parameters (a sectioned file with any other section is refused by the reader), so for every input
// that can be read the term is zero; it is printed and added to energy. Stops with "unfinished pelj" when
// the switch is set or count exceeds 1, with "inconsistent nqm" when nqm differs from the atoms the
// sites were read against.
void pelj(double& energy, const pe_data::pe_record& pe, std::int64_t nqm, std::int64_t count, bool unfinished,
          std::ostream& out);

} // namespace qx
