#include "crystlib/pcembed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "intlib/paloop.hpp"
#include "intlib/stv.hpp"
#include "intlib/symoneint.hpp"
#include "symlib/point_group.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

using i64 = std::int64_t;

periodic_lattice lattice_of(const embed_data& e) {
    if (e.nper != 3)
        quit("periodic point-charge embedding with " + std::to_string(e.nper) +
             " periodic directions is not available in this build");
    periodic_lattice l;
    const double deg = std::numbers::pi / 180.0;
    const double a = e.cell[0], b = e.cell[1], c = e.cell[2];
    const double ca = std::cos(e.cell[3] * deg), cb = std::cos(e.cell[4] * deg), cg = std::cos(e.cell[5] * deg),
                 sg = std::sin(e.cell[5] * deg);
    const double cy = (ca - cb * cg) / sg;
    l.cell = {a, 0, 0, b * cg, b * sg, 0, c * cb, c * cy, c * std::sqrt(1 - cb * cb - cy * cy)};
    l.xyz = e.content;
    l.q = e.charges;
    return l;
}

namespace {

struct ewald {
    const periodic_lattice& l;
    double eta = 0, volume = 0;
    std::vector<std::array<double, 4>> kvec; // k and exp(-k^2/4eta^2) 4 pi / (V k^2)
    i64 nreal = 0;
    double rcut = 0;

    double nk_reach = 0, nreal_reach = 0; // the image counts of each sum, before any is made

    // sized false: only the reaches, for weighing the work before it is done
    explicit ewald(const periodic_lattice& lat, bool sized = true) : l(lat) {
        const double* A = l.cell.data();
        const double cross[3] = {A[4] * A[8] - A[5] * A[7], A[5] * A[6] - A[3] * A[8], A[3] * A[7] - A[4] * A[6]};
        volume = std::fabs(A[0] * cross[0] + A[1] * cross[1] + A[2] * cross[2]);
        eta = std::sqrt(std::numbers::pi) / std::cbrt(volume);
        rcut = 7.0 / eta;
        // reciprocal vectors
        double B[9];
        const auto crossp = [](const double* u, const double* v, double* w) {
            w[0] = u[1] * v[2] - u[2] * v[1];
            w[1] = u[2] * v[0] - u[0] * v[2];
            w[2] = u[0] * v[1] - u[1] * v[0];
        };
        crossp(A + 3, A + 6, B);
        crossp(A + 6, A, B + 3);
        crossp(A, A + 3, B + 6);
        for (double& x : B)
            x *= 2 * std::numbers::pi / volume;
        const double kmax = 2 * eta * std::sqrt(46.0);
        double bmin = 1e300, amin = 1e300;
        for (int i = 0; i < 3; ++i) {
            bmin = std::min(bmin, std::hypot(B[3 * i], B[3 * i + 1], B[3 * i + 2]));
            amin = std::min(amin, std::hypot(A[3 * i], A[3 * i + 1], A[3 * i + 2]));
        }
        nk_reach = std::ceil(kmax / bmin) + 1;
        nreal_reach = std::ceil(rcut / amin) + 1;
        if (!sized) return;
        const i64 nk = static_cast<i64>(nk_reach);
        for (i64 i = -nk; i <= nk; ++i)
            for (i64 j = -nk; j <= nk; ++j)
                for (i64 k = -nk; k <= nk; ++k) {
                    if (i == 0 && j == 0 && k == 0) continue;
                    double kv[3];
                    for (int d = 0; d < 3; ++d)
                        kv[d] = i * B[d] + j * B[3 + d] + k * B[6 + d];
                    const double k2 = kv[0] * kv[0] + kv[1] * kv[1] + kv[2] * kv[2];
                    if (k2 > kmax * kmax) continue;
                    kvec.push_back({kv[0], kv[1], kv[2], 4 * std::numbers::pi / volume * std::exp(-k2 / (4 * eta * eta)) / k2});
                }
        nreal = static_cast<i64>(nreal_reach);
    }

