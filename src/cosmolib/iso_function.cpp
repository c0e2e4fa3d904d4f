// The box frame and the cavity function of the isodensity and isorad cavities.
#include "cosmolib/iso_cavity.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::cosmo {

namespace {

using i64 = std::int64_t;

// c must not share storage with a or b, because c[0] is stored before a[0] and b[0] are read for
// the other components.
inline void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
inline double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double norm(const double* a) {
    return std::sqrt(dot(a, a));
}
// d(u/|u|) from u and du
inline void dnormalise(const double* u, const double* du, double* out) {
    // The second term removes the part of du along u, so the result is perpendicular to u. u must
    // not be zero.
    const double n = norm(u), ud = dot(u, du);
    for (int i = 0; i < 3; ++i) out[i] = du[i] / n - u[i] * ud / (n * n * n);
}

} // namespace

// Takes the axes from the atoms: the first points from their mean position to the farthest atom,
// the others come from cross products with a second atom's direction. dbvec holds the derivative
// of component i of axis k by coordinate j of atom a. A single atom gets the Cartesian axes with
// zero derivatives and returns before the extents are searched.
bvec_result get_bvec(const std::vector<double>& xyz, i64 natoms, std::ostream* out) {
    bvec_result r;
    const i64 n = natoms;
    r.dbvec.assign(std::size_t(27 * std::max<i64>(n, 0)), 0.0);
    const auto R = [&](i64 a) { return &xyz[std::size_t(3 * a)]; };
    if (n == 1) {
        r.bvec = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int d = 0; d < 3; ++d) r.centre[d] = xyz[std::size_t(d)];
        return r;
    }
    double* c = r.centre;
    for (i64 a = 0; a < n; ++a)
        for (int d = 0; d < 3; ++d) c[d] += R(a)[d] / double(n);
    // first axis: the farthest atom
    i64 o = -1;
    double smax = 0.0;
    for (i64 a = 0; a < n; ++a) {
        const double v[3] = {R(a)[0] - c[0], R(a)[1] - c[1], R(a)[2] - c[2]};
        const double s = norm(v);
        if (s > smax) {
            smax = s;
            o = a;
        }
    }
    // Atoms that all sit at one point give no axis; the frame would divide by zero.
    if (o < 0) quit("COSMO: ERROR: get_bvec: all atoms sit at one point, the cavity box has no axes");
    double v[3], e1[3];
    for (int d = 0; d < 3; ++d) v[d] = R(o)[d] - c[d];
    const double S = norm(v);
    for (int d = 0; d < 3; ++d) e1[d] = v[d] / S;
    // second reference direction: the atom farthest from the first axis
    i64 o2 = -1;
    double dmax = 0.0;
    for (i64 a = 0; a < n; ++a) {
        const double u[3] = {R(a)[0] - c[0], R(a)[1] - c[1], R(a)[2] - c[2]};
        const double ra = norm(u);
        if (ra < 1.0e-4) continue;
        const double ca = dot(e1, u) / ra;
        // An atom within about 0.8 degrees of the first axis spans no plane with it. If no atom
        // passes, o2 stays -1 and the fallback below applies.
        if (std::fabs(std::fabs(ca) - 1.0) < 1.0e-4) continue;
        // For ra = 5 and ca = 0.6 the distance from the axis is 5 * 0.8 = 4.
        const double dist = std::fabs(ca) < 1.0e-4 ? ra : ra * std::sqrt(1.0 - ca * ca);
        if (dist > dmax) {
            dmax = dist;
            o2 = a;
        }
    }
    double w[3] = {0, 0, 0};
    if (o2 >= 0) {
        for (int d = 0; d < 3; ++d) w[d] = R(o2)[d] - c[d];
    } else {
        // With all atoms on one line, the Cartesian direction in which e1 is smallest is used,
        // which keeps the cross product away from zero. For e1 = (0, 0, 1) k stays 0.
        int k = 0;
        if (std::fabs(e1[1]) < std::fabs(e1[0])) k = 1;
        if (std::fabs(e1[2]) < std::fabs(e1[0]) && std::fabs(e1[2]) < std::fabs(e1[1])) k = 2;
        w[k] = 1.0;
    }
    double t3[3], t2[3];
    // t2 is minus the part of w perpendicular to e1. With e1 along x and w along y the axes become
    // x, -y, z, a left-handed set.
    cross(e1, w, t3);
    cross(e1, t3, t2);
    double e[3][3];
    for (int d = 0; d < 3; ++d) {
        e[0][d] = e1[d];
        e[1][d] = t2[d] / norm(t2);
        e[2][d] = t3[d] / norm(t3);
    }
    for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 3; ++d) r.bvec[std::size_t(3 * k + d)] = e[k][d];
    // derivatives with the choice of o, o2 and the fallback held fixed
    for (i64 a = 0; a < n; ++a)
        for (int j = 0; j < 3; ++j) {
            double de1[3], dw[3] = {0, 0, 0}, dt3[3], dt2[3], tmp[3], tmp2[3];
            // Moving an atom also moves the centre by 1/n of the step. With three atoms the factor
            // is 2/3 for atom o and -1/3 for the others.
            const double fo = (a == o ? 1.0 : 0.0) - 1.0 / double(n);
            for (int i = 0; i < 3; ++i) de1[i] = fo * ((i == j ? 1.0 : 0.0) / S - v[i] * v[j] / (S * S * S));
            if (o2 >= 0) dw[j] = (a == o2 ? 1.0 : 0.0) - 1.0 / double(n);
            cross(de1, w, tmp);
            cross(e1, dw, tmp2);
            for (int i = 0; i < 3; ++i) dt3[i] = tmp[i] + tmp2[i];
            cross(de1, t3, tmp);
            cross(e1, dt3, tmp2);
            for (int i = 0; i < 3; ++i) dt2[i] = tmp[i] + tmp2[i];
            double de2[3], de3[3];
            dnormalise(t2, dt2, de2);
            dnormalise(t3, dt3, de3);
            const double* de[3] = {de1, de2, de3};
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) r.dbvec[std::size_t(i + 3 * (a + n * (j + 3 * k)))] = de[k][i];
        }
    // extents
    for (i64 a = 0; a < n; ++a) {
        const double u[3] = {R(a)[0] - c[0], R(a)[1] - c[1], R(a)[2] - c[2]};
        const double ra = norm(u);
        if (ra < 1.0e-4) continue;
        // The extents keep the full distance from the centre, not its projection on the axis. An
        // atom nearly perpendicular to an axis counts for neither of its ends, and the stored
        // indices start at 1.
        for (int k = 0; k < 3; ++k) {
            const double cs = dot(e[k], u) / ra;
            if (std::fabs(cs) < 1.0e-4) continue;
            if (cs >= 0.0) {
                if (ra > r.dist_hi[k]) {
                    r.dist_hi[k] = ra;
                    r.idx_hi[k] = a + 1;
                }
            } else if (ra > r.dist_lo[k]) {
                r.dist_lo[k] = ra;
                r.idx_lo[k] = a + 1;
            }
        }
    }
    const double p[3] = {dot(e[0], e[1]), dot(e[0], e[2]), dot(e[1], e[2])};
    for (int k = 0; k < 3; ++k)
        if (std::fabs(p[k]) > 1.0e-12 || norm(e[k]) - 1.0 > 1.0e-12) {
            cosmo_module::stream_or_unit6(out) << fstr("(a)", "COSMO: ERROR: basis vec. massed up")
                                               << lstr("norm: ", norm(e[0]), norm(e[1]), norm(e[2]))
                                               << lstr("vec. prod: ", p[0], p[1], p[2]);
            quit("COSMO: ERROR basis vector massed up");
        }
    return r;
}

