#pragma once
// The standard COSMO cavity: sphere segments on every atom, seam segments filling the crevices between
// intersecting spheres, the outer cavity, area and volume.
#include "cosmolib/cosmo_quantities.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::cosmo {

// What consts reads. Arrays column-major: xyz (3, natoms), grids (3, n), symop (3, 3, nsymop),
// symnuc (natoms, nsymop) of image atoms counted from 1.
struct consts_input {
    bool stati = false;
    std::vector<double> xyz;
    std::vector<std::int64_t> ish;
    std::vector<double> srad;
    std::vector<double> sgrid, sgridh, bgrid;
    std::int64_t natoms = 0, idim = 0, nspa = cosmo::nspa.default_count(), nsph = cosmo::nsph.default_count(),
                 nppa = cosmo::nppa.default_count();
    double disex = cosmo::disex.default_value(), rsolv = 0.0, routf = cosmo::routf.default_value(),
           phsran = cosmo::phsran.default_value(), ampran = cosmo::ampran.default_value();
    std::int64_t cavity = 1;
    std::vector<double> symop;
    std::vector<std::int64_t> symnuc;
    std::int64_t nsymop = 1;
};

// What consts returns. Segment columns: 1..npspher sphere segments, then the seam segments up to nps,
// then nps+1..nps+npspher the outer copies of the sphere segments (normal mode).
struct consts_result {
    std::vector<double> cosurf;          // (3, idim) bohr
    std::vector<std::int64_t> iatsp;     // owning atom
    std::vector<std::int64_t> nar;       // basis points of sphere segments
    std::vector<double> ar;              // areas, bohr^2
    std::vector<std::int64_t> nsetf;     // first position in nset, from 1
    std::vector<std::int64_t> nset;      // basis-point numbers, from 1
    std::vector<double> bgridat;         // the last atom's turned basis grid
    std::vector<double> rotmat;          // (3, 3, natoms); row m holds frame axis m
    std::vector<double> normals;         // (3, nps) unit normals of the seam segments
    std::vector<double> xyz;             // perturbed coordinates
    std::vector<double> sude;            // (4, nsude) seam terms
    std::vector<std::int64_t> isude;     // (4, nsude) seam records
    std::int64_t nps = 0, npspher = 0, nsude = 0;
    double area = 0.0, volume = 0.0, disex2 = 0.0;
    std::int64_t ierr = 0;
    std::string errmsg;
};

consts_result consts(const consts_input& in);

// Reference atom and operation of each atom (counted from 1): the operation iop(a) maps atom iref(a) onto a.
void cosmo_getsym(std::int64_t natoms, std::int64_t nsymop, const std::vector<std::int64_t>& symnuc,
                  std::vector<std::int64_t>& iref, std::vector<std::int64_t>& iop);

// Seam-area terms of two intersecting spheres of COSMO radii r1, r2 at distance d and their derivatives
// with respect to d. A pair with no real crossing (o1 or o2 zero) gives zeros.
struct ansude_result {
    double s1 = 0.0, s2 = 0.0, f1 = 0.0, f2 = 0.0, ds1 = 0.0, ds2 = 0.0;
};
ansude_result ansude(double r1, double r2, double d, double rsolv);

} // namespace qx::cosmo