    // Potential at r of every lattice image except those listed in near (which are taken out exactly).
    double far(const double* r, const std::vector<double>& nx, const std::vector<double>& nq, i64 nextra) const {
        const double* A = l.cell.data();
        const std::size_t ns = l.q.size();
        double v = 0.0;
        const i64 n = nreal + nextra;
        for (i64 i = -n; i <= n; ++i)
            for (i64 j = -n; j <= n; ++j)
                for (i64 k = -n; k <= n; ++k)
                    for (std::size_t s = 0; s < ns; ++s) {
                        double d[3];
                        for (int c = 0; c < 3; ++c)
                            d[c] = r[c] - (l.xyz[3 * s + static_cast<std::size_t>(c)] + i * A[c] + j * A[3 + c] + k * A[6 + c]);
                        const double dd = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                        if (dd < rcut && dd > 1e-12) v += l.q[s] * std::erfc(eta * dd) / dd;
                    }
        // the near images were counted above with erfc(eta d)/d: taking out q/d leaves -q erf(eta d)/d, whose
        // limit on the image itself is -q 2 eta/sqrt(pi) (that image was skipped above)
        for (std::size_t s = 0; s < nq.size(); ++s) {
            const double dd = std::hypot(r[0] - nx[3 * s], r[1] - nx[3 * s + 1], r[2] - nx[3 * s + 2]);
            v -= dd < 1e-12 ? nq[s] * 2 * eta / std::sqrt(std::numbers::pi) : nq[s] / dd;
        }
        for (const auto& kv : kvec) {
            double re = 0.0;
            for (std::size_t s = 0; s < ns; ++s)
                re += l.q[s] * std::cos(kv[0] * (r[0] - l.xyz[3 * s]) + kv[1] * (r[1] - l.xyz[3 * s + 1]) +
                                        kv[2] * (r[2] - l.xyz[3 * s + 2]));
            v += kv[3] * re;
        }
        return v;
    }
};

} // namespace

double embedding_fields::far(const double* r) const {
    const double d[3] = {r[0] - centre[0], r[1] - centre[1], r[2] - centre[2]};
    const double* G = hess.data();
    return v0 + grad[0] * d[0] + grad[1] * d[1] + grad[2] * d[2] +
           0.5 * (G[0] * d[0] * d[0] + G[3] * d[1] * d[1] + G[5] * d[2] * d[2]) + G[1] * d[0] * d[1] +
           G[2] * d[0] * d[2] + G[4] * d[1] * d[2];
}

namespace {

// The lattice sums loop over a box of images whose half-width in cells is the reach of the sum over the
// shortest edge: a cell with one edge far shorter than the others (or than the cut-offs, which grow as
// the cube root of the volume) asks for a number of terms without bound. They are counted first, and a
// cell beyond some seconds of work (or beyond the memory of the images kept) stops the run.
constexpr double most_lattice_terms = 2.0e8;

void weigh_lattice_sums(const periodic_lattice& l, double radius, double amin) {
    const ewald reach(l, false);
    const double ns = static_cast<double>(l.q.size());
    const double near = std::ceil(radius / amin) + 2, extra = std::ceil(radius / amin) + 1;
    const auto box = [](double n) { return std::pow(2 * n + 1, 3.0); };
    // the near images once, the real-space sum at the 19 points of the far field's differences, the
    // reciprocal vectors once
    const double terms = box(near) * ns + 19 * box(reach.nreal_reach + extra) * ns + box(reach.nk_reach);
    if (!(terms <= most_lattice_terms)) {
        const auto& A = l.cell;
        char text[400];
        std::snprintf(text, sizeof text,
                      "$embed: the lattice sums of the cell with edges %.6g %.6g %.6g bohr would take %.3g terms, "
                      "more than the %.3g a run may take: its shortest edge is too short for the reach of the sums",
                      std::hypot(A[0], A[1], A[2]), std::hypot(A[3], A[4], A[5]), std::hypot(A[6], A[7], A[8]), terms,
                      most_lattice_terms);
        quit(text);
    }
    // the images within radius, four values each, kept twice over
    require_memory("$embed: the lattice charges near the cluster", 64.0 * box(near) * ns);
}

} // namespace

