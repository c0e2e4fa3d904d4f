#pragma once
// Per-atom attributes (charges, masses, isotopes, gyromagnetic ratios, van-der-Waals radii), centre of
// mass, the structure block of the protocol and the tensor of inertia.
#include "utilmod/sys_struct.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace qx {

void setatattrib(std::string_view cntrl, const mpiparam& mpinodes, structure& s, std::ostream& out);
void defmss(std::span<double> mass, std::span<std::string> symbol, std::int64_t natoms, std::int64_t iprint,
            std::ostream& out);
void defgyro(std::span<std::int64_t> ncisotope, std::span<double> gyro, std::span<std::string> symbol,
             std::int64_t natoms, std::int64_t iprint, std::ostream& out);
void rvdwin(std::int64_t unit, std::string_view file, std::span<double> radius, std::span<std::string> symbol,
            std::int64_t natoms, bool table_a, std::ostream& out);
void cmass(std::span<const double> xyz, std::span<const double> mass, std::int64_t natoms, double& xc, double& yc,
           double& zc, bool use_mask, std::span<const std::int64_t> mask);

void prntstructure(std::int64_t ifrac, const structure& s, std::ostream& out);
// Centre of mass, principal moments and axes (columns of evec); with transform the coordinates become
// principal-axis coordinates about the centre of mass.
void inert(std::span<double> xyz, std::span<const double> mass, double cm[3], double evec[9], double eval[3],
           std::int64_t n, std::span<const std::string> symbol, bool use_mask,
           std::span<const std::int64_t> mask, bool transform, bool print, std::ostream& out);

} // namespace qx
