#include "anelixlib/pointval_eval.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "algebralib/lapack.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"
#include "utilmod/shell_values.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// Below this size exp(-a r^2) of a primitive is left out at a point (exp(-32.2) is about 1e-14).
constexpr double primitive_cut = 32.2;

// The Cartesian exponents of shell type l (up to max_shell_power - 2), made once: a grid asks for them on
// every line.
const std::vector<std::array<int, 3>>& monomials(int l) {
    static const auto table = [] {
        std::array<std::vector<std::array<int, 3>>, max_shell_power - 1> t;
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = cartesian_monomials(int(k));
        return t;
    }();
    return table[std::size_t(l)];
}

// Arrays of evaluate_shells kept from call to call on each thread.
struct shell_work {
    std::vector<double> s2, d, rec;
    std::vector<i64> near;
    std::vector<double> centre_r2, centre_d; // every point's distance from the centre of the last shell
};

// Each shell is evaluated on the points its most diffuse primitive reaches; elsewhere its functions
// stay zero.
template <int order>
void evaluate_shells(const basis_view& view, std::span<const double> points, functions_on_points& f) {
    constexpr i64 rs = record_size(order);
    const i64 np = f.npts;
    thread_local shell_work work;
    std::vector<double>&s2 = work.s2, &d = work.d, &rec = work.rec;
    std::vector<i64>& near = work.near;
    std::vector<double>&centre_r2 = work.centre_r2, &centre_d = work.centre_d;
    s2.resize(std::size_t(np));
    d.resize(std::size_t(3 * np));
    near.resize(std::size_t(np));
    for (i64 s = 1; s <= view.nshell(); ++s) {
        const shell& sh = view[s];
        if (sh.l > max_shell_power - 2) quit("angular momentum too high for the point evaluators");
        const auto& mono = monomials(sh.l);
        const i64 off = view.shell2cart[std::size_t(s - 1)] - 1, nc = i64(mono.size());
        const double amin = view.min_alpha[std::size_t(s - 1)];
        // the shells of an atom follow each other: the points' distances are formed once per centre
        if (s == 1 || sh.O != view[s - 1].O) {
            centre_r2.resize(std::size_t(np));
            centre_d.resize(std::size_t(3 * np));
            for (i64 p = 0; p < np; ++p) {
                const double x = points[std::size_t(3 * p)] - sh.O[0],
                             y = points[std::size_t(3 * p + 1)] - sh.O[1],
                             z = points[std::size_t(3 * p + 2)] - sh.O[2];
                centre_r2[std::size_t(p)] = x * x + y * y + z * z;
                centre_d[std::size_t(3 * p)] = x;
                centre_d[std::size_t(3 * p + 1)] = y;
                centre_d[std::size_t(3 * p + 2)] = z;
            }
        }
        i64 n = 0;
        for (i64 p = 0; p < np; ++p) {
            const double r2 = centre_r2[std::size_t(p)];
            if (amin * r2 > primitive_cut) continue;
            near[std::size_t(n)] = p;
            s2[std::size_t(n)] = r2;
            std::copy_n(centre_d.begin() + 3 * p, 3, d.begin() + 3 * n);
            ++n;
        }
        if (n == 0) continue;
        std::fill_n(f.first.begin() + off, nc, near[0]);
        std::fill_n(f.last.begin() + off, nc, near[std::size_t(n - 1)]);
        rec.resize(std::size_t(rs * nc * n));
        shell_on_points<order, true>(n, i64(sh.nprim()), sh.l, nc, s2.data(), sh.contr.data(),
                                     sh.alpha.data(), d.data(), primitive_cut, rec.data(), [&mono](i64 q) {
                                         const auto& e = mono[std::size_t(q)];
                                         return cartesian_exponents{e[0], e[1], e[2]};
                                     });
        // added to the zeros of the arrays, so that a signed zero of a nodal plane comes out as +0
        for (i64 q = 0; q < nc; ++q) {
            const double* r = rec.data() + q * n * rs;
            const std::size_t e0 = std::size_t((off + q) * np);
            for (i64 k = 0; k < n; ++k, r += rs) {
                const std::size_t e = e0 + std::size_t(near[std::size_t(k)]);
                f.v[e] += r[0];
                if constexpr (order >= 1) {
                    for (std::size_t c = 0; c < 3; ++c)
                        f.d1[c][e] += r[1 + c];
                }
                if constexpr (order >= 2) {
                    for (std::size_t c = 0; c < 6; ++c)
                        f.d2[c][e] += r[4 + c];
                }
            }
        }
    }
}

} // namespace

