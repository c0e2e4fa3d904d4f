#pragma once
// The COSMO quantities that more than one road reads or writes: the SCF's $cosmo and $cosmo_atoms
// readers, the DCOSMO-RS parameter file, the radii file of the installation, and solvprep's dialogue,
// its take-over of an old group and its writers. Each is declared here once, so that what one road
// refuses the others refuse too, and what a writer puts into a group reads back as the value.
//
// The groups that solvprep writes are read by the SCF list-directed, whatever the width of the field:
// solvprep keeps its own layout for every value that layout holds and writes the others in the wide
// field declared here (solvprep/cosmo_settings.cpp, written_in).
#include "utilib/quantity.hpp"

#include <cstdint>

namespace qx::cosmo {

// A permittivity: 1 is the vacuum, and nothing below it screens with the right sign ((eps - 1)/(eps + x)
// turns negative or divides by zero). The conductor is given as "infinity" or by its mark -1, which each
// reader takes before the check.
inline const quantity epsilon{"epsilon", number_domain::finite().narrowed_to_at_least(1.0), "es23.15e3"};
inline constexpr double conductor_epsilon = -1.0;

// The number of points of the basis grid on every atom sphere: a size the icosahedron's subdivision can
// have (admissible_grid_size). What it costs is weighed where it is read: the cavity holds, per point,
// one basis-point number for every atom and a few unit vectors (grid_point_bytes), and the A-matrix
// set-up time grows with the square of the points per atom (water: 51842 points 35 s, 163842 six
// minutes), while the dielectric energy moves by less than 1e-5 Eh from 7682 points on. The .cosmo
// file, which other programs read, carries it in six digits: the sizes up to 829442 fit, the next one,
// 1105922, would be written as asterisks.
inline const quantity nppa{"nppa", number_domain::count(12), "i6"};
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
inline const quantity nspa{"nspa", number_domain::count(12), "i5"};
inline const quantity nsph{"nsph", number_domain::count(12), "i5"};

// The near-field distance, in units of the mean segment distance. Beyond a few hundred every segment pair
// is near already. Its square times the squared mean radius is the cutoff disex2, which the .cosmo and
// transfer files carry in G12.6: disex 1e308 wrote disex2=Infinity there, and from about 1e49 disex2
// (and from 1e99 disex itself) is written without an exponent letter, which the other readers of the
// .cosmo file do not take. 1e40 keeps disex2 below 1e99 for every radius and solvent radius there are.
inline const quantity disex{"disex", number_domain::non_negative().at_most(1.0e40), "g12.6"};

// The solvent radius (Angstrom), added to every atom's cavity radius. A negative one is refused by the
// outer cavity's check with its own words.
inline const quantity rsolv{"rsolv", number_domain::finite().at_most(9999.9999), "es23.15e3"};

// The factor of the outer cavity for the outlying-charge correction.
inline const quantity routf{"routf", number_domain::finite(), "es23.15e3"};

// The phase of the atoms' displacements ampran*cos((phsran + 5a + k)^1.1): below -6 the power has a
// negative base and leaves the atoms at NaN (the SCF's reader also weighs the top against the atoms).
inline const quantity phsran{"phsran", number_domain::finite().narrowed_to_at_least(-6.0), "g9.2"};

// A capacity of segments: 1 or more sizes the segment arrays, 0 and below leave the sizes to the cavity.
inline const quantity allocate_nps{"allocate_nps", number_domain::integer(), "i21"};

// A refractive index: 1 for the vacuum, more for any medium. Its square makes the optical factor
// (n^2 - 1)/(n^2 + 0.5), which was NaN at 1e308 (the square overflows above about 1.3e154).
inline const quantity refind{"refind", number_domain::finite().narrowed_to_at_least(1.0).at_most(1.0e154), "es23.15e3"};

// The atoms' displacement that breaks ties in the cavity construction is meant to be tiny; one of a bohr
// or more would move the atoms themselves (and far beyond that their coordinates overflow).
inline const quantity ampran{"ampran", number_domain::finite().narrowed_to_at_least(-1.0).at_most(1.0), "g9.2"};

// A cavity radius (Angstrom) of $cosmo_atoms and of the radii file: no atom sphere is empty or turned
// inside out. The group is written with the radius in eight columns and four decimals, the layout every
// reader of it takes, so that field bounds the radius: 4e-320 would come back as 0.0000 (no radius) and
// 1000 as asterisks that no reader takes.
inline const quantity cavity_radius{"radius", number_domain::positive(), "f8.4"};

} // namespace qx::cosmo
