// The run's ECP object and its ECP-parameter records, as ECP input leaves them and the ECP
// integrals read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// ECP parameters: per column (ECP centre, atom or type, depending on the stage) the block rows
// 1..mxl+1 of term ranges; the terms themselves once per ECP type.
struct ecpparam {
    std::int64_t ncentre = 0, mxcentre = 0, mxl = 0, mxterm = 0, nblkmax = 0;
    std::vector<std::int64_t> catom, clmax, cblkstart; // mxcentre each
    std::vector<std::int64_t> cfirst, clast;           // (mxl+1, mxcentre)
    std::vector<std::int64_t> tpow;                    // mxterm
    std::vector<double> tcoef, texp;                   // mxterm

    std::int64_t& first(std::int64_t row, std::int64_t col) { return cfirst[(row - 1) + (mxl + 1) * (col - 1)]; }
    std::int64_t& last(std::int64_t row, std::int64_t col) { return clast[(row - 1) + (mxl + 1) * (col - 1)]; }
    std::int64_t first(std::int64_t row, std::int64_t col) const { return cfirst[(row - 1) + (mxl + 1) * (col - 1)]; }
    std::int64_t last(std::int64_t row, std::int64_t col) const { return clast[(row - 1) + (mxl + 1) * (col - 1)]; }
};

struct type_ecp {
    std::int64_t nheader = 0; // nonzero when $atoms assigned ECPs
    std::int64_t natoms = 0;
    std::vector<std::int64_t> iecp;   // per atom: ECP type, 0 for none
    std::vector<std::int64_t> ncore;  // per atom: core electrons
    std::vector<std::string> ecpname; // per ECP type: 80-character nickname
    ecpparam ecppar, ecpso;

    // (Re)allocates one record for n columns, lmax+1 block rows and nterm terms, all zero.
    static void allocate_ecpparam(ecpparam& rec, std::int64_t n, std::int64_t lmax, std::int64_t nterm);
};

} // namespace qx
