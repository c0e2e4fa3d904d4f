#pragma once
// Symmetric matrices between the SAO basis (one packed lower triangle per irrep) and the AO basis (rows
// through a row-offset table: element (i, j), j <= i, at rowoff(i) + j, counted from 1), and the checks
// of complex-pair e blocks.
#include "symlib/point_group.hpp"
#include "symlib/saoao_tran.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

// Checks (iflag <= 0; the warnings on out) and restores the [[A, -B], [B, A]] form of e-pair blocks
// (label e, npart 1).
void syredu(std::int64_t iflag, std::int64_t nirrep, const std::vector<std::string>& labels,
            const std::int64_t* npart, const std::int64_t* nsao, double* mat, std::ostream& out);

// Prints a per-irrep SAO matrix under title 1 ... 5 (density, overlap, T + V, Fock, (P|Q)).
void wrtsao(std::int64_t nirrep, const double* mat, const std::vector<std::string>& labels,
            const std::int64_t* nsao, std::int64_t title, std::ostream& out);

// SAO to AO. rowoff has nbf + 1 entries (rowoff[i-1] for row i, counted from 1; rowoff[nbf] the length).
// mode 0: standard triangle with doubled off-diagonal; 1: plain lower triangle; 2: half, shell-diagonal
// squares filled on both sides (modes 10 and more are divided by 10 first). The symmetry check of the
// e-pair blocks warns on out.
void densao(double* sao, double* ao, const saoaotran& tran, const std::int64_t* nsao,
            const std::vector<std::string>& labels, const std::int64_t* npart, const std::int64_t* rowoff,
            const std::int64_t* shellsize, std::int64_t nirrep, std::int64_t nbf, std::int64_t aolen,
            std::int64_t nshell, std::int64_t mode, double scale, std::ostream& out);

// Shell-pair-blocked AO layout for symcar (blocked = 1).
struct ao_blocks {
    const std::int64_t* shellof = nullptr;    // shell of each function
    const std::int64_t* shellfirst = nullptr; // first function of each shell
    const std::int64_t* blockoff = nullptr;   // 0-based start of each shell pair block, -1 when absent
};

// AO to SAO, added to sao. With blocked = 1 rowoff is the triangular table tri(k) = k(k-1)/2.
void symcar(double* ao, double* sao, const saoaotran& tran, const std::vector<std::string>& labels,
            const std::int64_t* npart, const std::int64_t* nsao, const std::int64_t* rowoff, double fac,
            std::int64_t mode, std::int64_t nirrep, std::int64_t nbf, std::int64_t blocked,
            std::int64_t nshell, const std::int64_t* shellsize, const ao_blocks& blocks, std::int64_t iprint,
            std::int64_t title, double sign, const point_group& group, std::ostream& out);

// Folds the shell-diagonal squares of a shell-padded matrix onto their lower triangles.
void trifoc(double* mat, bool antisym, const std::int64_t* rowoff, const std::int64_t* shellsize,
            std::int64_t nshell);

} // namespace qx
