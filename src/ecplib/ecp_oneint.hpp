// The scalar ECP integrals as the one-electron Hamiltonian driver's ECP step: its services with the
// ECP term filled in, over the driver's basis, structure and point-group layer.
#pragma once

#include <vector>

#include "ecplib/ecp_param.hpp"
#include "intlib/symoneint.hpp"

namespace qx {

class ecp_oneint_services : public oneint_services {
public:
    // par: the scalar ECP record after ECP input; thr: the integral threshold as a natural-logarithm
    // cut-off.
  ecp_oneint_services(const sao_layer& sym, const basis_view& basis, const structure& mol,
                      const type_ecp::ecpparam& par, double thr)
      : sym_(sym), basis_(basis), mol_(mol), par_(par), thr_(thr) {}
  // Adds the ECP matrix elements into h (packed SAO triangles of all irreps).
  void kwx_ecp_int(std::vector<double>& h) override;

private:
    const sao_layer& sym_;
    const basis_view& basis_;
    const structure& mol_;
    const type_ecp::ecpparam& par_;
    double thr_;
};

} // namespace qx
