#pragma once
// The orbital-moment functional of the trust-region localiser: L = sum_i mu(i)^p with mu the second central
// moment <|r - R|^2> of orbital i (iopt 1; with the three position matrices only, -|R|^2, the Foster-Boys
// functional) or the fourth central moment <|r - R|^4> (iopt 2), both from the diagonal elements of
// operator matrices in the orbital basis. Operator positions (1-based):
//   1-3 x, y, z; iopt 1: 4 r^2 (optional);
//   iopt 2: 4-9 the pair matrices 4 x_a x_b + 2 r^2 delta_ab of (1,1), (2,2), (3,3), (1,2), (1,3), (2,3);
//           10-12 -4 r^2 x_a; 13 r^4 (optional with p = 1).
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "lmolib/trust_region.hpp"

namespace qx {

// mu of one orbital from its diagonal elements x (nops of them), with the gradient (nops) and the Hessian
// (nops x nops) with respect to them. Stops on a variant or operator count it cannot evaluate.
double orbital_moment(std::int64_t iopt, std::int64_t p, std::int64_t nops, const double* x, double* grad,
                      double* hess);

class om_functional final : public trm_functional {
public:
    // ops: nops symmetric nmo x nmo matrices over the orbitals to localise.
    om_functional(std::int64_t nmo, std::vector<std::vector<double>> ops);
    void set_pass(std::int64_t iopt, std::int64_t p) override;
    double eval(std::vector<double>& lorb) override;
    double trial(const std::vector<double>& r, std::vector<double>& lorb) override;
    void accept() override;
    // Completes the accepted rotation in the operators and reports how dense each one is.
    void search_accepted(std::ostream& out) override;
    void deriv(std::vector<double>& g, std::vector<double>& h) override;
    void lintra(const std::vector<double>& k, std::vector<double>& hk) override;

private:
    double moments(const std::vector<double>& x, std::vector<double>& lorb) const;
    void derivatives();
    void settle(); // the accepted rotations of a line search into the operators
    std::int64_t nmo_, nops_, iopt_ = 1, p_ = 1;
    std::vector<std::vector<double>> ops_, right_, w_;
    std::vector<double> tacc_, ttrial_;
    bool pending_ = false;
    std::vector<double> d_, d2_; // per orbital: dPhi/dx (nops), d2Phi/dx2 (nops x nops)
    std::vector<double> md_, t_; // sum_q M_q diag(d_q) at this point; the products M_q K of one Hessian product
    bool d_valid_ = false;
};

} // namespace qx
