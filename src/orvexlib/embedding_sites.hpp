#pragma once
// Embedding sites around a molecule: point charges, point multipoles up to octupoles and Gaussian-smeared
// charges, read from $point_charges, checked for duplicates, completed by the point group, and their
// electrostatic energy with the nuclei. The site set is the record the one-electron Hamiltonian adds the
// sites' potential from.
//
// $point_charges options (behind the group name, words split at blanks and '='): thr r, skipcharge r,
// mxrank 0..3, nocheck, gaussians, selfenergy, pe, daltoninp, mmdamp, nomb, rmin r, rmax r, longprint i,
// iskip 1|2, list, ccdens, keeprmat. Site lines: x y z, the nvalues moments (charge; dipole x y z;
// quadrupole xx yy zz xy xz yz; octupole xxx yyy zzz xxy xxz yyx yyz zzx zzy xyz), and with gaussians one
// exponent; '#' lines are comments, the first line starting with '$' ends the sites.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "pdummylib/mpiparam.hpp"
#include "pelib/pe_data.hpp"
#include "utilib/quantity.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// The numbers of a $point_charges site line. A site 1e50 bohr away still leaves water's energy as it was;
// from 1e100 bohr on its one-electron integrals are no numbers and the run stops late in the
// diagonalisation ("too many iterations in tqli"). A charge of 1e3 e moves water's energy to -400
// hartree; at 1e10 the energies no longer fit their printed fields (asterisks), and at 1e300 the
// interaction with the nuclei is infinite. The moments and exponents after the charge: finite.
inline const quantity site_position{"position", number_domain::finite().narrowed_to_at_least(-1.0e50).at_most(1.0e50)};
inline const quantity site_charge{"charge", number_domain::finite().narrowed_to_at_least(-1.0e6).at_most(1.0e6)};
inline const quantity site_value{"value", number_domain::finite()};

struct point_group;

namespace type_multmom {

// One set of sites. moments holds nsites rows and nvalues columns, exponents nsites rows and mxrank + 1
// columns, both with the site index fastest; xyz three values per site.
struct multmom {
    std::int64_t nsites = 0, mxrank = 0, nvalues = 1;
    std::vector<double> xyz, moments;
    bool gaussian = false;
    std::vector<double> exponents;

    double& moment(std::int64_t i, std::int64_t c) {
        return moments[static_cast<std::size_t>((c - 1) * nsites + i - 1)];
    }
    double moment(std::int64_t i, std::int64_t c) const {
        return moments[static_cast<std::size_t>((c - 1) * nsites + i - 1)];
    }
    double& exponent(std::int64_t i, std::int64_t r) {
        return exponents[static_cast<std::size_t>((r - 1) * nsites + i - 1)];
    }
    double exponent(std::int64_t i, std::int64_t r) const {
        return exponents[static_cast<std::size_t>((r - 1) * nsites + i - 1)];
    }
};

// Arrays sized for nsites (zeros); refused when the set is already allocated.
void allocate_multmom(multmom& s, std::int64_t nsites, std::int64_t mxrank, std::int64_t nvalues,
                      bool gaussian);
void deallocate_multmom(multmom& s);
// One process holds every site: nothing to exchange.
void mpi_bcast_multmom(multmom& s, const type_mpiparam::mpiparam& p, bool header_only = false);

} // namespace type_multmom

// The number of Cartesian components of ranks 0 to mxrank.
std::int64_t multipole_values(std::int64_t mxrank);

// Induced dipoles of record k of a direct-access file (3 npol values: x of all polarizable sites, then y,
// then z) spread over the nmul sites of the embedding record into sets[k-1].
void readindmoms(std::vector<type_multmom::multmom>& sets, const pe_data::pe_record& pe, std::int64_t k,
                 std::int64_t unit);

// Drops a site that coincides (box test with thr) with an earlier one and, under point-group symmetry
// (nop > 1, checks on), adds the images of each point charge under the operations (ops: 9 values per
// operation, column-major, identity first). records: one per site (x, y, z, nvalues moments, exponents);
// the set receives the final sites with every row meaningful. Returns the number of images added.
struct site_record_layout {
    std::int64_t mxrank = 0, nvalues = 1;
    bool gaussian = false, daltoninp = false, nocheck = false;
};
std::int64_t ptchrd(const std::vector<std::vector<double>>& records, const site_record_layout& lay,
                    const std::vector<double>& ops, std::int64_t nop, double thr, type_multmom::multmom& set,
                    std::ostream& out);

// $point_charges into set (the empty set without the group, or when pe was already set on entry).
// listing < 0 never lists the sites, 0 only with "list", > 0 always. nindsets >= 2 reads induced moments
// from indfile into indsets.
struct readpointcharges_args {
    std::string control;
    std::string indfile;
    std::vector<double> ops; // 9 per operation
    std::int64_t nop = 1;
    const structure* mol = nullptr;
    std::int64_t listing = 0;
    std::int64_t nindsets = 0;
    type_mpiparam::mpiparam process;
};
void readpointcharges(type_multmom::multmom& set, std::vector<type_multmom::multmom>& indsets,
                      pe_data::pe_record& pe, bool& selfenergy, const readpointcharges_args& a,
                      std::ostream& out);

// Electrostatic energy of the sites with the nuclei (nuclei with |Z| <= 1e-10 left out), plus the sites'
// mutual energy with selfenergy. Point sites to octupoles, Gaussian sites to quadrupoles; screen is the
// screening exponent of the Gaussian path (nuclei whose prefactor is below exp(-screen) are dropped).
double rap_em(const type_multmom::multmom& set, const std::vector<double>& moments, const structure& mol,
              bool selfenergy, double screen, std::ostream& out);

// The set-up entry of a run: reads $point_charges into set, refuses Gaussian sites under symmetry, and on
// the master adds the sites' energy with the nuclei to enuc (printed with print).
struct rdmtpembed_args {
    std::string control;
    const structure* mol = nullptr;
    const point_group* group = nullptr;
    std::int64_t printlevel = 1;
    double screen = 0.0;
    bool energy = true, print = true;
    type_mpiparam::mpiparam process;
};
void rdmtpembed(const rdmtpembed_args& a, double& enuc, type_multmom::multmom& set, pe_data::pe_record& pe,
                std::ostream& out);

} // namespace qx
