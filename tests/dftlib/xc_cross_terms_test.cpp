// The cross-product operator terms against their defining sums, written out pair by pair for global
// functions p > q: ((R_q - R_p) x r) 2 v phi_p phi_q (LDA), plus P . grad(phi_p phi_q) and (R_q - R_p) x P
// phi_p phi_q (GGA), plus 2 t grad phi_p . grad phi_q and 2 t (phi_p (r - R_p) x grad phi_q - phi_q (r - R_q)
// x grad phi_p) (meta-GGA); the list order, the screening and the untouched diagonal.
#include "dftlib/xc_cross_terms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

using i64 = std::int64_t;
using vec3 = std::array<double, 3>;

vec3 cross(const vec3& a, const vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Five functions on two atoms (1, 1, 2, 2, 1), four points after two others in the coordinate list.
struct fixture {
    static constexpr i64 nbf = 5, ntri = 15, npts = 4, off = 2;
    std::vector<double> xyz, xyzat{0.1, -0.2, 0.3, 1.1, 0.4, -0.7}, phi, grad, oper;
    std::vector<i64> atom_of{1, 1, 2, 2, 1};
    fixture() {
        std::mt19937_64 gen(9);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (i64 k = 0; k < 3 * (npts + off); ++k)
            xyz.push_back(2.0 * u(gen));
        for (i64 k = 0; k < nbf * npts; ++k)
            phi.push_back(u(gen));
        for (i64 k = 0; k < 3 * nbf * npts; ++k)
            grad.push_back(u(gen));
        for (i64 k = 0; k < 5 * npts; ++k)
            oper.push_back(u(gen));
    }
    vec3 r(i64 k) const { return {xyz[3 * (off + k)], xyz[3 * (off + k) + 1], xyz[3 * (off + k) + 2]}; }
    vec3 centre(i64 f) const {
        const i64 a = atom_of[f - 1] - 1;
        return {xyzat[3 * a], xyzat[3 * a + 1], xyzat[3 * a + 2]};
    }
    double f(i64 g, i64 k) const { return phi[(g - 1) * npts + k]; }
    vec3 df(i64 g, i64 k) const {
        const double* d = &grad[3 * ((g - 1) * npts + k)];
        return {d[0], d[1], d[2]};
    }
    // the stored element of component c for p > q
    double expected(int fam, i64 p, i64 q, int c) const {
        const vec3 rp = centre(p), rq = centre(q), dr{rq[0] - rp[0], rq[1] - rp[1], rq[2] - rp[2]};
        double s = 0.0;
        for (i64 k = 0; k < npts; ++k) {
            const double* o = &oper[5 * k];
            const vec3 rk = r(k), P{o[1], o[2], o[3]}, gp = df(p, k), gq = df(q, k);
            const double fp = f(p, k), fq = f(q, k);
            double scal = 2.0 * o[0] * fp * fq;
            if (fam >= 1) {
                for (int d = 0; d < 3; ++d)
                    scal += P[d] * (fp * gq[d] + fq * gp[d]);
            }
            if (fam == 2) scal += 2.0 * o[4] * (gp[0] * gq[0] + gp[1] * gq[1] + gp[2] * gq[2]);
            s += cross(dr, rk)[c] * scal;
            if (fam >= 1) s += cross(dr, P)[c] * fp * fq;
            if (fam == 2) {
                const vec3 a{rk[0] - rp[0], rk[1] - rp[1], rk[2] - rp[2]},
                    b{rk[0] - rq[0], rk[1] - rq[1], rk[2] - rq[2]};
                s += 2.0 * o[4] * (fp * cross(a, gq)[c] - fq * cross(b, gp)[c]);
            }
        }
        return s;
    }
    // the routine with the functions listed in the order iq, all sizes qs
    std::vector<double> run(int fam, const std::vector<i64>& iq, const std::vector<double>& qs,
                            double thr) const {
        const i64 l = i64(iq.size());
        std::vector<double> val, dval, zw;
        for (i64 g : iq) {
            for (i64 k = 0; k < npts; ++k) {
                val.push_back(f(g, k));
                zw.push_back(2.0 * oper[5 * k] * f(g, k));
                const vec3 d = df(g, k);
                dval.insert(dval.end(), d.begin(), d.end());
            }
        }
        std::vector<double> op4;
        for (i64 k = 0; k < npts; ++k)
            op4.insert(op4.end(), &oper[5 * k], &oper[5 * k] + 4);
        std::vector<double> res(3 * ntri, 0.0);
        if (fam == 0) {
            qx::csloper(ntri, qs.data(), thr, npts, zw.data(), val.data(), iq.data(), l, res.data(), off,
                        xyz.data(), atom_of.data(), xyzat.data());
        } else if (fam == 1) {
            qx::csgroper(ntri, qs.data(), thr, npts, zw.data(), val.data(), iq.data(), op4.data(),
                         dval.data(), l, res.data(), off, xyz.data(), atom_of.data(), xyzat.data());
        } else {
            qx::csmoper(ntri, qs.data(), thr, npts, zw.data(), val.data(), iq.data(), oper.data(),
                        dval.data(), l, res.data(), off, xyz.data(), atom_of.data(), xyzat.data());
        }
        return res;
    }
};

TEST(CrossTerms, EqualTheirDefiningSumsInAnyListOrder) {
    const fixture x;
    const std::vector<double> ones(5, 1.0);
    for (int fam : {0, 1, 2}) {
        SCOPED_TRACE(fam);
        const auto a = x.run(fam, {3, 1, 4, 2, 5}, ones, 0.0);
        const auto b = x.run(fam, {1, 3, 4, 5, 2}, ones, 0.0);
        for (i64 p = 1; p <= 5; ++p) {
            for (i64 q = 1; q <= p; ++q) {
                const i64 pos = p * (p - 1) / 2 + q - 1;
                for (int c = 0; c < 3; ++c) {
                    const double want = p == q ? 0.0 : x.expected(fam, p, q, c);
                    EXPECT_NEAR(a[c * 15 + pos], want, 1e-13) << p << " " << q << " " << c;
                    EXPECT_NEAR(b[c * 15 + pos], a[c * 15 + pos], 1e-13);
                }
                // a same-atom pair: nothing from the LDA and GGA terms, the kinetic term in the meta-GGA
                if (p != q && x.atom_of[p - 1] == x.atom_of[q - 1]) {
                    if (fam == 2) {
                        EXPECT_NE(a[pos], 0.0);
                    } else {
                        EXPECT_EQ(a[pos], 0.0);
                    }
                }
            }
        }
    }
}

TEST(CrossTerms, Screening) {
    const fixture x;
    // empty list, or a first function below 1e-14: unchanged
    for (int fam : {0, 1, 2}) {
        for (double v : x.run(fam, {}, {}, 0.0))
            EXPECT_EQ(v, 0.0);
        for (double v : x.run(fam, {1, 3}, {9e-15, 9e-15}, 0.0))
            EXPECT_EQ(v, 0.0);
    }
    // the pair (3, 1) passes, (4, .) fails and ends the inner loop: pairs of 4 and of later j are skipped
    const auto r = x.run(0, {1, 3, 4}, {1.0, 0.5, 0.1}, 0.2);
    EXPECT_NEAR(r[3 * 2 / 2 + 0], x.expected(0, 3, 1, 0), 1e-13);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r[c * 15 + 4 * 3 / 2 + 0], 0.0);
        EXPECT_EQ(r[c * 15 + 4 * 3 / 2 + 2], 0.0);
    }
}

} // namespace
