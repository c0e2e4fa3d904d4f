// Test helpers: ECP data blocks of the fixtures and libecpint (the independent reference) set up with
// the same terms and unnormalised shells.
#pragma once

#include <libecpint/ecp.hpp>
#include <libecpint/ecpint.hpp>
#include <libecpint/gshell.hpp>
#include <libecpint/multiarr.hpp>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/ecp_param.hpp"
#include "ecplib/ecp_param.hpp"
#include "ecplib/kwx_ecptab.hpp"

namespace ecptest {

struct term {
    int l; // angular momentum of the block (lmax = local part)
    int n;
    double c, z;
};
struct ecp_block {
    int ncore = 0, lmax = 0;
    std::vector<term> terms;
};

// Reads the block of one nickname from a $ecp fixture (letter lines, then coefficient, power, exponent).
inline ecp_block read_block(const std::string& file, const std::string& nick) {
    std::ifstream in(file);
    std::string line;
    ecp_block b;
    while (std::getline(in, line))
        if (line == nick) break;
    std::getline(in, line); // "*"
    std::getline(in, line); // header
    {
        std::istringstream h(line);
        std::string w;
        while (h >> w) {
            if (w == "ncore") h >> w >> b.ncore;
            if (w == "lmax") h >> w >> b.lmax;
        }
    }
    const std::string letters = "spdfghik";
    int cur = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '*') break;
        if (letters.find(line[0]) != std::string::npos) {
            cur = static_cast<int>(letters.find(line[0]));
            continue;
        }
        std::istringstream t(line);
        term x{cur, 0, 0, 0};
        t >> x.c >> x.n >> x.z;
        b.terms.push_back(x);
    }
    return b;
}

// One-centre scalar record (the centre is atom `atom`), laid out as ECP input leaves it.
inline qx::type_ecp::ecpparam make_param(const std::vector<std::pair<ecp_block, int>>& centres) {
    qx::type_ecp::ecpparam p;
    qx::type_ecp::allocate_ecpparam(p, 8, 5, 400);
    std::int64_t k = 0;
    for (const auto& [b, atom] : centres) {
        const std::int64_t c = ++p.necp;
        qx::ecp_centre_atom(p, c) = atom;
        qx::ecp_centre_lmax(p, c) = b.lmax;
        for (int row = 1; row <= b.lmax + 1; ++row) {
            const int l = row == 1 ? b.lmax : row - 2;
            qx::ecp_first(p, row, c) = k + 1;
            for (const term& t : b.terms)
                if (t.l == l) {
                    p.npow[k] = t.n;
                    p.coef[k] = t.c;
                    p.alpha[k] = t.z;
                    ++k;
                }
            qx::ecp_last(p, row, c) = k;
        }
        p.nblkmax = std::max<std::int64_t>(p.nblkmax, b.lmax + 1);
    }
    return p;
}

inline libecpint::ECP make_libecp(const ecp_block& b, const double* c) {
    libecpint::ECP u(c);
    for (const term& t : b.terms) u.addPrimitive(t.n, t.l, t.z, t.c, true);
    u.sort();
    return u;
}

struct shell_def {
    int l;
    std::vector<double> exps, coefs;
};

// Contraction coefficients carrying the primitive normalisation of x^l e^(-a r^2), as the basis
// record stores them.
inline shell_def normalised(int l, std::vector<double> exps, std::vector<double> coefs) {
    double df = 1.0;
    for (int k = 2 * l - 1; k > 1; k -= 2) df *= k;
    for (size_t i = 0; i < exps.size(); ++i)
        coefs[i] *= std::pow(2.0 * exps[i] / M_PI, 0.75) * std::pow(4.0 * exps[i], 0.5 * l) / std::sqrt(df);
    return {l, exps, coefs};
}

// Position of the Cartesian function (a, b, c) in libecpint's alphabetical order.
inline int alpha_index(int l, int a, int b) {
    int idx = 0;
    for (int i = l; i >= 0; --i)
        for (int j = l - i; j >= 0; --j) {
            if (i == a && j == b) return idx;
            ++idx;
        }
    return -1;
}

// libecpint block of one ECP over two shells, reordered into our Cartesian order
// (row function outer, column function fastest).
inline std::vector<double> libecpint_block(const libecpint::ECPIntegral& eng, const libecpint::ECP& u,
                                           const shell_def& sa, std::array<double, 3> a, const shell_def& sb,
                                           std::array<double, 3> b) {
    libecpint::GaussianShell ga(a, sa.l), gb(b, sb.l);
    for (size_t i = 0; i < sa.exps.size(); ++i) ga.addPrim(sa.exps[i], sa.coefs[i]);
    for (size_t i = 0; i < sb.exps.size(); ++i) gb.addPrim(sb.exps[i], sb.coefs[i]);
    libecpint::TwoIndex<double> v;
    eng.compute_shell_pair(u, ga, gb, v);
    const auto& t = qx::ecp_angtab;
    const int fa = sa.l * (sa.l + 1) * (sa.l + 2) / 6 + 1, fb = sb.l * (sb.l + 1) * (sb.l + 2) / 6 + 1;
    const int na = (sa.l + 1) * (sa.l + 2) / 2, nb = (sb.l + 1) * (sb.l + 2) / 2;
    std::vector<double> out(na * nb);
    for (int r = 0; r < na; ++r)
        for (int s = 0; s < nb; ++s) {
            const int ia = alpha_index(sa.l, static_cast<int>(t.cartx[fa + r]), static_cast<int>(t.carty[fa + r]));
            const int ib = alpha_index(sb.l, static_cast<int>(t.cartx[fb + s]), static_cast<int>(t.carty[fb + s]));
            out[r * nb + s] = v(ia, ib);
        }
    return out;
}

