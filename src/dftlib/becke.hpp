#pragma once
// Fuzzy-cell (Becke) partition of the molecular grid with the atomic-size adjustment: every point's
// atomic weight is multiplied by its atom's cell weight there, or set to exactly 0 where that weight is
// negligible. Above ten atoms the atoms that can matter at a point are found by distance screening.
#include "utilmod/type_grdatoms.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// Inputs of the partition that describe the molecule (all 1-based where they hold indices).
struct becke_molecule {
    const double* xyz = nullptr;    // 3 x nat
    const double* charge = nullptr; // nat
    std::int64_t nat = 0;
    const std::vector<std::string>* labels = nullptr; // basis labels; the first two characters name the element
    const std::int64_t* ilabel = nullptr;             // per atom, index (1-based) into labels
    const double* rdist = nullptr;                    // interatomic distances, leading dimension ld
    const double* rinv = nullptr;                     // inverse distances, diagonal 0
    std::int64_t ld = 0;
};

// Multiplies the weights of the points of each class (iuniq: representative atoms of the nuniq
// classes, nptcls: points per class in storage order) by the partition weight of the representative.
// In one-class mode only the count points after offset belong to class oneclass. amat (nat x nat)
// receives the size-adjustment parameters a_ij (column i, row j). nkk smoothing iterations.
void becke(const type_grdatoms::grdatom& ga, double threshold, const double* xyz, double* w,
           const std::int64_t* iuniq, std::int64_t nuniq, std::int64_t oneclass, std::int64_t offset,
           std::int64_t count, double* amat, const becke_molecule& mol, const std::int64_t* nptcls,
           std::int64_t nkk, bool oneatom);

// Whether atom (1-based) takes part in the partition: not a dummy (charge below 0.1) without basis
// (label blank or "none").
bool takes_part(const becke_molecule& mol, std::int64_t atom);

// Whether a basis label is blank or, blanks aside, exactly "none": the label of a centre without basis.
bool blank_or_none(const std::string& label);

// The size-adjustment parameter of two size radii, clamped to -0.5 .. 0.5.
double size_adjustment(double ri, double rj);

} // namespace qx
