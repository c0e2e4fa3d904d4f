// Slater exchange of one spin channel, evaluated through rhos and its radius rss with
// rhos^(1/3) = (4 pi/3)^(-1/3) / rss. Each term uses the input the formula names, so a mismatched pair is
// taken as given.
#include "dftlib/xc_kernels.hpp"

namespace qx {
namespace {
constexpr double c0 = 0.5772520973386899; // (3/2) (3/(4 pi))^(2/3)
constexpr double c1 = 0.7696694631182532; // (4/3) c0
constexpr double c2 = 1.074661302677646;  // (4/9) (4 pi/3) c0
constexpr double c3 = 0.7164408684517642; // (8/27) (4 pi/3) c0
} // namespace

void xds_r0(const double& w, const double& rhos, const double& rss, double& e) {
    e -= c0 * w * rhos / rss;
}

void xds_r1(const double& w, const double& rhos, const double& rss, double& d_r, double& e) {
    d_r -= c1 * w / rss;
    e -= c0 * w * rhos / rss;
}

void xds_r2(const double& w, const double& rhos, const double& rss, double& d_r_r, double& d_r, double& e) {
    d_r_r -= c2 * w * rss * rss;
    xds_r1(w, rhos, rss, d_r, e);
}

void xds_r3(const double& w, const double& rhos, const double& rss, double& d_r_r_r, double& d_r_r,
            double& d_r, double& e) {
    d_r_r_r += c3 * w * rss * rss / rhos;
    xds_r2(w, rhos, rss, d_r_r, d_r, e);
}

} // namespace qx
