#pragma once
// The polarizable-embedding record: the options that $point_charges sets, the sites the reader found
// (positions, fixed multipoles, isotropic polarizabilities) with their marks, and the induced dipoles and
// polarisation energy of the last response.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::pe_data {

struct pe_record {
    // options of $point_charges
    bool pe = false, daltoninp = false, gaussians = false, mmdamp = false, nomb = false;
    double rmin = 0.0, rmax = 1000.0;
    std::int64_t longprint = 0, iskip = 2;
    bool ccdens = true, keeprmat = false;
    std::string inpfile = "/ uninitialized inpfile /";

    // sites as read: nmul sites, positions (3 per site, bohr), fixed moments (nmul rows, nvalues columns,
    // site fastest) and isotropic polarizabilities
    bool active = false;     // the polarizable-embedding flag: a response is due every iteration
    bool pe_dalton = false;  // set by the reader when pe and daltoninp came together
    std::int64_t nmul = 0, npol = 0, mxrank = 0, nvalues = 1;
    std::int64_t nqm = 0; // atoms of the structure the sites were read against
    std::vector<double> xyz, moments, alpha;
    std::vector<double> exponents; // with gaussians: the exponent of each site's smeared charge
    std::vector<bool> polarizable, too_close, too_far;

    // With pe and daltoninp the nuclei meet the fixed moments less the dipoles induced by the static
    // field; epol_setup is what that moves the nuclear energy by, to be taken off the total again.
    double epol_setup = 0.0;

    // response
    std::vector<double> induced; // 3 per evaluation point (x, y, z), points in site order
    double epol = 0.0;
};

// The evaluation points of the response: polarizable sites that are neither too close nor too far, in
// site order (their count is npol).
std::vector<std::int64_t> evaluation_sites(const pe_record& r);

// One process: nothing to exchange.
void mpi_bcast_peinfo(pe_record& r);

} // namespace qx::pe_data
