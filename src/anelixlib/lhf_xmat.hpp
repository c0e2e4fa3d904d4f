#pragma once
// GETXDEMA: the density-type matrices of the exact-exchange property analysis from the exchange matrices
// that the finished calculation left in exch.fock (SAO basis, one packed block per irrep).
//   F_i = T^-1 X_i;  symmetrised: C_i = (F_i P_i + (F_i P_i)^T) / 4,  otherwise C_i = lower(T^-1 F_i);
// each C_i is then carried into the AO basis by the caller's SAO-to-AO transform.
// No orvex run calls it: orvex refuses the orbital-dependent functionals (LHF, OEP) whose runs leave
// exch.fock, nothing in orvex writes that file, and its analysis builds the densities from the orbitals.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "anelixlib/lhf_blocks.hpp"

namespace qx {

// File forms of exch.fock.
inline constexpr std::int64_t xmat_text = 1;   // four values to a line, 22 columns each ("(4d22.14)")
inline constexpr std::int64_t xmat_binary = 2; // sequential records: (l, unused), then h*l single reals

// The SAO-to-AO transform of one packed block matrix (the SAO matrix may be overwritten) into the AO
// matrix at ao.
using sao_to_ao = std::function<void(double* sao, double* ao)>;

// Reads h matrices of l = block_packed_size(d) values from file and writes C_i transformed at ao + (i-1) m.
// A file that does not exist or ends early, and a binary file of another matrix length ("bad xmat size"),
// stop the run; nothing is created. A file that exists but cannot be opened is reported (" Failed to read
// xmat file ") and gives h zero matrices at the stride m.
void getxdema(const std::string& file, std::int64_t form, std::int64_t l, std::int64_t h, const double* t,
              const double* p, bool symmetrise, block_orders d, const sao_to_ao& to_ao, double* ao,
              std::int64_t m, std::ostream& out);

} // namespace qx
