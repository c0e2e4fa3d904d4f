#pragma once
// Spatial ordering of the molecular grid: points sorted by nearest atom, within an atom by distance, and
// for atoms with many points first by one of seven subregions around the atom, so that consecutive
// batches of points are compact in space.
#include <cstdint>
#include <iosfwd>

namespace qx {

// Sorts the n points (xyz 3 x n, w n) and rewrites nptatm as the points per nearest atom. keys (n) and
// safe (nat) are work arrays; thresdist is the saturation of the squared distance in the key. The debug
// lines go to out.
void ordgrd(std::int64_t n, std::int64_t maxpts, double* xyz, double* w, double* keys, const double* coords,
            std::int64_t nat, double thresdist, double* safe, std::int64_t debug, std::int64_t* nptatm,
            std::ostream& out);

// key(i) = index of the nearest of ncent centres + min(d^2, L) * 0.5 / L.
void getdst(std::int64_t n, std::int64_t ncent, const double* xyz, const double* centres, double* keys,
            double thresdist, const double* safe);

// Heap sort of keys into ascending order, the coordinates and weight of each point moving with its key.
void hpsort(std::int64_t n, double* keys, double* xyz, double* w);

} // namespace qx
