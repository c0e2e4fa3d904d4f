#pragma once
// The COSMO quantities that more than one road reads or writes: the SCF's $cosmo and $cosmo_atoms
// readers, the DCOSMO-RS parameter file, the radii file of the installation, and solvprep's dialogue,
// its take-over of an old group and its writers. Each is declared here once, so that what one road
// refuses the others refuse too, and what a writer puts into a group reads back as the value.
//
// The groups that solvprep writes, and the $cosmo block of the .cosmo file, are read list-directed,
// whatever the width of the field: a quantity keeps its own layout (descriptor) for every value that
// layout gives back and is written in its wider form otherwise. A record's defaults come from here.
// cosmo_quantities lists them all for the test that walks the declarations.
#include "utilib/quantity.hpp"

#include <cstdint>

namespace qx::cosmo {

// A permittivity: 1 is the vacuum, and nothing below it screens with the right sign ((eps - 1)/(eps + x)
// turns negative or divides by zero). The conductor is given as "infinity" or by its mark -1, which each
// reader takes before the check.
inline const quantity epsilon{.name = "epsilon",
                              .domain = number_domain::finite().narrowed_to_at_least(1.0),
                              .descriptor = "f9.3",
                              .wider = "es23.15e3"};
inline constexpr double conductor_epsilon = -1.0;
// Whether a record's permittivity is the conductor's mark (the readers store no other value below 1).
inline constexpr bool is_conductor(double epsilon) {
    return epsilon < 0.0;
}

// The number of points of the basis grid on every atom sphere: a size the icosahedron's subdivision can
// have (admissible_grid_size). What it costs is weighed where it is read: the cavity holds, per point,
// one basis-point number for every atom and a few unit vectors (grid_point_bytes), and the A-matrix
// set-up time grows with the square of the points per atom (water: 51842 points 35 s, 163842 six
// minutes), while the dielectric energy moves by less than 1e-5 Eh from 7682 points on. The .cosmo
// file, which other programs read, carries it in six digits: the sizes up to 829442 fit, the next one,
// 1105922, would be written as asterisks. solvprep's group gives it in five digits where they hold it.
inline const quantity nppa{
    .name = "nppa", .domain = number_domain::count(12), .descriptor = "i5", .wider = "i6", .fallback = 1082};
inline double grid_point_bytes(std::int64_t natoms) {
    return 8.0 * double(natoms) + 9.0 * 8.0;
}
// True for n = 10*3^k*4^l + 2 with whole k, l from 0 to 11 (the subdivision divides at most eleven times
// by each factor).
inline bool admissible_grid_size(std::int64_t n) {
    if (n < 12 || (n - 2) % 10 != 0) return false;
    std::int64_t m = (n - 2) / 10;
    for (int it = 0; it < 11 && m % 3 == 0; ++it)
        m /= 3;
    for (int it = 0; it < 11 && m % 4 == 0; ++it)
        m /= 4;
    return m == 1;
}

// The seeds of the segments per atom sphere (nspa, nsph): the result files (.cosmo and ccf) carry them
// in five digits, which other programs read.
inline const quantity nspa{
    .name = "nspa", .domain = number_domain::count(12), .descriptor = "i5", .fallback = 92};
inline const quantity nsph{
    .name = "nsph", .domain = number_domain::count(12), .descriptor = "i5", .fallback = 32};

// The near-field distance, in units of the mean segment distance. Beyond a few hundred every segment pair
// is near already. Its square times the squared mean radius is the cutoff disex2, which the .cosmo and
// transfer files carry in G12.6, whose exponent keeps its letter, as the other readers of the .cosmo file
// need, only below 1e99: disex stays at most 1e40, which keeps disex2 below that for every radius and
// solvent radius there are (row cosmo_disex_huge).
inline const quantity disex{.name = "disex",
                            .domain = number_domain::non_negative().at_most(1.0e40),
                            .descriptor = "g12.6",
                            .fallback = 10.0};

// The solvent radius (Angstrom), added to every atom's cavity radius. A negative one is refused by the
// outer cavity's check with its own words.
inline const quantity rsolv{.name = "rsolv",
                            .domain = number_domain::finite().at_most(9999.9999),
                            .descriptor = "f5.2",
                            .wider = "es23.15e3"};
// The result block gives it in seven columns where they hold it.
inline const quantity rsolv_printed{
    .name = "rsolv", .domain = rsolv.domain, .descriptor = "f7.4", .wider = "f10.4"};

// The factor of the outer cavity for the outlying-charge correction. What it may be depends on rsolv:
// the outer layer lies routf*rsolv out, at most outer_layer_most bohr (init_cosmo_data.cpp,
// check_outer_layer; row cosmo_routf_huge).
inline const quantity routf{.name = "routf",
                            .domain = number_domain::finite(),
                            .descriptor = "f5.2",
                            .wider = "es23.15e3",
                            .fallback = 0.85};
inline const quantity routf_printed{
    .name = "routf", .domain = routf.domain, .descriptor = "f7.4", .wider = "es12.4e3"};
inline constexpr double outer_layer_most = 1.0e307;

// The phase of the atoms' displacements ampran*cos((phsran + 5a + k)^1.1): below -6 the power has a
// negative base and leaves the atoms at NaN (the SCF's reader also weighs the top against the atoms).
inline const quantity phsran{.name = "phsran",
                             .domain = number_domain::finite().narrowed_to_at_least(-6.0),
                             .descriptor = "g9.2",
                             .fallback = 0.0};

// A capacity of segments: 1 or more sizes the segment arrays, 0 and below leave the sizes to the cavity.
// A count a 64-bit integer holds (solvprep reads it as a real and truncates it).
inline const quantity allocate_nps{.name = "allocate_nps",
                                   .domain =
                                       number_domain::integer().narrowed_to_at_least(-9.2e18).at_most(9.2e18),
                                   .descriptor = "i5",
                                   .wider = "i21"};

// The sigma potential of DCOSMO-RS, (kcal/mol)/A^2, scaled by polscal: the term sums it over the segments
// times their areas and puts its slope into the Fock matrix through the potential integrals, so its
// spline, in value and slope, stays within 1e300, which leaves those products finite (rows
// dcosmo_rs_mu_huge and dcosmo_rs_polscal_huge).
inline constexpr double sigma_potential_most = 1.0e300;
inline constexpr const char* sigma_potential_most_text = "1e300 in value or slope";

// A refractive index: 1 for the vacuum, more for any medium. Its square makes the optical factor
// (n^2 - 1)/(n^2 + 0.5), so it stays below the square root of the largest double (row
// cosmo_refind_huge).
inline const quantity refind{.name = "refind",
                             .domain = number_domain::finite().narrowed_to_at_least(1.0).at_most(1.0e154),
                             .descriptor = "f9.4",
                             .wider = "es23.15e3"};

// The atoms' displacement that breaks ties in the cavity construction is meant to be tiny; one of a bohr
// or more would move the atoms themselves (and far beyond that their coordinates overflow).
inline const quantity ampran{.name = "ampran",
                             .domain = number_domain::finite().narrowed_to_at_least(-1.0).at_most(1.0),
                             .descriptor = "g9.2",
                             .fallback = 1.0e-5};

// A cavity radius (Angstrom) of $cosmo_atoms and of the radii file: no atom sphere is empty or turned
// inside out. The group is written with the radius in eight columns and four decimals, the layout every
// reader of it takes, so that field bounds the radius: 4e-320 would come back as 0.0000 (no radius) and
// 1000 as asterisks that no reader takes.
inline const quantity cavity_radius{
    .name = "radius", .domain = number_domain::positive(), .descriptor = "f8.4"};

inline const quantity* const cosmo_quantities[] = {
    &epsilon, &nppa,          &nspa,   &nsph,         &disex,  &rsolv,  &rsolv_printed,
    &routf,   &routf_printed, &phsran, &allocate_nps, &refind, &ampran, &cavity_radius};

} // namespace qx::cosmo
