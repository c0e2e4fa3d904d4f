// The orbital work array of an orvex run: one real array cut into five consecutive blocks, created after
// the SCF options and kept to the end of the run.
#pragma once

#include <array>
#include <cstdint>

namespace qx {

// The sizes of one kind of particle (electrons, or the quantum nuclei of a nuclear-electronic run).
struct orbital_work_sizes {
    std::int64_t nifod = 0;    // shell-blocked offset table length times the occupation shell types
    std::int64_t nmocoef = 0;  // MO coefficients of one spin
    std::int64_t nmocoeft = 0; // of both spins when unrestricted
    std::int64_t nsaotri = 0;  // one packed SAO matrix
    std::int64_t nsaotrit = 0; // of both spins when unrestricted
    std::int64_t nshtype = 1;  // occupation shell types
    std::int64_t nsaomax = 0;  // largest SAO count of one irrep
    std::int64_t nbfao = 0;    // Cartesian basis functions
    std::int64_t nshpair = 0;  // shell pairs
};

// Start index (from 1) of each block and the array length. A worker process has no blocks 3 and 4; their
// starts hold the marker -999.
struct orbital_work_layout {
    std::array<std::int64_t, 5> start{};
    std::int64_t length = 0;
};

// sao_floor: the least count the SAO-matrix term of block 2 stands for (800 for the quantum nuclei, 0 for
// the electrons); parallel: the parallel-run flag; master: the master flag of the process.
orbital_work_layout orbital_work(const orbital_work_sizes& z, std::int64_t sao_floor, bool parallel,
                                 bool master);

} // namespace qx
