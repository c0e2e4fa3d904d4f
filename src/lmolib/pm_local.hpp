#pragma once
// The generalised Pipek-Mezey functional of the trust-region localiser: L = -sum_i sum_A Q(A,i)^(2p) with
// the atomic charges Q of the orbitals, in an orthonormal basis (iopt 0, Q = sum over the atom's functions
// of C^2) or as Mulliken charges (iopt 1, Q = sum of C (S C)). Gradient, pair curvatures and Hessian
// products use only the charges above the screening threshold.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "lmolib/trust_region.hpp"

namespace qx {

class pm_functional final : public trm_functional {
public:
    // c: nbf x nmo orbitals; s: nbf x nbf overlap (needed for iopt 1); ioff/nbfa: first function (from 1)
    // and function count of every atom (functions of an atom consecutive); log: "thrs,fillratio:" lines.
    pm_functional(std::int64_t nbf, std::int64_t nmo, std::int64_t natoms, std::vector<double> c,
                  const std::vector<double>* s, std::vector<std::int64_t> ioff, std::vector<std::int64_t> nbfa,
                  std::ostream* log);
    void set_pass(std::int64_t iopt, std::int64_t p) override;
    // The pair terms of an orbital with a small charge q on an atom scale with sqrt(q), so charges are
    // dropped below the square of the threshold: the derivatives then err by about the threshold.
    // The fill line names the threshold as it was handed in.
    void set_screening(double thr) override {
        thr_ = thr;
        thrs_ = thr * thr;
    }
    double eval(std::vector<double>& lorb) override;
    double trial(const std::vector<double>& r, std::vector<double>& lorb) override;
    void accept() override;
    void deriv(std::vector<double>& g, std::vector<double>& h) override;
    void lintra(const std::vector<double>& k, std::vector<double>& hk) override;
    const std::vector<double>& orbitals() const { return c_; }

private:
    double charges(const std::vector<double>& c, std::vector<double>& sc, std::vector<double>& q,
                   std::vector<double>& lorb) const;
    void build_blocks();
    void hessian_columns(const std::vector<double>& k, std::vector<double>& hk, std::int64_t j0, std::int64_t j1);
    std::int64_t nbf_, nmo_, natoms_, iopt_ = 0, p_ = 1;
    double thr_ = 0.0, thrs_ = 0.0;
    std::vector<double> c_, sc_, q_, ct_, sct_, qt_;
    const std::vector<double>* s_;
    std::vector<std::int64_t> ioff_, nbfa_;
    std::ostream* log_;
    // The screened charge matrices of all atoms at the current point: P_A = F_A^T (Omega F_A), F_A the atom's
    // rows of C (and of S C for Mulliken charges, Omega then swapping the two halves with a factor 1/2) with
    // the columns of the orbitals insignificant on A set to zero, the atoms' rows stacked into nrow_ rows,
    // atom a's from arow_[a] to arow_[a + 1] - 1 (fac_). d1_, d2_ and qs_ hold the first and second
    // derivatives of the functional with respect to every charge and the charge itself, zero where
    // screened; m_ = sum_A P_A diag(d1_A) and
    // sym_m_ = m_ + m_^T. work_ and y_ hold rows of the Hessian product, pair_ and pair_d2_ the pair rows of
    // the curvatures, nq_ and v_ the products N and V of the pair curvatures.
    std::int64_t nrow_ = 0;
    std::vector<std::int64_t> arow_;
    std::vector<double> fac_, work_, y_, d1_, d2_, qs_, m_, sym_m_, pair_, pair_d2_, nq_, v_;
    bool blocks_valid_ = false;
};

} // namespace qx
