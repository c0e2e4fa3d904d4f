#pragma once
// The COSMO result after the last SCF iteration: the $info line and the .cosmo file, the compact ccf
// file, the DCOSMO-RS sigma potentials and their term, and the result block of the protocol.
#include "cosmolib/cosmo_module.hpp"
#include "utilib/constants.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// Bohr to Angstrom and its square and cube, as the result files and the printout carry them.
inline constexpr double cosmo_bohr = bohr_angstrom;
inline constexpr double cosmo_bohr2 = cosmo_bohr * cosmo_bohr;
inline constexpr double cosmo_bohr3 = cosmo_bohr2 * cosmo_bohr;
// kcal/mol per hartree of the result files and of the DCOSMO-RS term.
inline constexpr double cosmo_kcal = 627.51;
// Largest index a ccf file codes in its two-character numbers (221 * 222 + 221).
inline constexpr std::int64_t ccf_max_index = 49283;

// ---------------------------------------------------------------------------------------------------------
// The .cosmo file

// Appends the dispersion, method and basis-set pieces read from the control file to the $info buffer (info,
// capacity characters, blank-padded) at pos, the next free column counted from 1; pos advances.
void set_info(std::string_view control, const type_mpiparam::mpiparam& mpinodes, std::string& info,
              std::int64_t& pos, std::ostream& out, std::int64_t capacity = 400);

// Writes the whole .cosmo file to the open formatted unit. labels: element labels, their first two letters
// lower case; coord (3, natoms) bohr; nuc from nugrep.
void writecosmo(std::int64_t unit, double qsum, double oc_corr_charge, double etot, double ediel, double oc_corr_energy,
                std::span<const std::string> labels, std::span<const double> coord, std::span<const std::int64_t> nuc,
                std::int64_t natoms, std::span<const std::int64_t> iatsp, std::span<const double> qcos,
                std::span<const double> phi, std::span<const double> ar, std::span<const double> cosurf,
                std::string_view info, std::int64_t ninfo, const cosmo_module::cosmo_data& cosmo,
                const cosmo_module::cosmo_arrays& arrays);

// ---------------------------------------------------------------------------------------------------------
// The ccf file

// Codes x > 0 into five characters of offset c (33 + c + a base-222 digit each); ierr 57 when x is too
// small to code. out: the run's output stream, which gets the warning about a zero.
void numtosstr(double x, std::string& str, std::int64_t c, std::int64_t& ierr, std::ostream& out);

// Writes the ccf records. nsegat receives the running segment counts (natoms + 1 entries, from 0);
// segtab holds 8 rows per segment (Angstrom units); iatsp the atom of each segment. ierr: 0, 57, 222, 999.
void write_ccf(std::int64_t natoms, std::int64_t nps, std::int64_t unit, std::span<std::int64_t> nsegat,
               std::span<const std::int64_t> nuc, double energy, double volume,
               std::span<const double> atomtab, std::span<double> segtab, std::span<const std::int64_t> iatsp,
               std::string& info, std::int64_t& ierr, std::ostream& out);

// Prepares the tables in Angstrom and writes the ccf file to the open unit (volume bohr^3, energy hartree).
void wrt_ccf(std::int64_t unit, std::string& info, std::int64_t natoms, std::int64_t nps, double volume,
             double energy, std::span<const std::int64_t> iatsp, std::span<const double> cosurf,
             std::span<const double> qcos, std::span<const double> ar, std::span<const double> phi,
             std::span<const std::int64_t> nuc, std::span<const double> coord, std::ostream& out,
             std::int64_t ninfo = 400);

// Whether a result of nps segments and natoms atoms must be written as a .cosmo file because the ccf
// numbers cannot code its indices; basename then gets the extension ".cosmo" when it has another one.
// Returns true when the layout was switched here.
bool ccf_too_large(std::int64_t nps, std::int64_t natoms, cosmo_module::cosmo_data& cosmo);

// ---------------------------------------------------------------------------------------------------------
// DCOSMO-RS sigma potentials

// The combinatorial contribution of the solute (Hartree) from the cavity's area and volume and the file's
// sums and lambda_3, and the stop, once the cavity is built, for one that the results could not carry
// (lambda_3 of 1e308 made it -Infinity; its F17.10 line holds less than a million).
double combinatorial_contribution(const cosmo_module::cosmo_data& s);
void check_combinatorial_contribution(const cosmo_module::cosmo_data& s);

// First pass over the sigma-potential file: npot potentials of npoint points each and the scalars.
void fit_rspot_stati(std::string_view file, std::int64_t& npot, std::int64_t& npoint, double& epsilon,
                     double& molfrac, double& temperature, double& sum_x_vol, double& sum_x_area,
                     double& lambda_3, double& c0, std::ostream& out);

// Second pass: fits nspline cubic segments per potential into spotc (5 * nspline * npot) and gives every
// atom (symbols, lower-cased in place) the number, from 1, of its potential.
void fit_rspot(std::string_view file, std::span<double> spotc, std::int64_t nspline, std::int64_t npoint,
               std::int64_t npot, std::int64_t natoms, std::span<std::int64_t> iatpot,
               std::span<std::string> symbols, std::ostream& out);

// The largest value or slope magnitude a potential's nspline segments take over their range (infinite
// when a coefficient is not a number).
double spline_magnitude(std::span<const double> coef, std::int64_t nspline);

// Fits the nspline segments (a, b, c, d, x0 each) of one potential through its knots x, y (nspline + 1).
void fit_cr_spline(std::span<const double> x, std::span<const double> y, std::int64_t nspline, std::span<double> coef);

// Value and slope of one potential at sigma; status 0, -1 above, -2 below the range, -3 no segment. The
// warnings about a sigma out of range go to out, as do the other DCOSMO-RS routines' lines.
void eval_spline(double sigma, double& value, double& slope, std::span<const double> coef,
                 std::int64_t nspline, std::int64_t& status, std::ostream& out);

// The DCOSMO-RS term: ecorr = f * ediel + sum A_i u_i / 627.51; unless energy_only, the charges answering
// the extra potential (from the factor a1mat), copied over qcos when replace is set.
void cosmo_rs(std::span<const double> a1mat, std::span<const double> ar, std::span<double> qcos, bool replace,
              double ediel, double& ecorr, bool energy_only, double polscal, std::int64_t nps, double f,
              std::span<const double> spotc, std::span<const std::int64_t> iatpot, std::int64_t nspline,
              std::span<const std::int64_t> iatsp, double c0, std::ostream& out);

// The term as the per-iteration COSMO step applies it: the charges replaced, the corrected energy returned.
double dcosmo_rs_term(cosmo_module::cosmo_data& cosmo, cosmo_module::cosmo_arrays& arrays);

// ---------------------------------------------------------------------------------------------------------
// The result block of the protocol (standard output). symbols: element labels (first two letters count),
// coord (3, natoms) bohr.
void wrt_cos_res(double etot, double ediel, double oc_corr_energy, double oc_corr_energy_rs, double qsum,
                 double oc_corr_charge, std::span<const std::string> symbols, std::span<const double> coord,
                 std::string_view mode, bool charge_switch, bool energy_switch, const cosmo_module::cosmo_data& cosmo,
                 const cosmo_module::cosmo_arrays& arrays);

} // namespace qx
