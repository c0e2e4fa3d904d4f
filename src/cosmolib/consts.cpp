/*
 * Builds a molecular cavity surface out of small segments and measures its area and volume. The
 * entry point runs the construction under a memory guard. The construction goes atom by atom: it
 * turns a grid of directions into a local frame, drops points buried in neighbouring spheres and
 * groups the rest into segments. When the sphere segments of all atoms stand, the seam step
 * appends arc and triple-point segments to the same result, continuing the shared count nps. Outer
 * copies of the sphere segments come last. Area and volume are summed across both steps, so the
 * places where their factors are applied matter.
 */
#include "cosmolib/consts.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qx::cosmo {

namespace {

using i64 = std::int64_t;
using vec3 = std::array<double, 3>;

// The comparison margin of the cavity code, the single-precision value of 1e-15.
constexpr double tol = 1.0000000036e-15;
constexpr double pi = std::numbers::pi;

vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 add(const vec3& a, const vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
vec3 scale(double s, const vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double len(const vec3& a) { return std::sqrt(dot(a, a)); }
vec3 cross(const vec3& a, const vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The vector must not have zero length, since its length is the divisor.
vec3 unit(const vec3& a) { return scale(1.0 / len(a), a); }

vec3 col(const std::vector<double>& m, i64 k) { // column k (from 1) of a (3, n) array
    const auto o = std::size_t(3 * (k - 1));
    return {m[o], m[o + 1], m[o + 2]};
}
void set_col(std::vector<double>& m, i64 k, const vec3& v) {
    const auto o = std::size_t(3 * (k - 1));
    m[o] = v[0];
    m[o + 1] = v[1];
    m[o + 2] = v[2];
}

// Shared by both phases, so running out of columns reads the same for sphere and seam segments.
const char* const idim_text = "COSMO: consts: nps is greater than idim-> try to alloc. more segments";

// The seam step of a closed cavity: arc segments along the exposed parts of every intersection circle,
// triple-point segments where the probe touches three spheres, and one record per exposed circle.
class seam_builder {
public:
    seam_builder(const consts_input& in, consts_result& r, const std::vector<vec3>& x,
                 const std::vector<std::vector<i64>>& lipa, const std::vector<int>& has_segments,
                 std::vector<double>& dirs)
        : in_(in), r_(r), x_(x), lipa_(lipa), has_(has_segments), pos_(dirs) {}

    // Visits each overlapping pair once by taking only j > i from the neighbour list of i. Atoms
    // whose flag is not 0 own no sphere segment and are passed over. The record arrays start with
    // room for six circles per atom and are cut to the nsude records used once all pairs succeed.
    bool run() {
        r_.nsude = 0;
        const i64 n = in_.natoms;
        r_.sude.assign(std::size_t(4 * 6 * n), 0.0);
        r_.isude.assign(std::size_t(4 * 6 * n), 0);
        for (i64 i = 1; i <= n - 1; ++i) {
            if (has_[std::size_t(i - 1)] != 0) continue;
            for (i64 j : lipa_[std::size_t(i - 1)]) {
                if (j <= i || has_[std::size_t(j - 1)] != 0) continue;
                if (!pair(i, j)) return false;
            }
        }
        r_.sude.resize(std::size_t(4 * r_.nsude));
        r_.isude.resize(std::size_t(4 * r_.nsude));
        return true;
    }

private:
    double s(i64 a) const { return in_.srad[std::size_t(a - 1)]; }
    const vec3& X(i64 a) const { return x_[std::size_t(a - 1)]; }

    bool fail(const std::string& text) {
        r_.ierr = -1;
        r_.errmsg = text;
        return false;
    }

    // One more seam segment; false when the columns are full (normal mode).
    bool add_segment(i64 atom, const vec3& p, const vec3& normal, double area) {
        // The count, area and volume grow before the mode test, so a statistics run still gets the
        // number of segments without a column being written. The term normal·p·area is three times
        // the segment's share of the volume by the divergence theorem; the caller divides by 3
        // after the seam step.
        ++r_.nps;
        r_.area += area;
        r_.volume += dot(normal, p) * area;
        if (in_.stati) return true;
        if (r_.nps > in_.idim) return fail(idim_text);
        r_.iatsp[std::size_t(r_.nps - 1)] = atom;
        set_col(pos_, r_.nps, p);
        set_col(r_.normals, r_.nps, normal);
        r_.ar[std::size_t(r_.nps - 1)] = area;
        return true;
    }

    // t lies at distance srad from all three centres. The probe sphere of radius rsolv around it
    // is cut by the directions to the centres into a spherical triangle, which is shared out as
    // three equal segments, one per atom. Returning true without adding anything is a normal
    // outcome; false means the columns ran out.
    bool triple(i64 i, i64 j, i64 k, const vec3& t) {
        const double rs = in_.rsolv;
        const double dij = len(sub(X(j), X(i))), djk = len(sub(X(k), X(j))), dik = len(sub(X(k), X(i)));
        // All three pairs must be close enough, otherwise no triangle is made. With radii of 5 and
        // rsolv of 1, each distance may be at most 9.
        if (!(dij <= s(i) + s(j) - rs && djk <= s(j) + s(k) - rs && dik <= s(i) + s(k) - rs)) return true;
        const std::array<i64, 3> at = {i, j, k};
        std::array<vec3, 3> nv;
        for (int m = 0; m < 3; ++m) nv[std::size_t(m)] = unit(sub(X(at[std::size_t(m)]), t));
        const vec3 sv = unit(add(add(nv[0], nv[1]), nv[2]));
        // The area of a spherical triangle is its angle sum minus pi, times the radius squared.
        // For three mutually perpendicular directions each angle is pi/2, so e ends at pi/2 and
        // each atom gets pi/6, about 0.524, times rs squared.
        double e = -pi;
        for (int m = 0; m < 3; ++m) {
            const vec3& a = nv[std::size_t(m)];
            const vec3& b = nv[std::size_t((m + 1) % 3)];
            const vec3& c = nv[std::size_t((m + 2) % 3)];
            const double ab = dot(a, b), ac = dot(a, c);
            double ca = (dot(b, c) - ab * ac) / (std::sqrt(1.0 - ab * ab) * std::sqrt(1.0 - ac * ac));
            // Rounding can push the cosine just past 1 in size, where acos would return NaN.
            ca = std::clamp(ca, -1.0, 1.0);
            e += std::acos(ca);
        }
        const double a3 = e * rs * rs / 3.0;
        if (a3 < 0.5 / double(in_.nspa)) return true;
        const vec3 nn = cross(sub(X(j), X(i)), sub(X(k), X(i)));
        for (int m = 0; m < 3; ++m) {
            // Each segment centre is pulled from its atom's direction towards the common middle
            // direction sv, which places it inside the triangle rather than at a corner.
            const vec3 w = add(nv[std::size_t(m)], scale(1.4, sv));
            const vec3 wh = unit(w);
            const vec3 p = add(t, scale(rs, wh));
            // The ratio measures how far p lies from t towards the plane of the three centres.
            // Above 1 the point has passed through that plane, so it is dropped.
            if (dot(nn, sub(p, t)) / dot(nn, sub(X(i), t)) > 1.0) continue;
            if (!add_segment(at[std::size_t(m)], p, scale(-1.0, wh), a3)) return false;
        }
        return true;
    }

    // Handles the circle where spheres i and j meet: finds which arcs no third sphere covers, adds
    // triple-point segments at the arc ends, lays two interlocking rows of triangles along the
    // arcs and stores one record for the circle.
    bool pair(i64 i, i64 j) {
        const double si = s(i), sj = s(j), rs = in_.rsolv;
        const vec3 dv = sub(X(j), X(i));
        const double d = len(dv);
        // ci and cj are the cosines, at each centre, between the axis and a circle point. With
        // both radii 5 and d = 6 they are 0.6, the circle radius a is 5 * 0.8 = 4 and its centre z
        // lies 3 from atom i.
        const double ci = (d * d - (sj * sj - si * si)) / (2.0 * si * d);
        const double cj = (sj * sj - si * si + d * d) / (2.0 * d * sj);
        const double a = si * std::sqrt(std::max(0.0, 1.0 - ci * ci));
        const vec3 z = add(X(i), scale(si * ci / d, dv));
        const double shift = (ci + cj) * rs / d;
        // The weights run smoothly from 0 for a vanishing circle to 1 when the circle radius
        // equals the sphere radius. They decide how far a triangle's apex moves from the axis out
        // to the circle. If one centre lies beyond the circle plane, the cosines differ in sign
        // and both weights become 1.
        double wi = (1.0 - std::cos(pi * a / si)) / 2.0, wj = (1.0 - std::cos(pi * a / sj)) / 2.0;
        if (ci * cj < 0.0) {
            wi = 1.0;
            wj = 1.0;
        }
        // Any direction not parallel to the axis can start the circle's angle. The grid left by
        // the last atom supplies one, and its second point steps in when the first is nearly
        // parallel, as the cross product would then be too short to normalise.
        vec3 q = col(r_.bgridat, 1);
        if (len(cross(dv, q)) < 1e-5) q = col(r_.bgridat, 2);
        const vec3 dq = cross(dv, q);
        // u and v both have length a and are perpendicular to the axis and to each other, so a
        // circle point is z plus cos·u plus sin·v with no further factor.
        const vec3 u = scale(a / len(dq), dq);
        const vec3 v = scale(1.0 / d, cross(dv, u));
        auto circle = [&](double ph) { return add(z, add(scale(std::cos(ph), u), scale(std::sin(ph), v))); };

        std::vector<std::pair<double, int>> cr;
        bool touched = false;
        const auto& block = lipa_[std::size_t(i - 1)];
        for (i64 k : block) {
            if (k == j) continue;
            const vec3 y = sub(X(k), z);
            const double yl = len(y);
            const double cb = dot(dv, y) / (d * yl);
            const double sb = std::sqrt(std::max(0.0, 1.0 - cb * cb));
            // A third centre on the circle's axis sees every circle point at the same distance: no
            // crossing, and the circle is touched when it lies inside that sphere.
            if (sb == 0.0 || a == 0.0) {
                if (yl * yl + a * a < s(k) * s(k)) touched = true;
                continue;
            }
            // Cosine of the angle, measured from the direction nearest to k, at which the circle
            // meets sphere k. With a = 4, a centre 4 from z in the circle plane and s(k) = 4 it is
            // 16/32 = 0.5, so the crossings lie 60 degrees to either side. Below -1 the whole
            // circle is covered: it counts as touched but gives no crossing. Above 1 the sphere
            // does not reach it.
            const double cphi = (yl * yl + a * a - s(k) * s(k)) / (2.0 * a * yl * sb);
            if (cphi < 1.0) touched = true;
            if (cphi < -1.0 || cphi > 1.0) continue;
            const vec3 w = scale(a / len(sub(y, scale(yl * cb / d, dv))), sub(y, scale(yl * cb / d, dv)));
            const vec3 wp = scale(1.0 / d, cross(dv, w));
            for (double sigma : {-1.0, 1.0}) {
                const vec3 t =
                    add(z, add(scale(cphi, w), scale(sigma * std::sqrt(std::max(0.0, 1.0 - cphi * cphi)), wp)));
                bool inside = false;
                // A crossing that lies inside yet another sphere is covered and cannot end an
                // exposed arc.
                for (i64 m : block) {
                    if (m == j || m == k) continue;
                    if (s(m) > len(sub(t, X(m)))) {
                        inside = true;
                        break;
                    }
                }
                if (inside) continue;
                const vec3 tz = sub(t, z);
                double ph = std::acos(std::clamp(dot(u, tz) / (a * a), -1.0, 1.0));
                if (dot(v, tz) < 0.0) ph = -ph;
                // tau points along the circle towards growing angle. If it heads towards centre k,
                // the circle is entering that sphere and an exposed arc ends there (-1); otherwise
                // it is leaving and an arc begins (+1).
                const vec3 tau = sub(scale(dot(u, tz), v), scale(dot(v, tz), u));
                const int flag = dot(tau, sub(t, X(k))) < 0.0 ? -1 : 1;
                if (cr.size() == 50) return fail("COSMO problem: ntrp  too big in consts.f");
                cr.emplace_back(ph, flag);
                // Because i < j already holds, asking for k > j lets each trio of atoms be treated
                // from one pair only, not from all three.
                if (k > j && !triple(i, j, k, t)) return false;
            }
        }
        if (cr.size() % 2 != 0) return fail("COSMO problem: odd ntrp in consts.f");
        std::vector<std::pair<double, double>> arcs;
        // No crossing means the circle is either wholly exposed or wholly covered, and touched
        // tells the two apart.
        if (cr.empty()) {
            if (!touched) arcs.emplace_back(0.0, 2.0 * pi);
        } else {
            auto sort_pass = [&] {
                bool swapped = true;
                while (swapped) {
                    swapped = false;
                    for (std::size_t p = 0; p + 1 < cr.size(); ++p) {
                        if (cr[p].first > cr[p + 1].first) {
                            std::swap(cr[p], cr[p + 1]);
                            swapped = true;
                        }
                    }
                }
            };
            sort_pass();
            // Arcs are read as (start, end) pairs, so the list has to begin with a start. A
            // leading end is moved one full turn on and the list sorted again: an end at -2.0 and
            // a start at 1.0 become a single arc from 1.0 to 4.283.
            while (cr[0].second == -1) {
                cr[0].first += 2.0 * pi;
                sort_pass();
            }
            for (std::size_t p = 0; p + 1 < cr.size(); p += 2) arcs.emplace_back(cr[p].first, cr[p + 1].first);
        }
        // Taken after the triple-point segments were added, so that nps0 and count describe just
        // the arc segments of this pair, in columns nps0+1 to nps0+count.
        const i64 nps0 = r_.nps;
        i64 count = 0;
        double big_phi = 0.0;
        const std::array<i64, 2> own = {i, j}, other = {j, i};
        const std::array<double, 2> sw = {wi, wj};
        for (const auto& [pa, pb] : arcs) {
            big_phi += pb - pa;
            // About ten steps per half turn and at least two points. An arc of 1.0 radian gives
            // int(3.18) + 1 = 4 points with delta 1/3, while an arc of 0.2 gets the minimum of 2.
            const i64 npts = std::max(i64(10.0 * (pb - pa) / pi) + 1, i64(2));
            const double delta = (pb - pa) / double(npts - 1);
            auto ph = [&, pa = pa](i64 p) { return pa + double(p - 1) * delta; };
            for (int row = 0; row < 2; ++row) {
                const i64 m = own[std::size_t(row)], o = other[std::size_t(row)];
                const double rm = rs / s(m), ro = rs / s(o), wm = sw[std::size_t(row)];
                // Row 0 has its apexes at odd points and row 1 at even ones, so the triangles
                // interlock. The base spans the neighbouring points on the other atom's side and
                // is clipped at the arc ends. With 4 points, row 0 covers 1 to 2 and 2 to 4, row 1
                // covers 1 to 3 and 3 to 4: three steps on each side.
                for (i64 p = row + 1; p <= npts; p += 2) {
                    const vec3 rmv =
                        add(z, scale(wm, add(scale(std::cos(ph(p)), u), scale(std::sin(ph(p)), v))));
                    const vec3 av =
                        add(add(rmv, scale(rm, sub(X(m), rmv))), scale((1.0 - wm) * shift, sub(X(o), X(m))));
                    const i64 pl = std::max(p - 1, i64(1)), phh = std::min(p + 1, npts);
                    const vec3 ql = circle(ph(pl)), qh = circle(ph(phh));
                    // A circle point is s(o) away from centre o, so the fraction rs/s(o) moves it
                    // exactly rsolv towards that centre, onto the smaller sphere of radius s(o) -
                    // rs.
                    const vec3 b = add(ql, scale(ro, sub(X(o), ql)));
                    const vec3 g = add(qh, scale(ro, sub(X(o), qh)));
                    const vec3 bg = sub(g, b);
                    const double h = len(cross(sub(av, b), bg)) / len(bg);
                    // Half of base times height, with the base taken as the arc length on the
                    // reduced circle of radius a(1 - ro) instead of the chord.
                    const double area = double(phh - pl) * (1.0 - ro) * (a / 2.0) * delta * h;
                    if (area < 0.5 / double(in_.nspa)) continue;
                    // The weights 0.5, 1 and 1 add up to 2.5 and keep the centre near the base, on
                    // the side of atom o, which owns the segment.
                    const vec3 p3 = scale(1.0 / 2.5, add(add(scale(0.5, av), b), g));
                    vec3 nrm = unit(cross(sub(b, av), sub(g, av)));
                    // The corner order gives either sign, so the normal is turned to point away
                    // from the owning atom; the volume sum depends on this direction.
                    if (dot(nrm, sub(p3, X(o))) < 0.0) nrm = scale(-1.0, nrm);
                    ++count;
                    if (!add_segment(o, p3, nrm, area)) return false;
                }
            }
        }
        // A record is written for a circle with any exposed part, even if all its triangles were
        // too small to keep and count is 0. The full-circle terms are scaled by the exposed
        // fraction of the turn.
        if (big_phi > 1e-10) {
            if (r_.nsude == 6 * in_.natoms)
                return fail("COSMO: ERROR: too many seam records in consts (more than 6 per atom)");
            const auto o = std::size_t(4 * r_.nsude);
            r_.isude[o] = i;
            r_.isude[o + 1] = j;
            r_.isude[o + 2] = count;
            r_.isude[o + 3] = nps0;
            // The radii in srad include rsolv and ansude adds it back, so it must be taken off
            // here.
            const ansude_result t = ansude(si - rs, sj - rs, d, rs);
            const double f = big_phi / (2.0 * pi);
            r_.sude[o] = t.f1 * f;
            r_.sude[o + 1] = t.f2 * f;
            r_.sude[o + 2] = t.ds1 * f;
            r_.sude[o + 3] = t.ds2 * f;
            ++r_.nsude;
        }
        return true;
    }

    const consts_input& in_;
    consts_result& r_;
    const std::vector<vec3>& x_;
    const std::vector<std::vector<i64>>& lipa_;
    // 0 marks an atom that owns sphere segments; -1 marks one without.
    const std::vector<int>& has_;
    std::vector<double>& pos_;
};

} // namespace

// Works out the seam terms of a whole circle and, by the chain rule, how they change with d. Names
// ending in p are derivatives with respect to d. s1 and s2 add the exposed sphere part to the seam
// part; f1 and f2 are the seam part alone.
ansude_result ansude(double r1, double r2, double d, double rs) {
    ansude_result r;
    const double s1 = r1 + rs, s2 = r2 + rs;
    const double c1 = (s1 * s1 + d * d - s2 * s2) / (2.0 * s1 * d);
    const double c2 = (s2 * s2 + d * d - s1 * s1) / (2.0 * s2 * d);
    // Besides giving zeros for spheres that do not cross, this keeps o1 and o2 above zero, as they
    // are divisors further down.
    if (1.0 - c1 * c1 <= 0.0 || 1.0 - c2 * c2 <= 0.0) return r; // the spheres do not cross
    const double o1 = std::sqrt(1.0 - c1 * c1), o2 = std::sqrt(1.0 - c2 * c2);
    const double a1 = (1.0 - std::cos(pi * o1)) / 2.0, a2 = (1.0 - std::cos(pi * o2)) / 2.0;
    const double c12 = c1 + c2;
    const double f = std::sqrt(std::pow(a2 * rs * c12, 2) + std::pow(r1 * o1 - a2 * r2 * o2, 2));
    const double k = std::sqrt(std::pow(a1 * rs * c12, 2) + std::pow(r2 * o2 - a1 * r1 * o1, 2));
    r.f1 = pi * r1 * f;
    r.f2 = pi * r2 * k;
    r.s1 = pi * r1 * (2.0 * r1 * (1.0 + c1) + f);
    r.s2 = pi * r2 * (2.0 * r2 * (1.0 + c2) + k);
    const double c1p = (d * d - (s1 * s1 - s2 * s2)) / (2.0 * s1 * d * d);
    const double c2p = (d * d + (s1 * s1 - s2 * s2)) / (2.0 * s2 * d * d);
    const double o1p = -c1 * c1p / o1, o2p = -c2 * c2p / o2;
    const double a1p = (pi / 2.0) * std::sin(pi * o1) * o1p, a2p = (pi / 2.0) * std::sin(pi * o2) * o2p;
    const double c12p = c1p + c2p;
    const double d1 = a2 * rs * c12, d1p = rs * (a2p * c12 + a2 * c12p);
    const double e1 = r1 * o1 - a2 * r2 * o2, e1p = r1 * o1p - r2 * (a2p * o2 + a2 * o2p);
    const double d2 = a1 * rs * c12, d2p = rs * (a1p * c12 + a1 * c12p);
    const double e2 = r2 * o2 - a1 * r1 * o1, e2p = r2 * o2p - r1 * (a1p * o1 + a1 * o1p);
    // f is the root of d1² + e1², so its derivative is (d1·d1p + e1·e1p)/f. At f = 0 that quotient
    // is undefined and just the sphere term is kept.
    r.ds1 = f > 0.0 ? pi * r1 * (2.0 * r1 * c1p + (d1 * d1p + e1 * e1p) / f) : pi * r1 * 2.0 * r1 * c1p;
    r.ds2 = k > 0.0 ? pi * r2 * (2.0 * r2 * c2p + (d2 * d2p + e2 * e2p) / k) : pi * r2 * 2.0 * r2 * c2p;
    return r;
}

void cosmo_getsym(i64 natoms, i64 nsymop, const std::vector<i64>& symnuc, std::vector<i64>& iref,
                  std::vector<i64>& iop) {
    iref.resize(std::size_t(natoms));
    iop.resize(std::size_t(natoms));
    for (i64 a = 1; a <= natoms; ++a) {
        iref[std::size_t(a - 1)] = a;
        iop[std::size_t(a - 1)] = 1;
    }
    for (i64 a = 2; a <= natoms; ++a)
        for (i64 b = 1; b <= a - 1; ++b) {
            // Only atoms that are themselves references may serve as one, so no chains arise.
            // Since b < a, its entry is already final. With two atoms and symnuc {1, 2, 2, 1},
            // operation 2 takes atom 1 to atom 2, so atom 2 gets iref 1 and iop 2. If several
            // operations fit, the last one found stays.
            if (iop[std::size_t(b - 1)] != 1) continue;
            for (i64 g = 2; g <= nsymop; ++g)
                if (symnuc[std::size_t((g - 1) * natoms + (b - 1))] == a) {
                    iref[std::size_t(a - 1)] = b;
                    iop[std::size_t(a - 1)] = g;
                }
        }
}

namespace {

// Places the sphere segments atom by atom, then runs the seam step and adds the outer copies. In
// statistics mode the same work is done, but the result is the segment counts, with area, volume
// and disex2 set to -1.
consts_result build_segments(const consts_input& in) {
    consts_result r;
    const i64 n = in.natoms;
    const i64 idim = in.idim;
    r.cosurf.assign(std::size_t(3 * idim), 0.0);
    r.iatsp.assign(std::size_t(idim), 0);
    r.nar.assign(std::size_t(idim), 0);
    r.ar.assign(std::size_t(idim), 0.0);
    r.nsetf.assign(std::size_t(idim), 0);
    r.nset.assign(std::size_t(n * in.nppa), 0);
    r.normals.assign(std::size_t(3 * idim), 0.0);
    r.bgridat.assign(std::size_t(3 * in.nppa), 0.0);
    r.rotmat.assign(std::size_t(9 * n), 0.0);

    std::vector<vec3> x(static_cast<std::size_t>(n));
    // The shift depends on nothing but the atom number, the axis, phsran and ampran, so equal
    // input gives equal coordinates. All later geometry uses x, not in.xyz.
    for (i64 a = 1; a <= n; ++a)
        for (int c = 0; c < 3; ++c)
            x[std::size_t(a - 1)][std::size_t(c)] =
                in.xyz[std::size_t(3 * (a - 1) + c)] +
                in.ampran * std::cos(std::pow(in.phsran + 5.0 * double(a) + double(c + 1), 1.1));
    auto srad = [&](i64 a) { return in.srad[std::size_t(a - 1)]; };
    auto fail = [&](const std::string& text) {
        r.ierr = -1;
        r.errmsg = text;
        return r;
    };

    std::vector<std::vector<i64>> lipa(static_cast<std::size_t>(n));
    std::vector<int> flag(std::size_t(n), -1);
    std::vector<double> sums(std::size_t(3 * std::max<i64>(idim, 1)), 0.0);
    std::vector<double> pos(std::size_t(3 * std::max<i64>(idim, 1)), 0.0);
    std::vector<i64> cnt(std::size_t(std::max<i64>(idim, 1)), 0), kept(std::size_t(std::max<i64>(idim, 1)), 0);
    std::vector<char> freept(std::size_t(in.nppa), 0);
    std::vector<i64> iref, iop;
    if (in.nsymop > 1) cosmo_getsym(n, in.nsymop, in.symnuc, iref, iop);

    i64 setpos = 1, stat_total = 0;
    double sum_r = 0.0, tprev = 0.0;
    // A segment's even share of the unit sphere is 4 pi/nspa, and a disc of that area has radius
    // ds. For nspa = 100, ds is 0.2, so a point may lie up to 0.4 radian from its segment centre,
    // or 0.8 on a hydrogen-flagged atom.
    const double ds = std::sqrt(4.0 / double(in.nspa));
    const double four_pi = 4.0 * pi;
    for (i64 i = 1; i <= n; ++i) {
        const bool is_h = in.ish[std::size_t(i - 1)] == 1;
        const double cmin = std::cos((is_h ? 4.0 : 2.0) * ds);
        const double ri = srad(i) - in.rsolv;
        const double wi = four_pi * ri * ri / double(in.nppa);
        const vec3& xi = x[std::size_t(i - 1)];
        // neighbours and the three nearest atoms (an atom nearer by less than 0.05 bohr^2 keeps its place)
        std::array<double, 3> nd = {1e20, 1e20, 1e20};
        std::array<i64, 3> na = {0, 0, 0};
        for (i64 j = 1; j <= n; ++j) {
            if (j == i) continue;
            const vec3 dv = sub(x[std::size_t(j - 1)], xi);
            const double d2 = dot(dv, dv);
            if ((srad(i) + srad(j)) * (srad(i) + srad(j)) > d2) lipa[std::size_t(i - 1)].push_back(j);
            // A newcomer enters the third place and moves up while it is clearly nearer. With
            // squared distances 4.00 and then 3.98, the second atom stays behind the first, so
            // near ties follow atom order and the frame does not flip on tiny shifts.
            if (d2 + 0.05 - nd[2] < tol) {
                nd[2] = d2;
                na[2] = j;
                if (nd[2] + 0.05 - nd[1] < tol) {
                    std::swap(nd[1], nd[2]);
                    std::swap(na[1], na[2]);
                    if (nd[1] + 0.05 - nd[0] < tol) {
                        std::swap(nd[0], nd[1]);
                        std::swap(na[0], na[1]);
                    }
                }
            }
        }
        std::array<vec3, 3> e;
        e[0] = na[0] != 0 ? unit(sub(x[std::size_t(na[0] - 1)], xi)) : vec3{1.0, 0.0, 0.0};
        {
            std::vector<vec3> cand;
            for (int c = 1; c < 3; ++c)
                if (na[std::size_t(c)] != 0) cand.push_back(unit(sub(x[std::size_t(na[std::size_t(c)] - 1)], xi)));
            vec3 v{};
            bool found = false;
            for (const auto& c : cand) {
                // The second axis needs a direction at least about 5.7 degrees off the first, or
                // the projection below would divide by almost nothing.
                if (dot(e[0], c) * dot(e[0], c) - 0.99 <= tol) {
                    v = c;
                    found = true;
                    break;
                }
            }
            // Reached for lone atoms, pairs and linear arrangements. It tries made-up directions
            // until one is far enough from e[0]; for e[0] = (1, 0, 0) the first try already gives
            // (0, 0, 1).
            for (double t = 0.0; !found; t += 1.0) {
                const vec3 c = unit(vec3{3.0 * (e[0][1] + t), e[0][2], 2.0 * (t * t + e[0][0])});
                if (dot(e[0], c) * dot(e[0], c) - 0.99 <= tol) {
                    v = c;
                    found = true;
                }
            }
            const double c = dot(e[0], v);
            e[1] = scale(1.0 / std::sqrt(1.0 - c * c), sub(v, scale(c, e[0])));
            e[2] = cross(e[0], e[1]);
        }
        double* rot = &r.rotmat[std::size_t(9 * (i - 1))];
        auto rot_at = [&](double* m, int row, int c) -> double& { return m[row + 3 * c]; };
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < 3; ++c) rot_at(rot, m, c) = e[std::size_t(m)][std::size_t(c)];
        // An image atom takes its frame from its reference, so that both carry matching grids. The
        // reference has a lower number, hence its matrix is already complete. The axes in e are
        // replaced as well, because the grid and the seeds are turned with them.
        if (in.nsymop > 1 && iop[std::size_t(i - 1)] >= 2) {
            const double* rref = &r.rotmat[std::size_t(9 * (iref[std::size_t(i - 1)] - 1))];
            const double* sop = &in.symop[std::size_t(9 * (iop[std::size_t(i - 1)] - 1))];
            // rot = rref * S^T: axis m of atom i is S applied to axis m of the reference atom
            for (int m = 0; m < 3; ++m)
                for (int c = 0; c < 3; ++c) {
                    double t = 0.0;
                    for (int q = 0; q < 3; ++q) t += rref[m + 3 * q] * sop[c + 3 * q];
                    rot_at(rot, m, c) = t;
                }
            for (int m = 0; m < 3; ++m) e[std::size_t(m)] = {rot_at(rot, m, 0), rot_at(rot, m, 1), rot_at(rot, m, 2)};
        }
        for (i64 k = 1; k <= in.nppa; ++k) {
            const vec3 b = col(in.bgrid, k);
            set_col(r.bgridat, k, add(add(scale(b[0], e[0]), scale(b[1], e[1])), scale(b[2], e[2])));
        }
        i64 nfree = 0;
        for (i64 k = 1; k <= in.nppa; ++k) {
            const vec3 u = col(r.bgridat, k);
            // Burial is tested on the enlarged sphere of radius srad, whereas area and volume use
            // the reduced radius ri.
            const vec3 p = add(xi, scale(srad(i), u));
            bool buried = false;
            for (i64 j : lipa[std::size_t(i - 1)])
                if (len(sub(p, x[std::size_t(j - 1)])) - srad(j) < 0.0) {
                    buried = true;
                    break;
                }
            freept[std::size_t(k - 1)] = buried ? 0 : 1;
            if (!buried) {
                // The bracket is the outward direction dotted with the surface point xi + ri·u.
                // For a lone atom the sum is 4 pi ri³, which the later division by 3 turns into
                // the sphere's volume.
                r.volume += (dot(u, xi) + ri) * wi;
                ++nfree;
            }
        }
        // A fully buried atom gets no segments and its flag stays -1, which also keeps it out of
        // the seam step.
        if (nfree == 0) continue;
        r.area += ri * ri * double(nfree);

        const i64 first = r.nps + 1;
        auto new_segment = [&](const vec3& dir) {
            ++r.nps;
            if (r.nps > idim) return false;
            r.iatsp[std::size_t(r.nps - 1)] = i;
            flag[std::size_t(i - 1)] = 0;
            set_col(r.cosurf, r.nps, dir);
            return true;
        };
        const std::vector<double>& seeds = is_h ? in.sgridh : in.sgrid;
        const i64 nseed = is_h ? in.nsph : in.nspa;
        for (i64 q = 1; q <= nseed; ++q) {
            const vec3 sd = col(seeds, q);
            if (!new_segment(add(add(scale(sd[0], e[0]), scale(sd[1], e[1])), scale(sd[2], e[2]))))
                return fail(idim_text);
        }
        // Finds the segment of this atom whose direction is nearest to u. A later one must win by
        // more than tol, so ties go to the lower number. The start value below -1 lets even an
        // opposite direction be chosen.
        auto best_of = [&](const vec3& u, i64& best) {
            double bd = -1.0001;
            best = 0;
            for (i64 j = first; j <= r.nps; ++j) {
                const double t = dot(col(r.cosurf, j), u);
                if (t - bd > tol) {
                    bd = t;
                    best = j;
                }
            }
            return bd;
        };
        // Alternates between giving each free point to its nearest centre and moving each centre
        // to the mean direction of its points, until the summed squared lengths settle within
        // 1e-5.
        for (;;) {
            // assignment pass, restarted whenever a point seeds a new segment
            bool restart = true;
            while (restart) {
                restart = false;
                for (i64 j = first; j <= r.nps; ++j) {
                    cnt[std::size_t(j - 1)] = 0;
                    set_col(sums, j, {0.0, 0.0, 0.0});
                }
                for (i64 k = 1; k <= in.nppa; ++k) {
                    if (freept[std::size_t(k - 1)] == 0) continue;
                    const vec3 u = col(r.bgridat, k);
                    i64 best = 0;
                    const double bd = best_of(u, best);
                    // A point too far from every centre becomes a centre itself. The pass then
                    // starts over with cleared sums, since points assigned earlier may be nearer
                    // to the new one.
                    if (bd < cmin + tol) {
                        if (!new_segment(u)) return fail(idim_text);
                        cnt[std::size_t(r.nps - 1)] = 0;
                        restart = true;
                        break;
                    }
                    ++cnt[std::size_t(best - 1)];
                    set_col(sums, best, add(col(sums, best), u));
                }
            }
            // Segments without points are closed up, as a zero sum has no direction. j stays put
            // after a removal because the next segment has moved into its place. Directions need
            // no shifting; they are rebuilt from the sums just below.
            for (i64 j = first; j <= r.nps;) {
                if (cnt[std::size_t(j - 1)] != 0) {
                    ++j;
                    continue;
                }
                for (i64 q = j; q < r.nps; ++q) {
                    cnt[std::size_t(q - 1)] = cnt[std::size_t(q)];
                    set_col(sums, q, col(sums, q + 1));
                }
                --r.nps;
            }
            double t = 0.0;
            for (i64 j = first; j <= r.nps; ++j) {
                const vec3 sm = col(sums, j);
                set_col(r.cosurf, j, unit(sm));
                t += dot(sm, sm);
            }
            if (std::abs(t - tprev) > 1e-5) {
                tprev = t;
                continue;
            }
            break;
        }
        const i64 atom_start = setpos;
        for (i64 j = first; j <= r.nps; ++j) {
            r.nsetf[std::size_t(j - 1)] = setpos;
            kept[std::size_t(j - 1)] = cnt[std::size_t(j - 1)];
            setpos += cnt[std::size_t(j - 1)];
            r.nar[std::size_t(j - 1)] = 0;
            set_col(pos, j, add(xi, scale(ri, col(r.cosurf, j))));
        }
        // The centres moved after the last assignment, so points are assigned once more, and this
        // pass fixes nar, nset and the areas.
        auto final_pass = [&](bool check) {
            bool over = false;
            for (i64 k = 1; k <= in.nppa; ++k) {
                if (freept[std::size_t(k - 1)] == 0) continue;
                i64 j = 0;
                const double bd = best_of(col(r.bgridat, k), j);
                if (bd - cmin < tol) continue;
                auto& na_j = r.nar[std::size_t(j - 1)];
                ++na_j;
                // A segment that gained points runs past its place (past the list's end for the last
                // segment of the last atom); the pass after the overflow writes every list again, so the
                // point is only counted here.
                if (check && na_j > kept[std::size_t(j - 1)])
                    over = true;
                else
                    r.nset[std::size_t(r.nsetf[std::size_t(j - 1)] + na_j - 2)] = k;
                if (!in.stati) r.ar[std::size_t(j - 1)] = double(na_j) * ri * ri * four_pi / double(in.nppa);
            }
            return over;
        };
        // If kept counts were 3 and 5, the lists start at 1 and 4; should the first segment now
        // hold 4 points, its last would land in the second list. The starts are then recomputed
        // from the true counts, here 1 and 5, and everything is written again. Without an
        // overflow, shrunken lists leave gaps, so nar gives a list's length, not the next start.
        if (final_pass(true)) {
            i64 p = atom_start;
            for (i64 j = first; j <= r.nps; ++j) {
                r.nsetf[std::size_t(j - 1)] = p;
                p += r.nar[std::size_t(j - 1)];
                r.nar[std::size_t(j - 1)] = 0;
            }
            final_pass(false);
            setpos = p;
        }
        sum_r += ri * double(r.nps - first + 1);
        // Resetting nps lets every atom reuse the same columns, so in this mode idim has to hold
        // only the largest single atom. The total is put back after the loop.
        if (in.stati) {
            stat_total += r.nps;
            r.nps = 0;
        }
    }
    // The factor applies to the sphere sums alone, so it must come before the seam step adds areas
    // already in bohr^2.
    r.area *= four_pi / double(in.nppa);
    if (in.stati) r.nps = stat_total;
    if (r.nps == 0) return fail("COSMO: ERROR: the cavity has no segment");
    r.disex2 = 4.0 * in.disex * in.disex * (sum_r / double(r.nps)) * (sum_r / double(r.nps));
    r.npspher = r.nps;
    if (in.cavity != 0) {
        seam_builder seam(in, r, x, lipa, flag, pos);
        if (!seam.run()) return r;
    }
    // Seam segments have added their undivided terms too, so the division has to wait until here.
    r.volume /= 3.0;
    if (in.stati) {
        r.area = r.volume = r.disex2 = -1.0;
        return r;
    }
    // Each sphere segment is copied radially outward from radius srad - rsolv to srad + (routf -
    // 1)·rsolv, and its area grows by f squared. With srad 4, rsolv 1 and routf 0.85, f is 3.85/3
    // = 1.283 and the area factor 1.647. The copies share the point lists of their originals, and
    // idim must cover nps + npspher columns.
    for (i64 k = 1; k <= r.npspher; ++k) {
        const i64 j = r.nps + k;
        if (j > idim) {
            std::string text = fstr("(a,2i5,a)", " nps is greater than idim (", r.nps, idim,
                                    ")-> try to alloc. more segments");
            text.pop_back(); // one line of the message buffer, without its record end
            return fail(text);
        }
        const i64 a = r.iatsp[std::size_t(k - 1)];
        const double f = (srad(a) + (in.routf - 1.0) * in.rsolv) / (srad(a) - in.rsolv);
        const vec3& xa = x[std::size_t(a - 1)];
        r.iatsp[std::size_t(j - 1)] = a;
        set_col(pos, j, add(xa, scale(f, sub(col(pos, k), xa))));
        r.ar[std::size_t(j - 1)] = r.ar[std::size_t(k - 1)] * f * f;
        r.nar[std::size_t(j - 1)] = r.nar[std::size_t(k - 1)];
        r.nsetf[std::size_t(j - 1)] = r.nsetf[std::size_t(k - 1)];
    }
    // Until now cosurf held unit directions for the sphere segments; here it receives the
    // positions of all three groups.
    std::copy(pos.begin(), pos.begin() + std::ptrdiff_t(3 * (r.nps + r.npspher)), r.cosurf.begin());
    r.xyz.resize(std::size_t(3 * n));
    for (i64 a = 1; a <= n; ++a)
        for (int c = 0; c < 3; ++c) r.xyz[std::size_t(3 * (a - 1) + c)] = x[std::size_t(a - 1)][std::size_t(c)];
    return r;
}

} // namespace

consts_result consts(const consts_input& in) {
    // Work arrays that do not fit are reported like every other failure of the construction, to the
    // driver that prints the text and stops.
    consts_result r;
    if (fits_memory([&] { r = build_segments(in); })) return r;
    // Starting from an empty result keeps partly built arrays from reaching the caller along with
    // the error.
    r = consts_result{};
    r.ierr = -1;
    r.errmsg = "COSMO: cannot alloc. mem. in consts.f";
    return r;
}

} // namespace qx::cosmo
