#pragma once
// The molecule of a run: atoms with coordinates (bohr) and per-atom attributes, plus the periodic cell.
// Per-atom arrays are column-major, atom i (from 1) in column i; xyz(k, i) is component k of atom i.
#include "pdummylib/mpiparam.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

namespace sys_struct {

struct structure {
    std::int64_t natoms = 0;
    std::int64_t mxatoms = 0;
    std::vector<double> xyz;       // 3 x mxatoms
    std::vector<double> frac;      // 3 x mxatoms
    std::vector<double> charge;
    std::vector<double> mass;
    std::vector<std::int64_t> isotop;
    std::vector<std::int64_t> ncisotope;
    std::vector<double> gyromag;
    std::vector<std::string> symbol; // 8 characters each
    bool lfrac = false;
    bool llatvec = true;
    std::int64_t nper = 0;
    double volume = 0, boxmax = 0, rmax2 = 0, rmin = 0;
    std::vector<double> xyzinp;    // 3 x mxatoms
    std::array<std::int64_t, 3> iper{};
    std::array<double, 6> cell{};
    std::array<double, 3> boxlen{}, boxcen{}, cellcen{};
    std::array<double, 9> latvec{}, recvec{}, f2c{}, metric{}, c2f{};

    // 1-based accessors of the per-atom columns.
    double& x(std::int64_t k, std::int64_t i) { return xyz[std::size_t(3 * (i - 1) + (k - 1))]; }
    double x(std::int64_t k, std::int64_t i) const { return xyz[std::size_t(3 * (i - 1) + (k - 1))]; }
    double& f(std::int64_t k, std::int64_t i) { return frac[std::size_t(3 * (i - 1) + (k - 1))]; }
    double f(std::int64_t k, std::int64_t i) const { return frac[std::size_t(3 * (i - 1) + (k - 1))]; }
    bool allocated = false;
};

struct memgeo {
    std::int64_t natoms = 0;
    std::int64_t mxatoms = 0;
    std::vector<double> values;
    bool allocated = false;
};

void allocate_struct(std::int64_t n, structure& s);
void deallocate_struct(structure& s);
void copy_struct(const structure& original, structure& image);
void mpi_bcast_struct(structure& s, const mpiparam& mpinodes, bool per_atom_only);
std::int64_t sizeof_struct(const structure& s);
void allocate_memgeo(std::int64_t n, memgeo& m);
void deallocate_memgeo(memgeo& m);
void copy_memgeo(const memgeo& original, memgeo& image);

} // namespace sys_struct

using sys_struct::structure;

// Whether this process reads input (master, not parallel, or alone).
inline bool reads_input(const mpiparam& p) { return p.master || !p.parallel || p.nprocs == 1; }

} // namespace qx
