#pragma once
// COSMO results for the dielectric estimate: the record that holds molecules and their surface
// segments one after another, its three readers (energy and volume, atoms, segments), the
// surface-charge moment and ESP charge fit, and the estimate itself.
#include <array>
#include <istream>
#include <string>
#include <vector>

#include "pxlib/records.hpp"
#include "pxlib/stages.hpp"

namespace qx::px {

constexpr int maxcosat = 222; // atom slots of the record
constexpr int maxsegat = 223; // atom slots a segment may name
constexpr int maxseg = 10000; // segment slots
constexpr int maxcosmol = 3;  // molecule indices 0 .. 2 (1 is the driver's placeholder)

// Record cosmo. Every array is indexed from 1 (slot 0 of nsegat is the "atom before the first").
struct cosmo_record {
    // Per segment: x, y, z (Angstrom), charge, area, charge density, potential, one more column.
    std::vector<std::array<double, 9>> cosseg = std::vector<std::array<double, 9>>(maxseg + 1);
    arr1<arr1<double, 3>, maxcosat> cosxyz{};
    arr1<int, maxcosat> cosian{};
    std::array<int, maxcosmol + 1> lastat{}; // lastat[k]: slot of the last atom of molecule k
    std::array<int, maxsegat + 1> nsegat{};  // after read_seg_px: last segment slot of each atom
    std::vector<int> isegat = std::vector<int>(maxseg + 1, 0);
    std::array<int, maxsegat + 1> ndisp{};           // displaced segments per atom, then the insertion point
    std::array<int, maxsegat + 1> norder{};          // segments in ascending atom order per atom
    arr1<std::array<double, 11>, maxcosat> espfit{}; // [1]: charge fit; [2..5]: charge and dipole fit
};
extern cosmo_record cosmo;

// Energy (kcal/mol) and volume (Angstrom^3) of molecule k; layout set to 1 for the alternative
// layout (a file with "ATOMIC DATA"). Each reader rewinds the stream first.
void read_data_px(std::istream& in, int k, int& layout, double& energy, double& volume);
// Atoms of molecule k into cosxyz and cosian; lastat[k] is set when at least one atom was read.
void read_mol_px(std::istream& in, int k, int layout, const std::string& filename, int iout);
// Surface segments of molecule k, grouped by atom; status 21 when a segment names an atom slot
// the record cannot hold.
void read_seg_px(std::istream& in, int k, int layout, int& status, int iout);

// Packed symmetric matrices, element (i, j), j <= i, at ind[i] + j with ind[i] = i(i-1)/2.
void coscl1_px(std::vector<double>& a, const std::vector<long>& ind, int m, int& info);
void coscl2_px(const std::vector<double>& a, const std::vector<long>& ind, std::vector<double>& x,
               const std::vector<double>& b, int m);

// Second moment of the averaged surface charge density, and the ESP charge and charge-and-dipole
// fits of molecule k into espfit (their charge sum into anamop2.qesp). ierr 95 when the design
// matrix cannot be held.
void espd(double& sigm2, int iout, int& ierr, int k);

// Dielectric constant of the pure liquid from the fitted charges and dipoles of molecule 2.
double estmcdc(int iout, const molecule& m, const descriptor_values& d, double sigm2);

} // namespace qx::px