void evaluate_functions(const basis_view& view, std::span<const double> points, int order,
                        functions_on_points& f) {
    const i64 np = i64(points.size() / 3);
    const std::size_t n = std::size_t(view.ncart * np);
    // Handed the arrays of its previous call over as many points (a grid's next line), only the ranges
    // that call wrote can hold anything but zeros: clearing them costs a fraction of clearing everything.
    const bool again = f.nfun == view.ncart && f.npts == np && f.order == order && f.v.size() == n &&
                       f.first.size() == std::size_t(f.nfun) && f.last.size() == std::size_t(f.nfun);
    const auto clear = [&](std::vector<double>& a, bool wanted) {
        if (!wanted) {
            a.clear();
        } else if (!again) {
            a.assign(n, 0.0);
        } else {
            for (i64 m = 0; m < f.nfun; ++m)
                if (f.first[std::size_t(m)] <= f.last[std::size_t(m)])
                    std::fill(a.begin() + m * np + f.first[std::size_t(m)],
                              a.begin() + m * np + f.last[std::size_t(m)] + 1, 0.0);
        }
    };
    clear(f.v, true);
    for (int k = 0; k < 3; ++k)
        clear(f.d1[std::size_t(k)], order >= 1);
    for (int k = 0; k < 6; ++k)
        clear(f.d2[std::size_t(k)], order >= 2);
    f.nfun = view.ncart;
    f.npts = np;
    f.order = order;
    f.first.assign(std::size_t(f.nfun), np);
    f.last.assign(std::size_t(f.nfun), -1);
    if (order >= 2) {
        evaluate_shells<2>(view, points, f);
    } else if (order == 1) {
        evaluate_shells<1>(view, points, f);
    } else {
        evaluate_shells<0>(view, points, f);
    }
}

namespace {

// Arrays of evaluate_density kept from call to call on each thread: a grid is walked in short chunks of
// points, and fresh arrays for every chunk cost more than the chunk's arithmetic on the points far out.
struct density_work {
    std::vector<i64> keep; // the functions of this chunk
    std::vector<double> v, q, g, gq;
    std::array<std::vector<double>, 3> d1, qd;
};

// Sets keep to the functions of f with a value or derivative different from zero somewhere on points
// p0 .. p1 - 1.
void significant_functions(const functions_on_points& f, i64 p0, i64 p1, std::vector<i64>& keep) {
    keep.clear();
    const i64 np = f.npts;
    const bool ranges = i64(f.first.size()) == f.nfun && i64(f.last.size()) == f.nfun;
    for (i64 m = 0; m < f.nfun; ++m) {
        // only where the function's shell was evaluated can it differ from zero
        const i64 q0 = ranges ? std::max(p0, f.first[std::size_t(m)]) : p0,
                  q1 = ranges ? std::min(p1, f.last[std::size_t(m)] + 1) : p1;
        if (q0 >= q1) continue;
        bool any = false;
        const auto touch = [&](const std::vector<double>& a) {
            if (a.empty() || any) return;
            for (i64 p = q0; p < q1 && !any; ++p)
                any = a[std::size_t(m * np + p)] != 0.0;
        };
        touch(f.v);
        for (const auto& a : f.d1)
            touch(a);
        if (any) keep.push_back(m);
    }
}

// Points p0 .. p1 - 1 of the rows keep of a function-major array as a (p1 - p0) x |keep| column-major matrix
// in g.
void gather(const std::vector<double>& a, const std::vector<i64>& keep, i64 np, i64 p0, i64 p1,
            std::vector<double>& g) {
    const i64 w = p1 - p0;
    g.resize(keep.size() * std::size_t(w));
    for (std::size_t s = 0; s < keep.size(); ++s)
        std::copy_n(a.begin() + keep[s] * np + p0, w, g.begin() + std::ptrdiff_t(s) * w);
}

// sum over the columns of a(p, s) b(p, s), per point, times w, added to out[p * stride].
void dot_columns(const std::vector<double>& a, const std::vector<double>& b, i64 n, i64 np, double w,
                 double* out, i64 stride) {
    for (i64 s = 0; s < n; ++s)
        for (i64 p = 0; p < np; ++p)
            out[p * stride] += w * a[std::size_t(s * np + p)] * b[std::size_t(s * np + p)];
}

// Points are taken in chunks of these lengths: the functions that reach a chunk are few even on a long
// line. The products with a factor cost the functions times its rank per point, and the work per chunk
// the functions times the rank once: longer chunks pay off there.
constexpr i64 chunk_packed = 32, chunk_factor = 64;


} // namespace