inline bool close(double x, double ref, double abs_tol = 1e-10, double rel_tol = 1e-9) {
    const double d = std::fabs(x - ref);
    return d <= abs_tol || d <= rel_tol * std::fabs(ref);
}

} // namespace ecptest

namespace ecptest {

// Brute-force quadrature reference of the scalar ECP block (and, for spin-orbit checks, of the
// projected angular factors): Gauss-Legendre in r and cos(theta), trapezoid in phi about the ECP
// centre, real harmonics from the standard library's spherical Legendre functions.
struct quad_grid {
    std::vector<double> r, wr;           // radial nodes and weights (the r^2 volume factor excluded)
    std::vector<double> ux, uy, uz, wo;  // directions and solid-angle weights
};

inline void gauss_legendre(int n, double a, double b, std::vector<double>& x, std::vector<double>& w) {
    for (int i = 1; i <= n; ++i) {
        double z = std::cos(M_PI * (i - 0.25) / (n + 0.5)), pp = 0.0;
        for (int it = 0; it < 100; ++it) {
            double p1 = 1.0, p2 = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
            }
            pp = n * (z * p1 - p2) / (z * z - 1.0);
            const double z1 = z;
            z = z1 - p1 / pp;
            if (std::fabs(z - z1) < 1e-15) break;
        }
        x.push_back(0.5 * (a + b) + 0.5 * (b - a) * z);
        w.push_back((b - a) / ((1.0 - z * z) * pp * pp));
    }
}

inline quad_grid make_grid(double rmax, int panels, int nper, int ntheta, int nphi) {
    quad_grid g;
    for (int p = 0; p < panels; ++p) gauss_legendre(nper, rmax * p / panels, rmax * (p + 1) / panels, g.r, g.wr);
    std::vector<double> ct, wt;
    gauss_legendre(ntheta, -1.0, 1.0, ct, wt);
    for (int i = 0; i < ntheta; ++i)
        for (int k = 0; k < nphi; ++k) {
            const double ph = 2.0 * M_PI * k / nphi, st = std::sqrt(1.0 - ct[i] * ct[i]);
            g.ux.push_back(st * std::cos(ph));
            g.uy.push_back(st * std::sin(ph));
            g.uz.push_back(ct[i]);
            g.wo.push_back(wt[i] * 2.0 * M_PI / nphi);
        }
    return g;
}

// Orthonormal real harmonic of order l, signed m (cosine type m > 0, sine type m < 0).
inline double real_ylm(int l, int m, double ux, double uy, double uz) {
    const double th = std::acos(std::max(-1.0, std::min(1.0, uz)));
    const double ph = std::atan2(uy, ux);
    const int am = std::abs(m);
    const double p = std::sph_legendre(l, am, th);
    if (m == 0) return p;
    return std::sqrt(2.0) * p * (m > 0 ? std::cos(am * ph) : std::sin(am * ph));
}

