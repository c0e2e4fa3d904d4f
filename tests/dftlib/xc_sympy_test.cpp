// Second and third derivatives of every kernel family against sympy's own differentiation of the same
// energies written in the spin variables (tests/dftlib/xc_sympy_reference.hpp, made by
// tools/gen_xc_kernels.py --reference), to 1e-10 relative.
#include "xc_families.hpp"
#include "xc_sympy_reference.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace qx::xctest;

TEST(XcKernelsSympy, SecondAndThirdOrderMatchDirectDifferentiation) {
    const std::map<std::string, derivs (*)(const spin_point&, int)> fams = {
        {"cvwn", cvwn_open},       {"gauvwn", gauvwn_open},   {"cpwlda", cpwlda_open}, {"clyp", clyp_open},
        {"cpbe", cpbe_open},       {"cpbesol", cpbesol_open}, {"cp86", cp86_open},     {"xpbe", xpbe_open},
        {"xpbesol", xpbesol_open}, {"xbecke", xbecke_open}};
    pbesol_kappa = 1.245;
    pbesol_beta = 0.046;
    std::map<std::string, int> seen;
    for (const auto& r : sympy_refs) {
        const double* q = sympy_ref_points[r.point];
        const spin_point p{q[0], q[1], q[2], q[3], q[4]};
        for (int order = r.n; order <= 3; ++order) {
            derivs d = fams.at(r.family)(p, order);
            tuple t(r.v, r.v + r.n);
            EXPECT_NEAR(d.get(t), r.value, 1e-10 * std::max(std::abs(r.value), 1e-8))
                << r.family << " point " << r.point << " order " << order << " entry " << r.v[0] << r.v[1]
                << (r.n == 3 ? std::to_string(r.v[2]) : "");
        }
        ++seen[r.family];
    }
    EXPECT_EQ(seen.size(), fams.size());
    pbesol_kappa = 0.804;
}