namespace {

// The chunk walk both forms of a density share. For every chunk with functions reaching it, prepare(keep)
// readies the chunk's matrix and returns the number of columns k of its products; apply(x, out) turns the
// gathered w x |keep| values x into w x k columns out. With the packed triangle (factored false) apply is
// the product with the chunk's density matrix and the sums pair the plain values with it; with the factor
// (true) both sides of every sum are products with L, and the plain values are only multiplied.
template <class Prepare, class Apply>
void density_by_chunks(const functions_on_points& f, density_on_points& r, bool factored, Prepare prepare,
                       Apply apply) {
    const i64 chunk = factored ? chunk_factor : chunk_packed;
    const i64 np = f.npts;
    r.rho.assign(std::size_t(np), 0.0);
    if (f.order >= 1) {
        r.grad.assign(std::size_t(3 * np), 0.0);
        r.tau.assign(std::size_t(np), 0.0);
    }
    if (f.order >= 2) {
        r.second.assign(std::size_t(6 * np), 0.0);
        r.laplacian.assign(std::size_t(np), 0.0);
    }
    thread_local density_work work;
    std::vector<i64>& keep = work.keep;
    std::vector<double>&v = work.v, &q = work.q, &g = work.g, &gq = work.gq;
    std::array<std::vector<double>, 3>&d1 = work.d1, &qd = work.qd;
    for (i64 p0 = 0; p0 < np; p0 += chunk) {
        const i64 p1 = std::min(np, p0 + chunk), w = p1 - p0;
        significant_functions(f, p0, p1, keep);
        if (keep.empty()) continue;
        const i64 k = prepare(keep);
        gather(f.v, keep, np, p0, p1, v);
        apply(v, q);
        dot_columns(factored ? q : v, q, k, w, 1.0, r.rho.data() + p0, 1);
        if (f.order < 1) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            gather(f.d1[c], keep, np, p0, p1, d1[c]);
            apply(d1[c], qd[c]);
        }
        const auto& left = factored ? qd : d1;
        for (int c = 0; c < 3; ++c)
            dot_columns(left[std::size_t(c)], q, k, w, 2.0, r.grad.data() + 3 * p0 + c, 3);
        for (std::size_t c = 0; c < 3; ++c)
            dot_columns(left[c], qd[c], k, w, -1.0, r.tau.data() + p0, 1);
        if (f.order < 2) continue;
        // d_ij rho = 2 sum (d_ij phi) (P phi) + 2 sum (d_i phi) (P d_j phi)
        static constexpr int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        for (int c = 0; c < 6; ++c) {
            double* out = r.second.data() + 6 * p0 + c;
            gather(f.d2[std::size_t(c)], keep, np, p0, p1, g);
            if (factored) apply(g, gq);
            dot_columns(factored ? gq : g, q, k, w, 2.0, out, 6);
            dot_columns(left[std::size_t(pair[c][0])], qd[std::size_t(pair[c][1])], k, w, 2.0, out, 6);
        }
    }
    if (f.order >= 2)
        for (i64 p = 0; p < np; ++p)
            r.laplacian[std::size_t(p)] = r.second[std::size_t(6 * p)] + r.second[std::size_t(6 * p + 1)] +
                                          r.second[std::size_t(6 * p + 2)];
}

} // namespace

