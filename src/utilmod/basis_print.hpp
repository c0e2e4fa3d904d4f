#pragma once
// Basis-set printout, the basis data-group writer, contraction summaries, function labels and the split
// of core electrons by angular momentum.
#include "utilmod/basis_set.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace qx {

void prntbasisset(std::string_view title, bool spherical, std::int64_t iprint, std::int64_t lmaxp1,
                  const basis& b, std::ostream& out);
void prtbas(const basis& b, std::span<const std::int64_t> nfun, std::ostream& out);
// The contraction summary of basis type itype (1-based), e.g. "c     (7s4p1d) / [3s2p1d]     {511/31/1}".
std::string labsal(std::int64_t itype, const basis& b, std::ostream& out);
// Writes the data group of kind ikind (0 $basis, -1 $cbas, -2 $jkbas, -3 $jbas, -4 $cabs, -5 $xbas,
// -6 $cobas) for the types 1..ntypes of b into file (created when missing) in place of the old group.
void basout(std::string_view file, std::int64_t ntypes, const basis& b, std::int64_t lmode,
            std::string_view text, std::int64_t inunit, std::int64_t tmpunit, std::int64_t ikind,
            std::ostream& out);
void nambf(std::span<const std::string> symbols, basis& b);
void nspdf(std::int64_t iz, std::int64_t ncore, std::int64_t nspdf[4], std::int64_t& ierr);

} // namespace qx
