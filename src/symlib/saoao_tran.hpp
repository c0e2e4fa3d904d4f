#pragma once
// The sparse SAO-AO transformation: rows of (index, coefficient) entries. SAO orientation: one row per
// SAO with the function index of each entry; AO orientation (built by getaosao): one row per basis
// function with the SAO index within its irrep block, the partner tag and the irrep of each entry.
#include "symlib/point_group.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qx {

namespace saoao_tran {

struct saoaotran {
    std::int64_t ntot = 0, nrow = 0, nirr = 0;
    std::vector<std::int64_t> irrtab, irrcnt;
    bool zerobased = false;
    std::vector<std::int64_t> nent_; // nrow (+1 with the zero-based option) entries
    std::vector<std::int64_t> ioff;  // per row: entries before it
    std::vector<std::int64_t> ient, ipart, iirr;
    std::vector<double> coef;
    bool allocated = false;

    // entry count of row i (1 ... nrow; 0 in the zero-based form)
    std::int64_t& nent(std::int64_t i) { return nent_[static_cast<std::size_t>(zerobased ? i : i - 1)]; }
    std::int64_t nent(std::int64_t i) const { return nent_[static_cast<std::size_t>(zerobased ? i : i - 1)]; }
};

void allocate_saoaotran(std::int64_t ntot, std::int64_t nrow, saoaotran& tran, bool zerobased = false,
                        std::optional<std::int64_t> nirr = std::nullopt, const std::int64_t* irrtab = nullptr,
                        const std::int64_t* irrcnt = nullptr);
void saoaotran_offsets(saoaotran& tran);
void deallocate_saoaotran(saoaotran& tran);
std::int64_t sizeof_saoaotran(const saoaotran& tran);

} // namespace saoao_tran

using saoao_tran::saoaotran;

// AO orientation from a SAO-orientation record (rows in SAO order, nsao rows per partner). select is one
// flag per irrep; iopte picks irdim (0), ircdim (1) or irdeg (2). Every function index of saotran must
// lie in 1 ... nbf.
void getaosao(saoaotran& aotran, const saoaotran& saotran, std::span<const bool> select, std::int64_t iopte,
              const std::int64_t* nsao, std::int64_t nbf, std::int64_t lbound, const point_group& group);

// Adds the AO integrals of one shell pair (block, i outer, k inner) into the per-irrep packed SAO triangles.
void saoijsh(double* sao, const std::int64_t* irroff, const double* block, const saoaotran& aotran,
             std::int64_t divide, double transfac, std::int64_t ifirst, std::int64_t ilast,
             std::int64_t kfirst, std::int64_t klast, bool triangle, double scale, std::int64_t nirrlim,
             const std::int64_t* divisor);

} // namespace qx