void evaluate_density(std::span<const double> packed, const functions_on_points& f, density_on_points& r) {
    thread_local std::vector<i64> kept; // the functions of the chunk P was built for
    thread_local std::vector<double> P;
    kept.clear(); // P is built anew for the first chunk of this density
    i64 n = 0;
    // The density over the chunk's functions, its upper triangle column by column: column a is row keep[a]
    // of the packed triangle (keep ascending), read and written in storage order (the off-diagonal elements
    // of the triangle carry both orders of their pair). Neighbouring chunks are often reached by the same
    // functions (far out, at the ends of a line): their P stands.
    const auto prepare = [&](const std::vector<i64>& keep) {
        n = i64(keep.size());
        if (keep != kept) {
            P.resize(std::size_t(n * n));
            for (i64 a = 0; a < n; ++a) {
                const i64 i = keep[std::size_t(a)];
                const double* row = packed.data() + i * (i + 1) / 2;
                double* col = P.data() + a * n;
                for (i64 b = 0; b < a; ++b)
                    col[b] = 0.5 * row[keep[std::size_t(b)]];
                col[a] = row[i];
            }
            kept = keep;
        }
        return n;
    };
    // the product with the symmetric matrix reads that triangle alone
    const auto apply = [&](const std::vector<double>& in, std::vector<double>& out) {
        const i64 w = i64(in.size()) / n;
        out.resize(std::size_t(n * w));
        dsymm('R', 'U', w, n, 1.0, P.data(), n, in.data(), w, 0.0, out.data(), w);
    };
    density_by_chunks(f, r, false, prepare, apply);
}

density_factor factor_density(std::span<const double> packed, i64 nfun) {
    density_factor out;
    out.nfun = nfun;
    const auto at = [&](i64 i, i64 j) {
        if (i < j) std::swap(i, j);
        const double x = packed[std::size_t(i * (i + 1) / 2 + j)];
        return i == j ? x : 0.5 * x;
    };
    std::vector<double> d(static_cast<std::size_t>(nfun));
    double dmax = 0.0;
    for (i64 i = 0; i < nfun; ++i) {
        d[std::size_t(i)] = at(i, i);
        dmax = std::max(dmax, std::abs(d[std::size_t(i)]));
    }
    // Pivots stop below this remaining diagonal: a density of a few hundred orbitals keeps round-off there.
    const double stop = 1e-12 * dmax;
    std::vector<double> cols; // the columns of L one after the other, nfun each
    std::vector<char> used(static_cast<std::size_t>(nfun), 0);
    for (;;) {
        i64 p = -1;
        for (i64 i = 0; i < nfun; ++i)
            if (!used[std::size_t(i)] && (p < 0 || d[std::size_t(i)] > d[std::size_t(p)])) p = i;
        if (p < 0 || d[std::size_t(p)] <= stop) break;
        const i64 k = i64(cols.size()) / std::max<i64>(nfun, 1);
        cols.resize(cols.size() + std::size_t(nfun));
        double* c = cols.data() + k * nfun;
        for (i64 i = 0; i < nfun; ++i)
            c[i] = used[std::size_t(i)] ? 0.0 : at(i, p);
        for (i64 j = 0; j < k; ++j) {
            const double* cj = cols.data() + j * nfun;
            const double x = cj[p];
            if (x != 0.0)
                for (i64 i = 0; i < nfun; ++i)
                    c[i] -= x * cj[i];
        }
        const double s = std::sqrt(d[std::size_t(p)]);
        for (i64 i = 0; i < nfun; ++i)
            c[i] = used[std::size_t(i)] ? 0.0 : c[i] / s;
        c[p] = s;
        used[std::size_t(p)] = 1;
        for (i64 i = 0; i < nfun; ++i)
            if (!used[std::size_t(i)]) d[std::size_t(i)] -= c[i] * c[i];
    }
    const i64 rank = nfun > 0 ? i64(cols.size()) / nfun : 0;
    // L L^T against the matrix, one column at a time (a large basis would not hold the square): what is left
    // must be round-off, else (a matrix with negative eigenvalues) the factor is not used
    std::vector<double> llt(static_cast<std::size_t>(nfun));
    double worst = 0.0;
    for (i64 j = 0; j < nfun; ++j) {
        std::fill(llt.begin() + j, llt.end(), 0.0);
        for (i64 k = 0; k < rank; ++k) {
            const double* ck = cols.data() + k * nfun;
            const double x = ck[j];
            if (x != 0.0)
                for (i64 i = j; i < nfun; ++i)
                    llt[std::size_t(i)] += x * ck[i];
        }
        for (i64 i = j; i < nfun; ++i)
            worst = std::max(worst, std::abs(llt[std::size_t(i)] - at(i, j)));
    }
    if (!(worst <= 1e-10 * std::max(dmax, 1e-300))) return out;
    // A chunk costs its functions times the rank per point, against its functions squared from the triangle:
    // a rank near the number of functions (a density of natural orbitals) would cost more than it saves.
    if (4 * rank > nfun) return out;
    out.rank = rank;
    out.valid = true;
    out.l.resize(std::size_t(nfun * rank));
    for (i64 k = 0; k < rank; ++k)
        for (i64 i = 0; i < nfun; ++i)
            out.l[std::size_t(i * rank + k)] = cols[std::size_t(k * nfun + i)];
    return out;
}