// Returns ln S and leaves its derivatives by the atom positions in dpos. S adds an exponential for
// each of the three nearest slots and a term for each pair of near atoms. At distance d = 1 from a
// lone atom S is about 1, so the zero level of the function is that atom's sphere.
double calc_rad_based_func(const cavity_function_input& in, const double* p, std::vector<double>& dpos) {
    struct slot {
        double v[3] = {0, 0, 0};
        double rad = 0.0, d = 5.0;
        i64 atom = 0;
    };
    // The nearest 20 atoms in rising order of d. Empty slots hold d = 5, so an atom beyond five
    // radii is not taken in.
    slot s[20];
    const i64 n = in.natoms;
    const std::vector<double>& xyz = *in.xyz;
    for (i64 a = 0; a < n; ++a) {
        slot t;
        for (int k = 0; k < 3; ++k) t.v[k] = xyz[std::size_t(3 * a + k)] - p[k];
        t.rad = (*in.srad)[std::size_t(a)] - in.rsolv;
        t.d = norm(t.v) / t.rad;
        t.atom = a + 1;
        if (t.d > s[19].d) continue;
        s[19] = t;
        for (int k = 19; k > 0 && s[k].d <= s[k - 1].d; --k) std::swap(s[k], s[k - 1]);
    }
    dpos.assign(std::size_t(3 * n), 0.0);
    double S = 0.0;
    for (int k = 0; k < 3; ++k) {
        // An empty slot adds only exp(-60), which also keeps S above zero far from all atoms.
        const double e = std::exp(-15.0 * (s[k].d - 1.0));
        S += e;
        if (s[k].atom > 0)
            for (int c = 0; c < 3; ++c)
                dpos[std::size_t(3 * (s[k].atom - 1) + c)] += -15.0 * e * s[k].v[c] / (s[k].d * s[k].rad * s[k].rad);
    }
    int m = 0;
    for (int k = 0; k < 20; ++k)
        if (s[k].d < 5.0) m = k + 1;
    for (int i = 0; i < m; ++i)
        for (int j = i + 1; j < m; ++j) {
            const slot &a = s[i], &b = s[j];
            // The pair term fills the gap between neighbours. Midway between two atoms at d = 1.2
            // each, q = 2.44 and P is about 4.8, so ln S is about 1.6 although the point lies
            // outside both spheres.
            const double cij = dot(a.v, b.v) / (a.rad * b.rad), q = 1.0 - cij;
            const double E = std::exp(-9.0 * (a.d + b.d - 2.0)), P = 5.0 * q * q * q * q * E;
            S += P;
            for (int c = 0; c < 3; ++c) {
                dpos[std::size_t(3 * (a.atom - 1) + c)] +=
                    -9.0 * P * a.v[c] / (a.d * a.rad * a.rad) - 20.0 * E * q * q * q * b.v[c] / (a.rad * b.rad);
                dpos[std::size_t(3 * (b.atom - 1) + c)] +=
                    -9.0 * P * b.v[c] / (b.d * b.rad * b.rad) - 20.0 * E * q * q * q * a.v[c] / (a.rad * b.rad);
            }
        }
    for (double& x : dpos) x /= S;
    return std::log(S);
}