embedding_fields embedding_fields_of(const periodic_lattice& l, const std::vector<double>& cluster, double radius) {
    embedding_fields f;
    {
        double amin = 1e300;
        for (int i = 0; i < 3; ++i)
            amin = std::min(amin, std::hypot(l.cell[3 * i], l.cell[3 * i + 1], l.cell[3 * i + 2]));
        weigh_lattice_sums(l, radius, amin);
    }
    const std::size_t nc = cluster.size() / 3;
    for (std::size_t a = 0; a < nc; ++a)
        for (int d = 0; d < 3; ++d)
            f.centre[static_cast<std::size_t>(d)] += cluster[3 * a + static_cast<std::size_t>(d)] / static_cast<double>(nc);
    // every image within radius of the centre (all of them also leave the far field), the replaced ones
    // apart
    std::vector<double> all_x, all_q;
    const double* A = l.cell.data();
    double amin = 1e300;
    for (int i = 0; i < 3; ++i)
        amin = std::min(amin, std::hypot(A[3 * i], A[3 * i + 1], A[3 * i + 2]));
    const i64 n = static_cast<i64>(std::ceil(radius / amin)) + 2;
    for (i64 i = -n; i <= n; ++i)
        for (i64 j = -n; j <= n; ++j)
            for (i64 k = -n; k <= n; ++k)
                for (std::size_t s = 0; s < l.q.size(); ++s) {
                    double x[3];
                    for (int c = 0; c < 3; ++c)
                        x[c] = l.xyz[3 * s + static_cast<std::size_t>(c)] + i * A[c] + j * A[3 + c] + k * A[6 + c];
                    if (std::hypot(x[0] - f.centre[0], x[1] - f.centre[1], x[2] - f.centre[2]) > radius) continue;
                    all_x.insert(all_x.end(), x, x + 3);
                    all_q.push_back(l.q[s]);
                    bool replaced = false;
                    for (std::size_t a = 0; a < nc && !replaced; ++a)
                        replaced = std::hypot(x[0] - cluster[3 * a], x[1] - cluster[3 * a + 1], x[2] - cluster[3 * a + 2]) < 0.1;
                    if (replaced) continue;
                    f.near_xyz.insert(f.near_xyz.end(), x, x + 3);
                    f.near_q.push_back(l.q[s]);
                }
    const ewald ew(l);
    const i64 extra = static_cast<i64>(std::ceil(radius / amin)) + 1;
    const auto V = [&](double dx, double dy, double dz) {
        const double r[3] = {f.centre[0] + dx, f.centre[1] + dy, f.centre[2] + dz};
        return ew.far(r, all_x, all_q, extra);
    };
    // the far potential is smooth (harmonic) about the centre: central differences of step h
    const double h = 0.05;
    f.v0 = V(0, 0, 0);
    const double e[3][3] = {{h, 0, 0}, {0, h, 0}, {0, 0, h}};
    double vp[3], vm[3];
    for (int i = 0; i < 3; ++i) {
        vp[i] = V(e[i][0], e[i][1], e[i][2]);
        vm[i] = V(-e[i][0], -e[i][1], -e[i][2]);
        f.grad[static_cast<std::size_t>(i)] = (vp[i] - vm[i]) / (2 * h);
    }
    const int slot[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            double g = 0.0;
            if (i == j) {
                g = (vp[i] - 2 * f.v0 + vm[i]) / (h * h);
            } else {
                const auto s = [&](double a, double b) {
                    return V(a * e[i][0] + b * e[j][0], a * e[i][1] + b * e[j][1], a * e[i][2] + b * e[j][2]);
                };
                g = (s(1, 1) - s(1, -1) - s(-1, 1) + s(-1, -1)) / (4 * h * h);
            }
            f.hess[static_cast<std::size_t>(slot[i][j])] = g;
        }
    return f;
}

