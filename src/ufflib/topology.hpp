#pragma once
// The force-field topology: per-atom neighbour lists and the bond, angle, torsion, inversion and
// non-bonded term lists, column-major and counted from 1 as the formulas read them.
#include "utilib/fmat.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::uff {

struct atom_types;

struct topology {
    std::int64_t natoms = 0;
    std::int64_t nbondmx = 0, nanglemx = 0, ntorsionmx = 0, ninversionmx = 0, nnonbondmx = 0;
    std::vector<std::int64_t> gpnr; // natoms x 3: group, period, element-table position
    std::vector<std::int64_t> nxtnei12, nxtnei13, nxtnei14;
    std::vector<std::int64_t> atoms12, atoms13, atoms14; // natoms x natoms
    std::vector<std::string> ufftype;                    // lower case, trailing blanks removed
    std::vector<std::int64_t> natt;                      // type index into the atom-type table
    std::int64_t nbond = 0, nangle = 0, ntorsion = 0, ninversion = 0, nnonbond = 0;
    std::vector<std::int64_t> bond, angle, torsion, inversion, nonbond;
    std::vector<double> valbond, bobond, valangle, valtorsion, valinversion, valnonbond;

    // 1-based views (read-only ones of a const topology).
    ifmat gp() { return {gpnr.data(), natoms, 3}; }
    ifmat a12() { return {atoms12.data(), natoms, natoms}; }
    ifmat a13() { return {atoms13.data(), natoms, natoms}; }
    ifmat a14() { return {atoms14.data(), natoms, natoms}; }
    ifmat bnd() { return {bond.data(), nbondmx, 2}; }
    fmat vbnd() { return {valbond.data(), nbondmx, 4}; }
    ifmat ang() { return {angle.data(), nanglemx, 4}; }
    fmat vang() { return {valangle.data(), nanglemx, 7}; }
    ifmat tor() { return {torsion.data(), ntorsionmx, 6}; }
    fmat vtor() { return {valtorsion.data(), ntorsionmx, 6}; }
    ifmat inv() { return {inversion.data(), ninversionmx, 7}; }
    fmat vinv() { return {valinversion.data(), ninversionmx, 15}; }
    ifmat nbd() { return {nonbond.data(), nnonbondmx, 2}; }
    fmat vnbd() { return {valnonbond.data(), nnonbondmx, 6}; }
    basic_fmat<const std::int64_t> gp() const { return {gpnr.data(), natoms, 3}; }
    basic_fmat<const std::int64_t> a12() const { return {atoms12.data(), natoms, natoms}; }
    basic_fmat<const std::int64_t> a13() const { return {atoms13.data(), natoms, natoms}; }
    basic_fmat<const std::int64_t> a14() const { return {atoms14.data(), natoms, natoms}; }
    basic_fmat<const std::int64_t> bnd() const { return {bond.data(), nbondmx, 2}; }
    cfmat vbnd() const { return {valbond.data(), nbondmx, 4}; }
    basic_fmat<const std::int64_t> ang() const { return {angle.data(), nanglemx, 4}; }
    cfmat vang() const { return {valangle.data(), nanglemx, 7}; }
    basic_fmat<const std::int64_t> tor() const { return {torsion.data(), ntorsionmx, 6}; }
    cfmat vtor() const { return {valtorsion.data(), ntorsionmx, 6}; }
    basic_fmat<const std::int64_t> inv() const { return {inversion.data(), ninversionmx, 7}; }
    cfmat vinv() const { return {valinversion.data(), ninversionmx, 15}; }
    basic_fmat<const std::int64_t> nbd() const { return {nonbond.data(), nnonbondmx, 2}; }
    cfmat vnbd() const { return {valnonbond.data(), nnonbondmx, 6}; }
};

// Allocates every list with the capacities of natoms atoms, cleared.
void allocate_topology(topology& top, std::int64_t natoms);

// Bond order of the bond i-j from atom i's group and both atoms' hybridisation marks.
double getbo(const topology& top, std::int64_t i, std::int64_t j);
// Bond orders and the 1-3 and 1-4 neighbour lists.
void cbond(topology& top);
void cangle(topology& top, const double* xyz, const atom_types& types);
void ctorsion(topology& top, const double* xyz);
std::int64_t invtype(const topology& top, std::int64_t i, std::int64_t m);
void cinversion(topology& top, const double* xyz);
void cnonbond(topology& top, const double* xyz);
// Stops the run, naming the two atoms, when a bond, an angle arm or a non-bonded pair of the lists has
// (numerically) zero length: no term has a direction there.
void check_coincident(const topology& top, const double* xyz);
// The five builders in their order.
void build_term_lists(topology& top, const double* xyz, const atom_types& types);

} // namespace qx::uff