// Values of the Cartesian functions of a contracted shell at point x (system Cartesian order).
inline void shell_values(const shell_def& s, const std::array<double, 3>& a, const double* x, double* v) {
    const auto& t = qx::ecp_angtab;
    const double d[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double g = 0.0;
    for (size_t k = 0; k < s.exps.size(); ++k) g += s.coefs[k] * std::exp(-s.exps[k] * r2);
    const int f = s.l * (s.l + 1) * (s.l + 2) / 6 + 1, n = (s.l + 1) * (s.l + 2) / 2;
    for (int i = 0; i < n; ++i)
    {
        double p[3][8];
        for (int k = 0; k < 3; ++k) {
            p[k][0] = 1.0;
            for (int e = 1; e <= s.l; ++e) p[k][e] = p[k][e - 1] * d[k];
        }
        v[i] = g * p[0][t.cartx[f + i]] * p[1][t.carty[f + i]] * p[2][t.cartz[f + i]];
    }
}

// Projections A(i, m)(r) = ∫ dΩ χ_i(C + rΩ) Y_lm(Ω) for all radial nodes: proj[(ir * n + i) * (2l+1) + m].
inline std::vector<double> projections(const quad_grid& g, const shell_def& s, const std::array<double, 3>& a,
                                       const std::array<double, 3>& c, int l) {
    const int n = (s.l + 1) * (s.l + 2) / 2, nm = 2 * l + 1;
    std::vector<double> y(g.wo.size() * nm);
    for (size_t o = 0; o < g.wo.size(); ++o)
        for (int m = -l; m <= l; ++m) y[o * nm + (m + l)] = real_ylm(l, m, g.ux[o], g.uy[o], g.uz[o]) * g.wo[o];
    std::vector<double> out(g.r.size() * n * nm, 0.0), v(n);
    for (size_t ir = 0; ir < g.r.size(); ++ir)
        for (size_t o = 0; o < g.wo.size(); ++o) {
            const double x[3] = {c[0] + g.r[ir] * g.ux[o], c[1] + g.r[ir] * g.uy[o], c[2] + g.r[ir] * g.uz[o]};
            shell_values(s, a, x, v.data());
            for (int i = 0; i < n; ++i)
                for (int m = 0; m < nm; ++m) out[(ir * n + i) * nm + m] += v[i] * y[o * nm + m];
        }
    return out;
}

// Radial potential of one block: Σ d r^(n-2) e^(-ζ r²), times r² (the volume factor): Σ d r^n e^(-ζ r²).
inline double block_potential_r2(const ecp_block& b, int l, double r) {
    double u = 0.0;
    for (const term& t : b.terms)
        if (t.l == l) u += t.c * std::pow(r, static_cast<double>(t.n)) * std::exp(-t.z * r * r);
    return u;
}

// Scalar ECP block by quadrature: local part on the full grid, each projector through the
// projections of both shells onto its real harmonics, radial node by radial node.
inline std::vector<double> brute_block(const quad_grid& g, const ecp_block& b, const std::array<double, 3>& c,
                                       const shell_def& sa, const std::array<double, 3>& a, const shell_def& sb,
                                       const std::array<double, 3>& bb) {
    const int na = (sa.l + 1) * (sa.l + 2) / 2, nb = (sb.l + 1) * (sb.l + 2) / 2;
    const size_t no = g.wo.size();
    int nh = 0;
    for (int l = 0; l < b.lmax; ++l) nh += 2 * l + 1;
    std::vector<double> y(no * nh);
    for (size_t o = 0; o < no; ++o) {
        int h = 0;
        for (int l = 0; l < b.lmax; ++l)
            for (int m = -l; m <= l; ++m) y[o * nh + h++] = real_ylm(l, m, g.ux[o], g.uy[o], g.uz[o]) * g.wo[o];
    }
    std::vector<double> out(na * nb, 0.0), va(no * na), vb(no * nb), pa(na * nh), pb(nb * nh);
    for (size_t ir = 0; ir < g.r.size(); ++ir) {
        const double r = g.r[ir];
        for (size_t o = 0; o < no; ++o) {
            const double x[3] = {c[0] + r * g.ux[o], c[1] + r * g.uy[o], c[2] + r * g.uz[o]};
            shell_values(sa, a, x, &va[o * na]);
            shell_values(sb, bb, x, &vb[o * nb]);
        }
        const double u = block_potential_r2(b, b.lmax, r) * g.wr[ir];
        if (u != 0.0)
            for (size_t o = 0; o < no; ++o)
                for (int i = 0; i < na; ++i)
                    for (int j = 0; j < nb; ++j) out[i * nb + j] += u * g.wo[o] * va[o * na + i] * vb[o * nb + j];
        std::fill(pa.begin(), pa.end(), 0.0);
        std::fill(pb.begin(), pb.end(), 0.0);
        for (size_t o = 0; o < no; ++o) {
            for (int i = 0; i < na; ++i)
                for (int h = 0; h < nh; ++h) pa[i * nh + h] += va[o * na + i] * y[o * nh + h];
            for (int j = 0; j < nb; ++j)
                for (int h = 0; h < nh; ++h) pb[j * nh + h] += vb[o * nb + j] * y[o * nh + h];
        }
        int h0 = 0;
        for (int l = 0; l < b.lmax; ++l) {
            const double ul = block_potential_r2(b, l, r) * g.wr[ir];
            for (int i = 0; i < na; ++i)
                for (int j = 0; j < nb; ++j) {
                    double s = 0.0;
                    for (int m = 0; m < 2 * l + 1; ++m) s += pa[i * nh + h0 + m] * pb[j * nh + h0 + m];
                    out[i * nb + j] += ul * s;
                }
            h0 += 2 * l + 1;
        }
    }
    return out;
}

} // namespace ecptest

#include "utilmod/shells.hpp"

namespace ecptest {

// One shell of the definition centred at r.
inline qx::shell as_shell(const shell_def& d, const std::array<double, 3>& r) {
    qx::shell s;
    s.l = d.l;
    s.O = r;
    s.alpha = d.exps;
    s.contr = d.coefs;
    return s;
}

// Cartesian basis view of the given shells (atom numbers 1-based) on the natoms atoms at coord (3 per atom).
inline qx::basis_view make_basis(const std::vector<std::pair<int, shell_def>>& shells, const double* coord,
                                 std::int64_t natoms) {
    std::vector<qx::shell> list;
    std::vector<std::int64_t> atoms;
    for (const auto& [atom, d] : shells) {
        const double* c = coord + 3 * (atom - 1);
        list.push_back(as_shell(d, {c[0], c[1], c[2]}));
        atoms.push_back(atom);
    }
    return qx::make_basis_view(std::move(list), atoms, natoms);
}

} // namespace ecptest