namespace {

// Whether operation R (about the origin, 3 x 3 by columns) leaves the lattice's potential at the cluster
// unchanged: every near-field charge goes onto an equal one, and the far-field expansion keeps its
// gradient and second derivatives.
bool lattice_keeps(const embedding_fields& f, const double* R) {
    const double tol_pos = 1.0e-6, tol_q = 1.0e-8, tol_field = 1.0e-6;
    const std::size_t ns = f.near_q.size();
    std::vector<std::size_t> by_x(ns);
    for (std::size_t s = 0; s < ns; ++s)
        by_x[s] = s;
    std::sort(by_x.begin(), by_x.end(),
              [&](std::size_t a, std::size_t b) { return f.near_xyz[3 * a] < f.near_xyz[3 * b]; });
    for (std::size_t s = 0; s < ns; ++s) {
        double y[3];
        apply_symop(R, f.near_xyz.data() + 3 * s, y);
        auto t = std::lower_bound(by_x.begin(), by_x.end(), y[0] - tol_pos,
                                  [&](std::size_t a, double x) { return f.near_xyz[3 * a] < x; });
        bool found = false;
        for (; t != by_x.end() && f.near_xyz[3 * *t] <= y[0] + tol_pos && !found; ++t)
            found = std::fabs(f.near_xyz[3 * *t + 1] - y[1]) < tol_pos &&
                    std::fabs(f.near_xyz[3 * *t + 2] - y[2]) < tol_pos &&
                    std::fabs(f.near_q[*t] - f.near_q[s]) < tol_q;
        if (!found) return false;
    }
    double g[3];
    apply_symop(R, f.grad.data(), g);
    for (std::size_t d = 0; d < 3; ++d)
        if (std::fabs(g[d] - f.grad[d]) > tol_field) return false;
    // R G R^T against G, G from its six stored elements
    const int slot[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    v += R[3 * k + i] * f.hess[static_cast<std::size_t>(slot[k][l])] * R[3 * l + j];
            if (std::fabs(v - f.hess[static_cast<std::size_t>(slot[i][j])]) > tol_field) return false;
        }
    return true;
}

} // namespace

lattice_embedding lattice_embedding_of(const calculation& c, const std::string& control, std::ostream& out) {
    const embed_dims dims = rdembdim(control, out);
    const embed_data data = rdembed(control, dims);
    const periodic_lattice lat = lattice_of(data);
    const std::vector<double> cluster = data.cluster.empty()
                                            ? std::vector<double>(c.mol.xyz.begin(), c.mol.xyz.begin() + 3 * c.mol.natoms)
                                            : data.cluster;
    double rc = 0.0;
    {
        double cen[3] = {0, 0, 0};
        const std::size_t nc = cluster.size() / 3;
        for (std::size_t a = 0; a < nc; ++a)
            for (int d = 0; d < 3; ++d)
                cen[d] += cluster[3 * a + static_cast<std::size_t>(d)] / static_cast<double>(nc);
        for (std::size_t a = 0; a < nc; ++a)
            rc = std::max(rc, std::hypot(cluster[3 * a] - cen[0], cluster[3 * a + 1] - cen[1], cluster[3 * a + 2] - cen[2]));
    }
    double amax = 0.0;
    for (int i = 0; i < 3; ++i)
        amax = std::max(amax, std::hypot(lat.cell[3 * i], lat.cell[3 * i + 1], lat.cell[3 * i + 2]));
    lattice_embedding e;
    e.fields = embedding_fields_of(lat, cluster, rc + std::max(2 * amax, 12.0));
    const embedding_fields& f = e.fields;
    // H holds only the totally symmetric part of an operator: a lattice that some operation of the group
    // changes would lose the rest of its potential without a word, so such a run stops
    for (i64 k = 2; k <= c.group.ntrans; ++k)
        if (!lattice_keeps(f, c.group.symop.data() + 9 * (k - 1)))
            quit(" <pcembed> : the embedding lattice does not have the symmetry of the point group " +
                 std::string(trim_right(c.group.symbol)) +
                 "; run in a subgroup the lattice keeps ($symmetry c1 always does) ");

    // the near field's point charges and the far field with the nuclei
    double enear = 0.0, efar = 0.0;
    for (i64 a = 0; a < c.mol.natoms; ++a) {
        const double Z = c.mol.charge[static_cast<std::size_t>(a)];
        const double* R = c.mol.xyz.data() + 3 * a;
        for (std::size_t s = 0; s < f.near_q.size(); ++s) {
            const double d = std::hypot(R[0] - f.near_xyz[3 * s], R[1] - f.near_xyz[3 * s + 1], R[2] - f.near_xyz[3 * s + 2]);
            if (d < 1.0e-10) quit(" <pcembed> : a lattice charge sits on a nucleus ");
            enear += Z * f.near_q[s] / d;
        }
        efar += Z * f.far(R);
    }
    e.total = enear + efar;
    out << fstr("(/,a,f20.12)", " near-field point-charge energy       : ", enear)
        << fstr("(a,f20.12)", " far-field lattice energy             : ", efar)
        << fstr("(a,f20.12,/)", " total electrostatic embedding energy : ", e.total);
    return e;
}

