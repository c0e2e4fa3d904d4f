#pragma once
// Reproducible forms of MO coefficient vectors: the sign of a vector, the signs of all MOs of all irreps
// (partner pairs of reducible "e" irreps as one vector), and the pairing of partner MOs.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

// Fixes the sign of v(1..n); flag -1 when it was negated, 0 otherwise.
void rotvec(double* v, std::int64_t n, std::int64_t& flag);
// Square blocks of nsao(i) x nsao(i) per irrep, one after the other.
void rotmo(double* coef, const std::vector<std::int64_t>& nsao, bool reducible_pairs,
           const std::vector<std::string>& labels);
// Pairs the m(i) given MOs of each reducible "e" irrep (ired(i) == 1) against the packed overlap s and
// puts each pair into adjacent columns.
void moredu(double* coef, const double* s, const std::vector<std::int64_t>& nsao,
            const std::vector<std::int64_t>& m, const std::vector<std::int64_t>& ired,
            const std::vector<std::string>& labels, std::ostream& out);

} // namespace qx
