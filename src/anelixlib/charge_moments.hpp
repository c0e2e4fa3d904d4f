#pragma once
// Cartesian moments of a set of point charges and the printed comparison with the moments of the total
// density, as every charge analysis ends.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

namespace qx {

// Raises the counter by one and stores (i, j, k) at that position (from 1) of the three arrays.
void ijkput(std::span<int> ix, std::span<int> iy, std::span<int> iz, int i, int j, int k,
            std::int64_t& counter);

// All exponent triples of total degree n in the Cartesian order of the system (n = 2: xx, yy, zz, xy, xz,
// yz), written to entries 1 .. (n+1)(n+2)/2 of the three arrays of dimension dim; shorter arrays stop the
// run.
void koma(int n, std::span<int> ix, std::span<int> iy, std::span<int> iz, std::int64_t dim);

// The exponent triples of the 35 moments up to the fourth order (charge, dipole, second, third, fourth
// moment; within an order the monomial order of koma).
const std::array<std::array<int, 3>, 35>& charge_moment_exponents();

// Adds the 35 moments about (x0, y0, z0) of the charges q at xyz (3 per charge) to m.
void nucmom(double x0, double y0, double z0, std::span<const double> xyz, std::span<const double> q,
            std::array<double, 35>& m);

// One moment x^a y^b z^c of the charges about (x0, y0, z0).
double momnuc(int a, int b, int c, double x0, double y0, double z0, std::span<const double> xyz,
              std::span<const double> q);

// Prints the charge and the lowest order (1 .. lmax) whose density moments do not vanish, density next to
// charges. npc >= 1 notes that the density's moments exclude the embedding point charges.
void fitmom(std::span<const double> density, std::span<const double> charges, std::string_view title,
            int lmax, std::int64_t npc, std::ostream& out);

// The moments to the second order of atomic charges about the origin, compared under "population analysis".
void mulmom(std::span<const double> q, std::span<const double> xyz, std::span<const double> density,
            std::int64_t npc, std::ostream& out);

} // namespace qx
