/*
 * Adds cross-product integrals over one grid batch to three packed antisymmetric matrices, for
 * LDA, GGA and meta-GGA potentials. A single template does the work: it walks the pairs of listed
 * functions, stops once their sizes fall too low, sums three components over the points and stores
 * them once per pair with the sign the lower triangle needs. The public functions only select the
 * family; the LDA one passes null for the potential values and gradients, which that family does
 * not read. Nothing is kept between calls, so batches build up only in the caller's result array.
 */
#include "dftlib/xc_cross_terms.hpp"

#include <array>

namespace qx {

namespace {

using i64 = std::int64_t;
using vec3 = std::array<double, 3>;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

vec3 cross(const vec3& a, const vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The list ends at the first function below this size (1e-14 as a single-precision constant).
constexpr double smallest = static_cast<double>(1.0e-14f);

// fam 0 LDA, 1 GGA, 2 meta-GGA; oper holds nv values per point.
template <int fam>
void cross_terms(i64 ntri, const double* quasum, double thr, i64 npts, const double* zwerta,
                 const double* fval, const i64* ibf, const double* oper, const double* fgrad, i64 nsig,
                 double* result, i64 ioffset, const double* xyz, const i64* atom_of, const double* xyzat) {
    constexpr i64 nv = fam == 2 ? 5 : 4;
    const double* pts = xyz + 3 * ioffset;
    for (i64 i = 0; i < nsig; ++i) {
        if (quasum[i] < smallest) return;
        const i64 mu = ibf[i];
        const i64 amu = atom_of[mu - 1];
        const vec3 rmu{xyzat[3 * (amu - 1)], xyzat[3 * (amu - 1) + 1], xyzat[3 * (amu - 1) + 2]};
        for (i64 j = 0; j < i; ++j) {
            // Leaving the loop, instead of skipping one pair, is right only if quasum never
            // increases along the list: with thr 1e-10, sizes 1e-4 and 1e-7 give 1e-11 and stop
            // it, and later j are no larger.
            if (thr > quasum[j] * quasum[i]) break;
            const i64 nu = ibf[j];
            const i64 anu = atom_of[nu - 1];
            const bool same = amu == anu;
            // With both functions on one atom dr is zero and the LDA and GGA terms vanish; the
            // meta-GGA terms in rm and rn do not.
            if (fam < 2 && same) continue;
            const vec3 rnu{xyzat[3 * (anu - 1)], xyzat[3 * (anu - 1) + 1], xyzat[3 * (anu - 1) + 2]};
            const vec3 dr{rnu[0] - rmu[0], rnu[1] - rmu[1], rnu[2] - rmu[2]};
            vec3 sum{0.0, 0.0, 0.0};
            for (i64 k = 0; k < npts; ++k) {
                const vec3 r{pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]};
                const double fm = fval[i * npts + k], fn = fval[j * npts + k];
                vec3 term{0.0, 0.0, 0.0};
                auto add = [&term](const vec3& v, double f) {
                    for (int c = 0; c < 3; ++c)
                        term[zu(c)] += f * v[zu(c)];
                };
                if (fam == 0) {
                    add(cross(dr, r), zwerta[i * npts + k] * fn);
                } else {
                    const double* o = oper + nv * k;
                    const double* gm = fgrad + 3 * (i * npts + k);
                    const double* gn = fgrad + 3 * (j * npts + k);
                    const vec3 P{o[1], o[2], o[3]};
                    if (!same) {
                        double pg = 0.0;
                        for (int c = 0; c < 3; ++c)
                            pg += P[zu(c)] * (fm * gn[c] + fn * gm[c]);
                        double s = zwerta[i * npts + k] * fn + pg;
                        if (fam == 2) s += 2.0 * o[4] * (gm[0] * gn[0] + gm[1] * gn[1] + gm[2] * gn[2]);
                        add(cross(dr, r), s);
                        // The derivative of dr x r along P is dr x P, the part of the product rule
                        // that pg, which differentiates only the two functions, leaves out.
                        add(cross(dr, P), fm * fn);
                    }
                    if (fam == 2) {
                        const vec3 rm{r[0] - rmu[0], r[1] - rmu[1], r[2] - rmu[2]};
                        const vec3 rn{r[0] - rnu[0], r[1] - rnu[1], r[2] - rnu[2]};
                        add(cross(rm, {gn[0], gn[1], gn[2]}), 2.0 * o[4] * fm);
                        // Trading the two functions turns this and the previous term into their
                        // negatives, as the antisymmetric matrix requires.
                        add(cross(rn, {gm[0], gm[1], gm[2]}), -2.0 * o[4] * fn);
                    }
                }
                for (int c = 0; c < 3; ++c)
                    sum[zu(c)] += term[zu(c)];
            }
            // Zero-based place in the packed lower triangle: functions 3 and 1 give 3 * 2 / 2 + 1
            // - 1 = 3, whichever of them comes first in the list.
            const i64 pos = mu > nu ? mu * (mu - 1) / 2 + nu - 1 : nu * (nu - 1) / 2 + mu - 1;
            // The sum changes sign when mu and nu trade places, so a pair met with mu < nu is
            // negated to give the lower-triangle element.
            const double sg = mu > nu ? 1.0 : -1.0;
            for (int c = 0; c < 3; ++c)
                result[c * ntri + pos] += sg * sum[zu(c)];
        }
    }
}

} // namespace

void csloper(i64 ntri, const double* quasum, double thr, i64 npts, const double* zwerta, const double* fval,
             const i64* ibf, i64 nsig, double* result, i64 ioffset, const double* xyz, const i64* atom_of,
             const double* xyzat) {
    cross_terms<0>(ntri, quasum, thr, npts, zwerta, fval, ibf, nullptr, nullptr, nsig, result, ioffset, xyz,
                   atom_of, xyzat);
}

void csgroper(i64 ntri, const double* quasum, double thr, i64 npts, const double* zwerta, const double* fval,
              const i64* ibf, const double* oper, const double* fgrad, i64 nsig, double* result, i64 ioffset,
              const double* xyz, const i64* atom_of, const double* xyzat) {
    cross_terms<1>(ntri, quasum, thr, npts, zwerta, fval, ibf, oper, fgrad, nsig, result, ioffset, xyz,
                   atom_of, xyzat);
}

void csmoper(i64 ntri, const double* quasum, double thr, i64 npts, const double* zwerta, const double* fval,
             const i64* ibf, const double* oper, const double* fgrad, i64 nsig, double* result, i64 ioffset,
             const double* xyz, const i64* atom_of, const double* xyzat) {
    cross_terms<2>(ntri, quasum, thr, npts, zwerta, fval, ibf, oper, fgrad, nsig, result, ioffset, xyz,
                   atom_of, xyzat);
}

} // namespace qx
