#pragma once
// Overlap and Cartesian moment matrices (about the origin of the frame) over the contracted Gaussian
// functions of one basis, as packed lower triangles: element (p, q), q <= p, at p(p-1)/2 + q (from 1), one
// triangle per operator component, component after component.
//
//     auto m = qx::locint(c.view, {.novl = 1, .ndip = 3});   // m.ovl, m.dip (x, y, z)
//
// Families and their allowed counts, with the components in column order:
//   novl  0, 1          overlap
//   ndip  0, 3          x, y, z
//   nsec  0, 3, 6       xx, yy, zz (, xy, xz, yz)
//   nthrd 0, 3, 9, 10   3: x r^2, y r^2, z r^2; 9: xxx yyy zzz xxy xxz yyx yyz zzx zzy; 10: the nine, xyz
//   nfrth 0, 1, 6, 15   1: r^4; 6: xxxx yyyy zzzz xxyy xxzz yyzz; 15: the g monomials in our Cartesian order
// A family whose count is 0 is left empty. With spherical set, rows and columns follow the real spherical
// functions of the shells (s and p as they are, higher shells the 2l+1 functions of symlib/sphtrn.hpp),
// numbered shell after shell; otherwise the Cartesian functions of the view.
#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

struct locint_request {
    std::int64_t novl = 0, ndip = 0, nsec = 0, nthrd = 0, nfrth = 0;
    bool spherical = false;
};

struct locint_matrices {
    std::int64_t nbf = 0; // order of the matrices
    std::vector<double> ovl, dip, sec, thrd, frth;
};

// An illegal count stops the run ("illegal novl", ...); a shell above l = 9 with "dimension error in locint".
locint_matrices locint(const basis_view& basis, const locint_request& request);

// The overlap triangle over the Cartesian functions.
std::vector<double> locint_overlap(const basis_view& basis);

} // namespace qx
