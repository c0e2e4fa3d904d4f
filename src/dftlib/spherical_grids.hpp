#pragma once
// The spherical parts of the atomic grids: the nine octahedral (Lebedev) grids of 26 to 1202 points,
// turned so that a threefold axis lies on z when the molecule's main axis is threefold or sixfold or its
// group is a D3 group, and the Gauss-Lobatto product grid in cos(theta) times equally spaced azimuths.
// Every grid is 4 x points: x, y, z of a unit vector and a weight; the weights add up to 4 pi.
#include "dftlib/lebedev_tables.hpp"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

namespace qx {

struct spherical_grids {
    std::array<std::vector<double>, 9> leb; // 26, 50, 110, 194, 302, 434, 590, 974, 1202 points
    std::vector<double> lobatto;            // 4 x capacity
    std::int64_t nlobatto = 0;              // points of the Lobatto grid
    const double* grid26() const { return leb[0].data(); }
};

// Builds the nine Lebedev grids for the molecule's point-group symbol (4 characters, compared
// blank-padded) and, when ntheta is not 0, the Lobatto grid into g.lobatto (sized to capacity points
// here when it is smaller). Prints the rotation line when the grids are turned.
void gitter(spherical_grids& g, std::int64_t capacity, std::int64_t ntheta, std::int64_t nphi,
            std::string_view symbol, std::ostream& out);

// The two rotation switches of a point-group symbol: threefold or sixfold main axis, and D3 group.
void rotation_switches(std::string_view symbol, bool& mainaxis, bool& d3);

// One Lebedev grid from its generator table into grid (4 x points), with the operations of the
// octahedral group (9 x noperations), orbit threshold and the weights times scale.
void cush(const double* operations, std::int64_t noperations, double threshold, std::int64_t maxorbit,
          std::span<const lebedev::lebedev_class> table, double* grid, double scale, bool mainaxis, bool d3,
          std::ostream& out);

// The Lobatto product grid of ntheta Gauss-Lobatto nodes in cos(theta) and at most nphi azimuths per
// ring into grid (4 x capacity); capacity 1 or less only counts, and a count beyond the largest integer
// comes back as the largest integer. ntheta below 2 or nphi below 1 stop.
void lbtgrd(double* grid, std::int64_t capacity, std::int64_t ntheta, std::int64_t nphi,
            std::int64_t& npoints);

// The n-point Gauss-Lobatto rule on (-1, 1): nodes 1 .. n/2 of the upper half from +1 downward, node
// n/2 + 1 = 0 for odd n; reciprocals(k) = 1/k. n not below nmax stops.
void lobgrd(std::int64_t n, std::int64_t nmax, double* nodes, double* weights, double* reciprocals);

// P_n(x) by the three-term recurrence (x for n of 1 or less).
void legend(std::int64_t n, double x, double& p, const double* reciprocals);
// P_(n-1)(x) - x P_n(x) = (1 - x^2) P_n'(x) / n (1 - x^2 for n of 1 or less).
double pd(std::int64_t n, double x, const double* reciprocals);

} // namespace qx
