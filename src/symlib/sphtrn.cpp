/*
 * Builds the tables that carry Cartesian monomials into real spherical functions, and a second
 * kind that makes them traceless. A polynomial is a coefficient vector over the monomials of one
 * degree, and index_of supplies the position of each monomial. spherical_columns raises the degree
 * step by step from the two degrees below; sphtrn then reorders the p block, flips some signs and
 * writes the blocks at the offsets that sphtrninit has to deliver first. buckicoeff shares the
 * monomial index but runs a recursion of its own, directly in the caller's array.
 */
#include "symlib/sphtrn.hpp"

#include "utilmod/monom.hpp"
#include "utilmod/shells.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include <memory>
#include <mutex>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <string>

namespace qx {

using i64 = std::int64_t;

// A negative l gives an empty list. The list from monom holds the lower degrees as well: for l = 2
// it has 3 * 4 * 5 / 6 = 10 monomials, of which the first 2 * 3 * 4 / 6 = 4 belong to degrees 0
// and 1, leaving the six d functions.
std::vector<std::array<int, 3>> cartesian_monomials(int l) {
    std::vector<std::array<int, 3>> out;
    if (l < 0) return out;
    // the Cartesian order comes from monom; take the degree-l part of its list
    const i64 nl = l + 1, cap = (nl * (nl + 1) * (nl + 2)) / 6;
    std::vector<i64> ix(static_cast<std::size_t>(cap)), iy(ix.size()), iz(ix.size());
    i64 nft = 0;
    monom(nl, nft, ix.data(), iy.data(), iz.data(), nullptr, cap, l, 0);
    const i64 first = static_cast<i64>(l) * (l + 1) * (l + 2) / 6;
    for (i64 k = first; k < nft; ++k)
        out.push_back({static_cast<int>(ix[static_cast<std::size_t>(k)]),
                       static_cast<int>(iy[static_cast<std::size_t>(k)]),
                       static_cast<int>(iz[static_cast<std::size_t>(k)])});
    return out;
}

namespace {

// Position of a monomial within its degree.
struct degree_index {
    std::vector<std::array<int, 3>> mono;
    std::map<std::array<int, 3>, i64> pos;
    explicit degree_index(int l) : mono(cartesian_monomials(l)) {
        for (std::size_t i = 0; i < mono.size(); ++i)
            pos[mono[i]] = static_cast<i64>(i);
    }
    // Throws std::out_of_range if the exponents do not add up to the degree, so callers must raise
    // and lower them consistently.
    i64 at(int a, int b, int c) const { return pos.at({a, b, c}); }
};

// Returns a reference that outlives the lock. That holds because the cache stores pointers:
// growing the vector moves the pointers, not the objects, and an entry is not replaced once made.
// l must not be negative.
const degree_index& index_of(int l) {
    static std::vector<std::unique_ptr<degree_index>> cache;
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    if (cache.size() <= static_cast<std::size_t>(l)) cache.resize(static_cast<std::size_t>(l) + 1);
    if (!cache[static_cast<std::size_t>(l)])
        cache[static_cast<std::size_t>(l)] = std::make_unique<degree_index>(l);
    return *cache[static_cast<std::size_t>(l)];
}

double dfact(int n) { // n!! for odd n >= -1
    double r = 1.0;
    // For n = 5 the product is 5 * 3 = 15. For 1 and -1 the loop does not run and the result is 1,
    // which cartesian_metric needs for an axis with exponent sum 0.
    for (int k = n; k > 1; k -= 2)
        r *= k;
    return r;
}

// Polynomial helpers over the monomials of one degree.
using poly = std::vector<double>;

// Multiplies p by x, y or z (c = 0, 1, 2) by raising that exponent in each monomial. p must have
// ncart(lfrom) coefficients.
poly times_coord(const poly& p, int lfrom, int c) {
    const auto& src = index_of(lfrom);
    const auto& dst = index_of(lfrom + 1);
    poly out(static_cast<std::size_t>(ncart(lfrom + 1)), 0.0);
    for (std::size_t i = 0; i < src.mono.size(); ++i) {
        if (p[i] == 0.0) continue;
        auto e = src.mono[i];
        e[static_cast<std::size_t>(c)] += 1;
        out[static_cast<std::size_t>(dst.at(e[0], e[1], e[2]))] += p[i];
    }
    return out;
}

// Multiplies p by x^2 + y^2 + z^2 as the sum of three double multiplications, so the degree rises
// by 2.
poly times_r2(const poly& p, int lfrom) {
    poly out(static_cast<std::size_t>(ncart(lfrom + 2)), 0.0);
    for (int c = 0; c < 3; ++c) {
        const poly t = times_coord(times_coord(p, lfrom, c), lfrom + 1, c);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += t[i];
    }
    return out;
}

// Spherical columns of every degree in build form (p block z, x, y); cols[l][k] is column k of degree l.
std::vector<std::vector<poly>> spherical_columns(i64 nl) {
    // Column 0 belongs to m = 0, columns 2m-1 and 2m to the pair of m. The pair keeps the column
    // order it got at degree m, where it was the highest: cosine first for odd m, sine first for
    // even m.
    std::vector<std::vector<poly>> cols(static_cast<std::size_t>(nl));
    if (nl >= 1) cols[0] = {poly{1.0}};
    if (nl >= 2) {
        const auto& ix = index_of(1);
        poly z(3, 0.0), x(3, 0.0), y(3, 0.0);
        z[static_cast<std::size_t>(ix.at(0, 0, 1))] = 1.0;
        x[static_cast<std::size_t>(ix.at(1, 0, 0))] = 1.0;
        y[static_cast<std::size_t>(ix.at(0, 1, 0))] = 1.0;
        cols[1] = {z, x, y};
    }
    for (i64 d = 2; d < nl; ++d) {
        auto& cur = cols[static_cast<std::size_t>(d)];
        cur.assign(static_cast<std::size_t>(2 * d + 1), poly(static_cast<std::size_t>(ncart(d)), 0.0));
        const auto& prev = cols[static_cast<std::size_t>(d - 1)];
        // where degree d-1 keeps its cosine and sine function of the highest m
        const bool podd = (d - 1) % 2 == 1;
        const poly& cprev = prev[static_cast<std::size_t>(podd ? 2 * d - 3 : 2 * d - 2)];
        const poly& sprev = prev[static_cast<std::size_t>(podd ? 2 * d - 2 : 2 * d - 3)];
        // The highest pair is the product (x + iy)(C' + iS') split into real and imaginary parts;
        // g keeps the unit length. For d = 2 this gives (x^2 - y^2) / 2 and (xy + xy) / 2 = xy,
        // both of length 1 under the metric.
        const double g = 1.0 / std::sqrt(2.0 * static_cast<double>(d));
        const int l1 = static_cast<int>(d - 1);
        poly xc = times_coord(cprev, l1, 0), ys = times_coord(sprev, l1, 1), yc = times_coord(cprev, l1, 1),
             xs = times_coord(sprev, l1, 0);
        poly C(xc.size()), S(xc.size());
        for (std::size_t i = 0; i < C.size(); ++i) {
            C[i] = g * (xc[i] - ys[i]);
            S[i] = g * (yc[i] + xs[i]);
        }
        if (d % 2 == 1) {
            cur[static_cast<std::size_t>(2 * d - 1)] = C;
            cur[static_cast<std::size_t>(2 * d)] = S;
        } else {
            cur[static_cast<std::size_t>(2 * d - 1)] = S;
            cur[static_cast<std::size_t>(2 * d)] = C;
        }
        const double dd = static_cast<double>(d);
        for (i64 m = 0; m < d; ++m) {
            const double mm = static_cast<double>(m);
            // The lower m follow from a * z * (column of degree d-1) - b * r^2 * (column of degree
            // d-2). For d = 2, m = 0, a = sqrt(3) / 2 and b = 1 / sqrt(12), so the result is (2z^2
            // - x^2 - y^2) / sqrt(12).
            const double a = std::sqrt(2 * dd - 1) / std::sqrt((dd + mm) * (dd - mm));
            const double b = m <= d - 2 ? std::sqrt((dd - mm - 1) * (dd + mm - 1)) /
                                              std::sqrt((dd + mm) * (dd - mm) * (2 * dd - 1) * (2 * dd - 3))
                                        : 0.0;
            std::vector<i64> which = m == 0 ? std::vector<i64>{0} : std::vector<i64>{2 * m - 1, 2 * m};
            for (i64 k : which) {
                const poly zt = times_coord(prev[static_cast<std::size_t>(k)], l1, 2);
                poly out(zt.size());
                for (std::size_t i = 0; i < out.size(); ++i)
                    out[i] = a * zt[i];
                // Degree d-2 has no column for m = d-1: its last one is 2d-4, while k would start
                // at 2d-3. The term must be skipped, not just multiplied by b = 0.
                if (m <= d - 2) {
                    const poly r2 =
                        times_r2(cols[static_cast<std::size_t>(d - 2)][static_cast<std::size_t>(k)], l1 - 1);
                    for (std::size_t i = 0; i < out.size(); ++i)
                        out[i] -= b * r2[i];
                }
                cur[static_cast<std::size_t>(k)] = out;
            }
        }
    }
    return cols;
}

} // namespace

// The entries are products of one double factorial per axis. For d functions S(xx, xx) = 3, S(xx,
// yy) = 1, S(xy, xy) = 1 and S(xx, xy) = 0, because there the exponent sums 3 and 1 are odd.
std::vector<double> cartesian_metric(int l) {
    const auto& ix = index_of(l);
    const i64 n = ncart(l);
    std::vector<double> s(static_cast<std::size_t>(n * n), 0.0);
    for (i64 u = 0; u < n; ++u)
        for (i64 v = 0; v < n; ++v) {
            const auto &eu = ix.mono[static_cast<std::size_t>(u)], &ev = ix.mono[static_cast<std::size_t>(v)];
            double val = 1.0;
            for (int c = 0; c < 3; ++c) {
                const int t = eu[static_cast<std::size_t>(c)] + ev[static_cast<std::size_t>(c)];
                if (t % 2 != 0) {
                    val = 0.0;
                    break;
                }
                val *= dfact(t - 1);
            }
            s[static_cast<std::size_t>(v * n + u)] = val;
        }
    return s;
}

// For nl = 3 the rectangular blocks have 1, 9 and 30 elements, giving offsets 0, 1, 10 and length
// 40; the square ones have 1, 9 and 36, giving length 46. Offsets and lengths of a table that is
// not wanted are left untouched.
void sphtrninit(i64* offa, i64& lena, bool wanta, i64* offf, i64& lenf, bool wantf, i64 nl) {
    i64 sa = 0, sf = 0;
    for (i64 l = 0; l < nl; ++l) {
        if (wanta) offa[l] = sa;
        if (wantf) offf[l] = sf;
        sa += (2 * l + 1) * ncart(l);
        sf += ncart(l) * ncart(l);
    }
    if (wanta) lena = sa;
    if (wantf) lenf = sf;
}

// Computes both kinds of columns first and writes the requested tables at the end. nl below 1
// returns without touching any array.
void sphtrn(i64 nl, bool wanta, bool wantf, bool metric, bool inplace, double* taba, double* mtaba,
            const i64* offa, i64 lena, double* tabf, double* mtabf, const i64* offf, i64 lenf) {
    if (nl < 1) return;
    // The limit lets nl = 82 through (98770) and stops nl = 83 (102340).
    if ((nl + 1) * (nl + 2) * (nl + 3) / 6 > 100000) quit("mft error in pdfgtr");
    auto cols = spherical_columns(nl);
    // companions of the full table, built from the build form of the lower blocks
    std::vector<std::vector<poly>> full(static_cast<std::size_t>(nl));
    for (i64 d = 0; d < nl; ++d) {
        full[static_cast<std::size_t>(d)] = cols[static_cast<std::size_t>(d)];
        if (d >= 2) {
            // Multiplying a polynomial of degree d-2 by r^2 raises its squared length by
            // (2d-1)(2d+1), and f undoes that: for d = 2, r^2 has squared length 15. The 2d+1
            // spherical columns and the companions together fill the square block, 5 + 1 = 6 for d
            // and 7 + 3 = 10 for f.
            const double f = 1.0 / std::sqrt(static_cast<double>((2 * d - 1) * (2 * d + 1)));
            for (const auto& src : full[static_cast<std::size_t>(d - 2)]) {
                poly p = times_r2(src, static_cast<int>(d - 2));
                for (double& v : p)
                    v *= f;
                full[static_cast<std::size_t>(d)].push_back(p);
            }
        }
    }
    // the p block becomes x, y, z
    auto p_identity = [](std::vector<poly>& b) { b = {poly{1, 0, 0}, poly{0, 1, 0}, poly{0, 0, 1}}; };
    // This has to wait until the recursion and the companions are done, since both rely on the
    // order z, x, y. The r^2 companions in the f block therefore stay in the order z, x, y.
    if (nl >= 2) {
        p_identity(cols[1]);
        p_identity(full[1]);
    }
    auto signs = [&](std::vector<std::vector<poly>>& c) {
        auto neg = [&](i64 l, i64 k) {
            for (double& v : c[static_cast<std::size_t>(l)][static_cast<std::size_t>(k)])
                v = -v;
        };
        // Flips the sign of single spherical columns, which leaves their length unchanged. The
        // companions of higher degrees were made before this and keep the unflipped sign.
        if (nl > 3) neg(3, 6);
        if (nl > 4) {
            neg(4, 4);
            neg(4, 6);
        }
    };
    signs(cols);
    signs(full);
    auto store = [&](const std::vector<std::vector<poly>>& c, double* tab, double* mtab, const i64* off,
                     i64 len, bool square) {
        std::fill(tab, tab + len, 0.0);
        for (i64 l = 0; l < nl; ++l) {
            const i64 n = ncart(l), m = square ? n : 2 * l + 1;
            double* blk = tab + off[l];
            for (i64 k = 0; k < m; ++k)
                for (i64 u = 0; u < n; ++u)
                    blk[k * n + u] = c[static_cast<std::size_t>(l)][static_cast<std::size_t>(k)]
                                      [static_cast<std::size_t>(u)];
            if (!metric) continue;
            // For s and p the metric is the unit matrix, and so is the block itself once p is in
            // the order x, y, z. S T then equals T, so an in-place block needs no work and the
            // metric table gets a unit matrix.
            if (l < 2) {
                if (!inplace && mtab) {
                    double* mb = mtab + off[l];
                    std::fill(mb, mb + n * m, 0.0);
                    for (i64 k = 0; k < std::min(n, m); ++k)
                        mb[k * m + k] = 1.0;
                }
                continue;
            }
            const std::vector<double> S = cartesian_metric(static_cast<int>(l));
            std::vector<double> st(static_cast<std::size_t>(n * m), 0.0); // S T, n x m
            for (i64 k = 0; k < m; ++k)
                for (i64 u = 0; u < n; ++u) {
                    double s = 0.0;
                    for (i64 v = 0; v < n; ++v)
                        s += S[static_cast<std::size_t>(v * n + u)] * blk[k * n + v];
                    st[static_cast<std::size_t>(k * n + u)] = s;
                }
            // The product is collected in st first because blk is still being read while it is
            // formed.
            if (inplace)
                std::copy(st.begin(), st.end(), blk);
            else if (mtab) {
                // T^T S = (S T)^T, m x n with leading dimension m
                double* mb = mtab + off[l];
                // S is symmetric, so T^T S is the transpose of st. It takes n * m elements like
                // the block of T and can use the same offsets. As the columns of T are orthonormal
                // under S, this table times T gives the unit matrix.
                for (i64 k = 0; k < m; ++k)
                    for (i64 u = 0; u < n; ++u)
                        mb[u * m + k] = st[static_cast<std::size_t>(k * n + u)];
            }
        }
    };
    if (wanta) store(cols, taba, mtaba, offa, lena, false);
    if (wantf) store(full, tabf, mtabf, offf, lenf, true);
}

// offsets gets at least one element even for nl = 0, in which case the returned table is empty.
std::vector<double> sphtrn_full(i64 nl, std::vector<i64>& offsets) {
    offsets.assign(static_cast<std::size_t>(std::max<i64>(nl, 1)), 0);
    i64 lenf = 0, dummy = 0;
    sphtrninit(nullptr, dummy, false, offsets.data(), lenf, true, nl);
    std::vector<double> t(static_cast<std::size_t>(lenf), 0.0);
    sphtrn(nl, false, true, false, false, nullptr, nullptr, nullptr, 0, t.data(), nullptr, offsets.data(),
           lenf);
    return t;
}

void buckicoeff(i64 maxl, double* coef, const i64* offsets, i64 iprint, i64 capacity, i64 iopt,
                std::ostream& out) {
    if (iopt != 1 && iopt != 2) quit("Illegal iopt in buckicoeff!");
    if (maxl < 0) {
        out << lstr("maxl:", maxl);
        quit("illegal maxl in buckicoeff");
    }
    // The offsets come from the caller and need not be contiguous or ascending, so the required
    // capacity is the largest block end over the degrees, not the end of the last block.
    i64 need = 0;
    for (i64 l = 0; l <= maxl; ++l)
        need = std::max(need, offsets[l] + ncart(l) * ncart(l));
    if (need > capacity) {
        out << lstr("ncoeff,maxcoeff:", capacity, need);
        quit("ncoeff too small in buckicoeff");
    }
    coef[offsets[0]] = 1.0;
    if (maxl >= 1) {
        double* p = coef + offsets[1];
        std::fill(p, p + 9, 0.0);
        p[0] = p[4] = p[8] = 1.0;
    }
    // Picks the first axis with a nonzero exponent. It also answers 2 for exponents that are all
    // zero, so callers must rule that case out.
    auto direction = [](const std::array<int, 3>& e) { return e[0] > 0 ? 0 : (e[1] > 0 ? 1 : 2); };
    // Column u of degree l is (2l-1)/l * q * f - (1/l) * r^2 * df/dq, where f is the column of u/q
    // one degree lower. For u = xx, f is x: the first term gives 3/2 xx, the second takes 1/2 from
    // each of xx, yy and zz, leaving xx - yy/2 - zz/2. For u = xy, f is y, has no x to
    // differentiate, and 3/2 xy remains.
    for (i64 l = 2; l <= maxl; ++l) {
        const auto& cur = index_of(static_cast<int>(l));
        const auto& low = index_of(static_cast<int>(l - 1));
        const i64 n = ncart(l), nlow = ncart(l - 1);
        double* blk = coef + offsets[l];
        const double* src = coef + offsets[l - 1];
        std::fill(blk, blk + n * n, 0.0);
        for (i64 i = 0; i < n; ++i) {
            auto u = cur.mono[static_cast<std::size_t>(i)];
            const int q = direction(u);
            auto uq = u;
            uq[static_cast<std::size_t>(q)] -= 1;
            const i64 sc = low.at(uq[0], uq[1], uq[2]);
            for (i64 v = 0; v < nlow; ++v) {
                const double s = src[sc * nlow + v];
                if (s == 0.0) continue;
                auto ev = low.mono[static_cast<std::size_t>(v)];
                auto vq = ev;
                vq[static_cast<std::size_t>(q)] += 1;
                blk[i * n + cur.at(vq[0], vq[1], vq[2])] += (2.0 * l - 1.0) / static_cast<double>(l) * s;
                const int e = ev[static_cast<std::size_t>(q)];
                if (e > 0) {
                    for (int c = 0; c < 3; ++c) {
                        auto w = ev;
                        w[static_cast<std::size_t>(q)] -= 1;
                        w[static_cast<std::size_t>(c)] += 2;
                        blk[i * n + cur.at(w[0], w[1], w[2])] -=
                            static_cast<double>(e) / static_cast<double>(l) * s;
                    }
                }
            }
        }
    }
    // Weighting is a separate pass because the recursion above reads the unweighted columns of the
    // degree below.
    if (iopt == 2) {
        for (i64 l = 2; l <= maxl; ++l) {
            const auto& cur = index_of(static_cast<int>(l));
            const i64 n = ncart(l);
            double* blk = coef + offsets[l];
            for (i64 i = 0; i < n; ++i) {
                // multinomial count l!/(a! b! c!) by the recursion n(u) = n(u/q) l / e
                auto u = cur.mono[static_cast<std::size_t>(i)];
                double cnt = 1.0;
                for (i64 k = l; k >= 1; --k) {
                    if (u[0] + u[1] + u[2] == 0) quit("error in buckicoeff!");
                    const int q = direction(u);
                    // For xxy the factors are 3/2, 2/1 and 1/1, which gives 3 = 3! / (2! 1!).
                    cnt *= static_cast<double>(k) / static_cast<double>(u[static_cast<std::size_t>(q)]);
                    u[static_cast<std::size_t>(q)] -= 1;
                }
                for (i64 r = 0; r < n; ++r)
                    blk[i * n + r] *= cnt;
            }
        }
    }
    if (iprint > 3) {
        out << "\n transformation of the cartesian functions\n\n";
        for (i64 l = 0; l <= maxl; ++l) {
            const auto& cur = index_of(static_cast<int>(l));
            const i64 n = ncart(l);
            auto label = [&](i64 i) {
                auto e = cur.mono[static_cast<std::size_t>(i)];
                std::string s;
                std::array<int, 3> ord{0, 1, 2};
                // Letters with the larger exponent come first and ties keep the order x, y, z, so
                // the exponents (1, 2, 0) print as yyx.
                std::stable_sort(ord.begin(), ord.end(), [&](int a, int b) { return e[a] > e[b]; });
                for (int c : ord)
                    s.append(static_cast<std::size_t>(e[static_cast<std::size_t>(c)]), "xyz"[c]);
                if (s.empty()) s.push_back('s');
                return s;
            };
            const double* blk = coef + offsets[l];
            // Prints six columns per panel, repeating the row labels in each.
            for (i64 c0 = 0; c0 < n; c0 += 6) {
                const i64 c1 = std::min(n, c0 + 6);
                std::vector<fitem> head;
                std::vector<std::string> labs;
                for (i64 c = c0; c < c1; ++c)
                    labs.push_back(label(c));
                for (const auto& s : labs)
                    head.emplace_back(s);
                std::string text;
                fortran_format::cached("(/,8x,6(a9,1x))").write(text, head);
                for (i64 r = 0; r < n; ++r) {
                    const std::string rl = label(r);
                    std::vector<fitem> row{fitem(rl)};
                    for (i64 c = c0; c < c1; ++c)
                        row.emplace_back(blk[c * n + r]);
                    fortran_format::cached("(a9,1x,6f10.6)").write(text, row);
                }
                out << text;
            }
        }
    }
}

} // namespace qx
