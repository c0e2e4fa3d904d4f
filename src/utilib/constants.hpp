// Physical constants and unit conversions, each named once. Several conversions exist in more than one
// value on purpose: a file format or a printout keeps the value it has always been written with, so that
// files and protocols stay comparable across versions. Each such value says below who uses it and why.
// pi and its kin come from <numbers>.
#pragma once

#include <numbers>

namespace qx {

// Bohr radius in Ångström (CODATA 1998): the conversions of the analysis programs and of cif2coord.
inline constexpr double bohr_angstrom = 0.5291772083;
inline constexpr double angstrom_bohr = 1.0 / bohr_angstrom; // 1.8897261339212517, the $cell/$lattice factor
// CODATA 1986: the default van-der-Waals radii table and the $cosmo values of solvprep were fitted with it.
inline constexpr double bohr_angstrom_1986 = 0.529177249;
// CODATA 2010: the finite-nucleus radii (fm) of the one-electron engine were tabulated against it.
inline constexpr double bohr_angstrom_2010 = 0.52917721092;
// CODATA 2014: the value Molden-format files are written with.
inline constexpr double bohr_angstrom_2014 = 0.52917721067;
// The Molekel file soc.mkl is written with the CODATA 2014 value too, unlike the rest of orvex.
inline constexpr double bohr_angstrom_molekel = bohr_angstrom_2014;
// Six digits: the car-file format's own factor.
inline constexpr double bohr_angstrom_car = 0.529177;
inline constexpr double angstrom_bohr_car = 1.0 / bohr_angstrom_car; // 1.8897268777743552

// Debye per atomic unit of dipole, as the $dipole group has always been written.
inline constexpr double debye_per_au = 2.54176568;
// Electron volts per hartree of the HOMO/LUMO gap printout.
inline constexpr double ev_per_hartree = 27.2114;
// Debye per atomic unit of the "| dipole moment |" line of the moment analysis.
inline constexpr double debye_per_au_moments = 2.5417464511340113;
// Electron volts per hartree of the SCF printouts: the eV row of the orbital-energy table and "Delta Eig.".
inline constexpr double ev_per_hartree_scf = 27.2116;
// Proton-electron mass ratio (the nuclear particle's kinetic energy).
inline constexpr double proton_electron_mass_ratio = 1836.15267596;
// Boltzmann constant in hartree per kelvin: the occupation smearing uses the first, the -TS energy term the
// second (shorter) value, as the fractional-occupation printouts have always carried them.
inline constexpr double boltzmann_hartree = 3.1668151e-6;
inline constexpr double boltzmann_hartree_ts = 3.1671e-6;
// Speed of light in atomic units.
inline constexpr double speed_of_light = 137.035999074;
// The older DKH module's driver falls back to this value when it is handed c = 0.
inline constexpr double speed_of_light_dkh_default = 137.0359895;

} // namespace qx