void add_lattice_potential(const calculation& c, const embedding_fields& f, std::vector<double>& h) {
    // near field: the point charges
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    const auto pairs = screened_shellpairs(c.view, c.mol, one_electron_threshold, layer.shell_pair_table());
    multmom_set near;
    near.nsites = static_cast<i64>(f.near_q.size());
    near.xyz = f.near_xyz;
    near.moments = f.near_q;
    if (near.nsites > 0) {
        // the symmetry-unique shell pairs fill the two partner blocks of a complex-pair irrep unevenly:
        // the potential comes right only when they are merged
        std::vector<double> v(h.size(), 0.0);
        symhpcs(v, pairs, one_electron_threshold, c.view, near, layer);
        if (layer.group_order() > 1) layer.syredu(v.data());
        for (std::size_t k = 0; k < h.size(); ++k)
            h[k] += v[k];
    }

    // far field: - (v0 S + g.(r - O) + 1/2 (r - O) G (r - O)) over the basis functions, then to the SAOs
    const i64 n = c.nbf(), ld = n * (n + 1) / 2;
    paloop_input pin;
    pin.spherical = c.spherical;
    pin.origin = f.centre;
    std::vector<double> s(static_cast<std::size_t>(ld)), x(static_cast<std::size_t>(3 * ld)), q(static_cast<std::size_t>(6 * ld));
    std::vector<i64> offsets;
    i64 count = 0;
    paloop("overlap ", s, ld, 1, c.view, paloop_symmetry{}, pin, offsets, count);
    paloop("diplen  ", x, ld, 3, c.view, paloop_symmetry{}, pin, offsets, count);
    paloop("qudlen  ", q, ld, 6, c.view, paloop_symmetry{}, pin, offsets, count);
    static const double half[6] = {0.5, 1.0, 1.0, 0.5, 1.0, 0.5}; // xx xy xz yy yz zz, off-diagonals twice
    std::vector<double> W(static_cast<std::size_t>(n * n));
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j) {
            const auto k = static_cast<std::size_t>(i * (i + 1) / 2 + j);
            double v = f.v0 * s[k];
            for (int d = 0; d < 3; ++d)
                v += f.grad[static_cast<std::size_t>(d)] * x[static_cast<std::size_t>(d) * static_cast<std::size_t>(ld) + k];
            for (int d = 0; d < 6; ++d)
                v += half[d] * f.hess[static_cast<std::size_t>(d)] * q[static_cast<std::size_t>(d) * static_cast<std::size_t>(ld) + k];
            W[static_cast<std::size_t>(i * n + j)] = W[static_cast<std::size_t>(j * n + i)] = -v; // electrons
        }
    const auto U = sao_ao_map(c);
    std::size_t col = 0, off = 0;
    std::vector<double> t(static_cast<std::size_t>(n));
    for (const i64 m : c.nsao) {
        for (i64 a = 0; a < m; ++a) {
            const double* ua = U.data() + (col + static_cast<std::size_t>(a)) * static_cast<std::size_t>(n);
            for (i64 r = 0; r < n; ++r) {
                double sum = 0.0;
                for (i64 k = 0; k < n; ++k)
                    sum += W[static_cast<std::size_t>(k * n + r)] * ua[k];
                t[static_cast<std::size_t>(r)] = sum;
            }
            for (i64 b = 0; b <= a; ++b) {
                const double* ub = U.data() + (col + static_cast<std::size_t>(b)) * static_cast<std::size_t>(n);
                double sum = 0.0;
                for (i64 r = 0; r < n; ++r)
                    sum += ub[r] * t[static_cast<std::size_t>(r)];
                h[off + static_cast<std::size_t>(a * (a + 1) / 2 + b)] += sum;
            }
        }
        col += static_cast<std::size_t>(m);
        off += static_cast<std::size_t>(m * (m + 1) / 2);
    }
}

double pcembed(const calculation& c, const std::string& control, std::vector<double>& h, double& enuc,
               std::ostream& out) {
    const lattice_embedding e = lattice_embedding_of(c, control, out);
    add_lattice_potential(c, e.fields, h);
    enuc += e.total;
    return e.total;
}

} // namespace qx