// dpos holds the derivatives of the radial function on every path, also when the returned value
// comes from the density.
double calc_pseudodens(const cavity_function_input& in, const double* p, i64 mode, std::vector<double>& dpos) {
    double f = calc_rad_based_func(in, p, dpos);
    if (in.isorad || mode != 2) return f;
    // Far from the surface only the sign is returned, which spares the density evaluation.
    if (std::fabs(f) > 10.0) return f / std::fabs(f);
    double W = 0.0, V = 0.0;
    for (i64 a = 0; a < in.natoms; ++a) {
        double r2 = 0.0;
        for (int k = 0; k < 3; ++k) r2 += std::pow((*in.xyz)[std::size_t(3 * a + k)] - p[k], 2);
        const double rad = (*in.srad)[std::size_t(a)] - in.rsolv;
        const double d2 = r2 / (rad * rad);
        // Near atoms dominate the mean of 1/deniso, so the result is zero where rho equals the
        // local threshold. One atom with deniso 0.001 and rho = 0.002 gives ln 2, about 0.69.
        const double w = std::exp(-d2 * d2);
        W += w;
        V += w / (*in.deniso)[std::size_t(a)];
    }
    if (!in.rho) quit("COSMO: calc_pseudodens: the isodensity cavity needs the density");
    const double rho = in.rho(p);
    // No density (or a negative one from an indefinite matrix) is far outside: the clamp's lower end.
    if (!(rho > 0.0) || W <= 0.0) return -10.0;
    return std::clamp(std::log(rho * V / W), -10.0, 10.0);
}

} // namespace qx::cosmo