void evaluate_density(const density_factor& dens, const functions_on_points& f, density_on_points& r) {
    if (!dens.valid || dens.nfun != f.nfun) quit("density factor does not fit the functions on points");
    thread_local std::vector<double> lk;
    const i64 rank = dens.rank;
    i64 n = 0;
    // the rows of L of the chunk's functions, rank x |keep| column-major
    const auto prepare = [&](const std::vector<i64>& keep) {
        n = i64(keep.size());
        lk.resize(std::size_t(n * rank));
        for (i64 a = 0; a < n; ++a)
            std::copy_n(dens.l.begin() + keep[std::size_t(a)] * rank, rank, lk.begin() + a * rank);
        return rank;
    };
    const auto apply = [&](const std::vector<double>& in, std::vector<double>& out) {
        const i64 w = i64(in.size()) / n;
        out.resize(std::size_t(rank * w));
        if (rank > 0) dgemm('N', 'T', w, rank, n, 1.0, in.data(), w, lk.data(), rank, 0.0, out.data(), w);
    };
    density_by_chunks(f, r, true, prepare, apply);
}

std::vector<double> localization_function(const density_on_points& r) {
    const double cf = 0.3 * std::pow(3.0 * std::numbers::pi * std::numbers::pi, 2.0 / 3.0);
    std::vector<double> elf(r.rho.size(), 0.0);
    for (std::size_t p = 0; p < r.rho.size(); ++p) {
        const double rho = r.rho[p];
        if (!(rho > 1e-10)) continue;
        const double g2 = r.grad[3 * p] * r.grad[3 * p] + r.grad[3 * p + 1] * r.grad[3 * p + 1] +
                          r.grad[3 * p + 2] * r.grad[3 * p + 2];
        const double kinetic = -0.5 * r.tau[p]; // 1/2 sum n |grad psi|^2
        const double d = std::max(0.0, kinetic - g2 / (8.0 * rho));
        const double chi = d / (cf * std::pow(rho, 5.0 / 3.0));
        elf[p] = 1.0 / (1.0 + chi * chi);
    }
    return elf;
}

std::vector<double> orbital_amplitudes(std::span<const double> coef, i64 nmo, const functions_on_points& f) {
    const i64 n = f.nfun, np = f.npts;
    std::vector<double> out(std::size_t(nmo * np), 0.0);
    for (i64 k = 0; k < nmo; ++k)
        for (i64 m = 0; m < n; ++m) {
            const double c = coef[std::size_t(k * n + m)];
            if (c == 0.0) continue;
            const double* v = f.v.data() + m * np;
            double* o = out.data() + k * np;
            for (i64 p = 0; p < np; ++p)
                o[p] += c * v[p];
        }
    return out;
}

} // namespace qx
