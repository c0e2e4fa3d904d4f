#include "lmolib/pipek.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "algebralib/vector_kernels.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

using v4 = double __attribute__((vector_size(32)));
// (vectors go by reference: passed or returned by value they would change the ABI of the default build)
[[gnu::always_inline]] inline void load4(v4& x, const double* p) {
    std::memcpy(&x, p, sizeof x);
}
[[gnu::always_inline]] inline void add_to(double* p, const v4& x) {
    v4 y;
    load4(y, p);
    y += x;
    std::memcpy(p, &y, sizeof y);
}

// The products the population sums run over (outputs of them side by side): v s of one orbital, v_i s_j +
// s_i v_j of a pair, and the rotation of a pair with v s of both its orbitals after it. An output marked
// in half is a pair's Q^A_ij, whose block sums are halved.
struct own_product {
    static constexpr int outputs = 1;
    static constexpr bool half[1] = {false};
    const double *v, *s;
    [[gnu::always_inline]] void four(i64 r, v4* w) const {
        v4 a, b;
        load4(a, v + r), load4(b, s + r);
        w[0] = a * b;
    }
};
struct pair_product {
    static constexpr int outputs = 1;
    static constexpr bool half[1] = {true};
    const double *vi, *vj, *si, *sj;
    [[gnu::always_inline]] void four(i64 r, v4* w) const {
        v4 a, b, c, d;
        load4(a, vi + r), load4(b, sj + r), load4(c, si + r), load4(d, vj + r);
        w[0] = a * b + c * d;
    }
};
// (x_i, x_j) <- (c x_i - s x_j, c x_j + s x_i) for x = v and x = s, then v_i s_i and v_j s_j and, with
// next, the pair product of orbital k with the turned j, as pair_product forms it
template <bool next> struct rotated_pair {
    static constexpr int outputs = next ? 3 : 2;
    static constexpr bool half[3] = {false, false, true};
    double *vi, *vj, *si, *sj;
    double c, s;
    const double *vk = nullptr, *sk = nullptr;
    [[gnu::always_inline]] void four(i64 r, v4* w) const {
        v4 xs, ys, xv, yv;
        load4(xs, si + r), load4(ys, sj + r), load4(xv, vi + r), load4(yv, vj + r);
        const v4 nsj = c * ys + s * xs, nsi = c * xs - s * ys, nvj = c * yv + s * xv, nvi = c * xv - s * yv;
        std::memcpy(sj + r, &nsj, sizeof nsj), std::memcpy(si + r, &nsi, sizeof nsi);
        std::memcpy(vj + r, &nvj, sizeof nvj), std::memcpy(vi + r, &nvi, sizeof nvi);
        w[0] = nvi * nsi, w[1] = nvj * nsj;
        if constexpr (next) {
            v4 a, b;
            load4(a, vk + r), load4(b, sk + r);
            w[2] = a * nsj + b * nvj;
        }
    }
};

// SV = S V over the first ncol columns, or V itself without an overlap: one product with the whole
// overlap for all columns (the square the caller has, else one made from the packed triangle).
std::vector<double> overlap_times(const pipek_input& in, const std::vector<double>& v, i64 ncol) {
    const i64 n = in.nbf;
    std::vector<double> sv(v.begin(), v.begin() + n * ncol);
    if ((in.s || in.s_square) && n > 0 && ncol > 0) {
        std::vector<double> square;
        if (!in.s_square) {
            square.resize(static_cast<std::size_t>(n * n));
            htosq(n, square.data(), in.s);
        }
        dgemm('N', 'N', n, ncol, n, 1.0, in.s_square ? in.s_square : square.data(), n, v.data(), n, 0.0,
              sv.data(), n);
    }
    return sv;
}

// The rows of the sweeps' working copies of V and SV, and the per-atom sums over them. The sums are those
// of a loop over the blocks and their functions, addition for addition: each block summed from its first
// function on, then the blocks of an atom in their order, each block's sum times a factor. They are laid
// out so that no loop turns on a block's or an atom's size (the branches of such short loops cost more
// than their arithmetic) and every loop runs over consecutive values: atoms with the same block sizes are
// taken together (the kinds in the order of their first atoms), and the t-th blocks of a run of
// consecutive atoms with blocks of the same size form a segment, whose rows hold function f of each of
// those blocks side by side; a segment's block sums are formed together, one pass per function, and added
// to its atoms' sums, the segments of block t before those of t + 1. A function that no block holds
// follows the segments; one that two blocks hold has a row in each, turned alike.
//
// An atom's sum starts as 0 + x, and (0 + a) + x = 0 + (a + x) for all values: the blocks of one function
// that follow an atom's first block are summed with it, as one block (three s shells of a carbon, two of
// a hydrogen), so that fewer sums are added to the atoms'.
//
// A segment's rows are padded with zero rows to a multiple of four atoms, so that every pass runs on whole
// vectors. The sums of the padding lanes land on the places after the segment's atoms, either beyond all
// atoms or on atoms of other segments: there a first block (t = 0) comes later and overwrites them, and a
// later block adds +0, which leaves every sum as it is (a sum started from zero is never -0). Zero rows
// stay zero under the rotations (c > 0).
class atom_rows {
  public:
    atom_rows(const std::vector<basis_block>& blocks, i64 natom, i64 nbf) {
        // each atom's blocks as lists of functions (from 0), the first with the one-function blocks after it
        std::vector<std::vector<std::vector<i64>>> of_atom(static_cast<std::size_t>(natom));
        for (const basis_block& b : blocks) {
            if (b.count <= 0) continue; // a block without functions adds +0, which changes no sum
            auto& own = of_atom[std::size_t(b.atom - 1)];
            if (own.empty() || b.count > 1 || own.size() > 1) own.emplace_back();
            for (i64 f = 0; f < b.count; ++f)
                own.back().push_back(b.first - 1 + f);
        }
        std::vector<std::vector<i64>> size(of_atom.size());
        for (std::size_t a = 0; a < of_atom.size(); ++a)
            for (const auto& fn : of_atom[a])
                size[a].push_back(i64(fn.size()));
        // the kind of an atom: the first atom with its sizes
        std::map<std::vector<i64>, i64> first_of;
        std::vector<i64> kind(of_atom.size());
        for (std::size_t a = 0; a < of_atom.size(); ++a)
            kind[a] = first_of.emplace(size[a], i64(a)).first->second;
        order_.resize(std::size_t(natom));
        for (i64 a = 0; a < natom; ++a)
            order_[std::size_t(a)] = a;
        std::stable_sort(order_.begin(), order_.end(),
                         [&](i64 x, i64 y) { return kind[std::size_t(x)] < kind[std::size_t(y)]; });
        place_.resize(std::size_t(natom));
        i64 depth = 0;
        for (i64 p = 0; p < natom; ++p) {
            place_[std::size_t(order_[std::size_t(p)])] = p;
            depth = std::max(depth, i64(size[std::size_t(order_[std::size_t(p)])].size()));
        }
        places_ = natom;
        std::vector<char> held(static_cast<std::size_t>(nbf), 0);
        for (i64 t = 0; t < depth; ++t)
            for (i64 p = 0; p < natom;) {
                const auto& sp = size[std::size_t(order_[std::size_t(p)])];
                if (i64(sp.size()) <= t) {
                    ++p;
                    continue;
                }
                const i64 c = sp[std::size_t(t)];
                i64 e = p + 1;
                while (e < natom && i64(size[std::size_t(order_[std::size_t(e)])].size()) > t &&
                       size[std::size_t(order_[std::size_t(e)])][std::size_t(t)] == c)
                    ++e;
                const i64 m = (e - p + 3) / 4 * 4;
                segments_.push_back({c, m, p, i64(row_.size()), t == 0});
                places_ = std::max(places_, p + m);
                for (i64 f = 0; f < c; ++f) {
                    for (i64 q = p; q < e; ++q) {
                        const i64 mu =
                            of_atom[std::size_t(order_[std::size_t(q)])][std::size_t(t)][std::size_t(f)];
                        row_.push_back(mu);
                        held[std::size_t(mu)] = 1;
                    }
                    row_.insert(row_.end(), std::size_t(m - (e - p)), -1);
                }
                p = e;
            }
        held_rows_ = i64(row_.size());
        for (i64 mu = 0; mu < nbf; ++mu)
            if (!held[std::size_t(mu)]) row_.push_back(mu);
    }

    i64 rows() const { return i64(row_.size()); }
    // the places the sums are written to: those of the atoms, then those of the padding lanes
    i64 places() const { return places_; }
    // the place of atom a (from 0) in the sums
    const std::vector<i64>& place() const { return place_; }

    // columns 0..ncol of x (nbf rows) in the working rows (zero on the padding rows), and back (the first
    // row of each function)
    std::vector<double> gather(const double* x, i64 nbf, i64 ncol) const {
        const i64 n = rows();
        std::vector<double> y(static_cast<std::size_t>(n * ncol));
        for (i64 k = 0; k < ncol; ++k)
            for (i64 r = 0; r < n; ++r) {
                const i64 mu = row_[std::size_t(r)];
                y[std::size_t(k * n + r)] = mu < 0 ? 0.0 : x[k * nbf + mu];
            }
        return y;
    }
    void scatter(const std::vector<double>& y, double* x, i64 nbf, i64 ncol) const {
        const i64 n = rows();
        std::vector<char> done(static_cast<std::size_t>(nbf));
        for (i64 k = 0; k < ncol; ++k) {
            std::fill(done.begin(), done.end(), 0);
            for (i64 r = 0; r < n; ++r) {
                const i64 mu = row_[std::size_t(r)];
                if (mu < 0 || done[std::size_t(mu)]) continue;
                done[std::size_t(mu)] = 1;
                x[k * nbf + mu] = y[std::size_t(k * n + r)];
            }
        }
    }

    // q[o] (output o, halved where W::half says so) at the place of every atom, w.four(r, t) the products
    // at working rows r..r+3. Each block sum stays in a register over the block's functions (eight atoms
    // at a time), added in the order of a loop over the functions. The rows no block holds are not
    // visited, nor the places of atoms without functions (their sums stay the zeros they start as). Blocks
    // of the common sizes (Cartesian p and d shells, the s shells summed together) have loops of their own.
    template <class W> [[gnu::always_inline]] inline void sum(const W& w, double* const* q) const {
        for (const segment& g : segments_)
            switch (g.count) {
            case 1:
                segment_sum<W, 1>(w, g, q);
                break;
            case 3:
                segment_sum<W, 3>(w, g, q);
                break;
            case 6:
                segment_sum<W, 6>(w, g, q);
                break;
            default:
                segment_sum<W, 0>(w, g, q);
                break;
            }
    }
    // the first working row that no block holds
    i64 held_rows() const { return held_rows_; }

  private:
    struct segment {
        i64 count, m, at, row; // functions per block, atoms with padding, place of the first atom, first row
        bool first;            // the atoms' first blocks
    };

    template <class W, int C>
    [[gnu::always_inline]] inline void segment_sum(const W& w, const segment& g, double* const* q) const {
        if (g.first)
            lanes<W, C, true>(w, g, q);
        else
            lanes<W, C, false>(w, g, q);
    }

    // The block sums of lanes k.. of segment g (eight or four atoms), C functions per block (0: g.count),
    // put on their atoms' sums: a first block starts the sum from zero, 0 + x as a cleared sum would have
    // it (the block's own sum needs no such start: x1 + x2 differs from 0 + x1 + x2 only in the sign of a
    // zero, which the atom's sum, never -0, does not see).
    template <class W, int C, bool first>
    [[gnu::always_inline]] inline void lanes(const W& w, const segment& g, double* const* q) const {
        constexpr int NW = W::outputs;
        const i64 m = g.m, r0 = g.row, count = C > 0 ? C : g.count;
        const v4 zero = {0.0, 0.0, 0.0, 0.0};
        const auto put = [&](int o, double* p, const v4& b) __attribute__((always_inline)) {
            const v4 x = W::half[o] ? 0.5 * b : b;
            if constexpr (first) {
                const v4 y = zero + x;
                std::memcpy(p, &y, sizeof y);
            } else {
                add_to(p, x);
            }
        };
        i64 k = 0;
        for (; k + 8 <= m; k += 8) {
            v4 b0[NW], b1[NW], t0[NW], t1[NW];
            w.four(r0 + k, b0), w.four(r0 + k + 4, b1);
            for (i64 f = 1; f < count; ++f) {
                w.four(r0 + f * m + k, t0), w.four(r0 + f * m + k + 4, t1);
                for (int o = 0; o < NW; ++o)
                    b0[o] += t0[o], b1[o] += t1[o];
            }
            for (int o = 0; o < NW; ++o)
                put(o, q[o] + g.at + k, b0[o]), put(o, q[o] + g.at + k + 4, b1[o]);
        }
        if (k < m) { // m is a multiple of four
            v4 b0[NW], t0[NW];
            w.four(r0 + k, b0);
            for (i64 f = 1; f < count; ++f) {
                w.four(r0 + f * m + k, t0);
                for (int o = 0; o < NW; ++o)
                    b0[o] += t0[o];
            }
            for (int o = 0; o < NW; ++o)
                put(o, q[o] + g.at + k, b0[o]);
        }
    }

    i64 places_ = 0, held_rows_ = 0;
    std::vector<i64> order_, place_; // place -> atom, atom -> place
    std::vector<segment> segments_;
    std::vector<i64> row_; // working row -> function (from 0), -1 on a padding row
};

} // namespace

double pipek_functional(const pipek_input& in, const std::vector<double>& v) {
    const std::vector<double> sv = overlap_times(in, v, in.last);
    std::vector<double> q(static_cast<std::size_t>(in.natom));
    double f = 0.0;
    for (i64 i = in.first - 1; i < in.last; ++i) {
        std::fill(q.begin(), q.end(), 0.0);
        for (const basis_block& b : in.blocks)
            for (i64 mu = b.first - 1; mu < b.first - 1 + b.count; ++mu)
                q[std::size_t(b.atom - 1)] +=
                    v[std::size_t(i * in.nbf + mu)] * sv[std::size_t(i * in.nbf + mu)];
        for (double x : q)
            f += std::pow(x, in.p);
    }
    return f;
}

__attribute__((target_clones("avx2", "default"))) jacobi_result
pipekmezey(const pipek_input& in, std::vector<double>& v, std::vector<double>& u, std::ostream* out) {
    jacobi_result r;
    const i64 n = in.nbf, last = in.last;
    const auto identity = [&] {
        u.assign(std::size_t(last * last), 0.0);
        for (i64 i = 0; i < last; ++i)
            u[std::size_t(i * last + i)] = 1.0;
    };
    if (in.first >= last) {
        if (out)
            *out << lstr("can not just localise one single mo or just the last one!")
                 << lstr(" -> no localisation will be done");
        if (in.rotate_u) identity();
        r.converged = r.skipped = true;
        return r;
    }
    // SV and the population vectors are the large work of the sweeps: a run that cannot hold them ends with
    // its own message rather than an unexplained abort
    const auto work = [](auto make) {
        try {
            return make();
        } catch (const std::bad_alloc&) {
            quit("Error in memory allocation of Pipek Mezey localization!");
        }
    };
    std::vector<double> sv = work([&] { return overlap_times(in, v, last); });
    if (in.test && out)
        for (i64 k = 0; k < last; ++k) {
            double sum = 0.0;
            for (const basis_block& b : in.blocks)
                for (i64 mu = b.first - 1; mu < b.first - 1 + b.count; ++mu)
                    sum += v[std::size_t(k * n + mu)] * sv[std::size_t(k * n + mu)];
            fput(*out, "(a,i5,f10.5)", " test:  sum of mulliken charges for mo:", k + 1, sum);
        }
    // V and SV turn in the working rows of the blocks; V goes back at the end
    atom_rows per_atom(in.blocks, in.natom, n);
    const i64 nr = per_atom.rows();
    std::vector<double> vw = work([&] { return per_atom.gather(v.data(), n, last); }),
                        sw = work([&] { return per_atom.gather(sv.data(), n, last); });
    sv = {};
    const std::vector<i64>& place = per_atom.place();
    // atoms already in the order of the sums (all of one kind first): the pair terms read consecutive places
    bool in_order = true;
    for (i64 at = 0; at < in.natom; ++at)
        in_order = in_order && place[std::size_t(at)] == at;
    // The populations Q^A_kk of each orbital change only when the orbital turns: they are kept and formed
    // again after each rotation, the pairs forming only their Q^A_ij.
    const i64 natom = in.natom, np = per_atom.places();
    std::vector<double> qkk = work([&] { return std::vector<double>(static_cast<std::size_t>(last * np)); });
    const auto populations_of = [&](i64 k) {
        const double *vk = vw.data() + k * nr, *sk = sw.data() + k * nr;
        double* const q = qkk.data() + k * np;
        per_atom.sum(own_product{vk, sk}, &q);
    };
    for (i64 k = in.first - 1; k < last; ++k)
        populations_of(k);
    // V back in its rows, and the functional from the populations the sweeps keep
    const auto give_back = [&] {
        per_atom.scatter(vw, v.data(), n, last);
        if (in.sv_out) {
            in.sv_out->assign(std::size_t(n * last), 0.0);
            per_atom.scatter(sw, in.sv_out->data(), n, last);
        }
        for (i64 k = in.first - 1; k < last; ++k)
            for (i64 at = 0; at < in.natom; ++at)
                r.functional += std::pow(qkk[std::size_t(k * np + place[std::size_t(at)])], in.p);
    };
    std::vector<i64> current(static_cast<std::size_t>(last), 1), consulted(static_cast<std::size_t>(last), 1);
    const auto tested = [&](i64 i, i64 j) {
        return consulted[std::size_t(i)] != 0 || consulted[std::size_t(j)] != 0;
    };
    // The terms a, b of a pair (i, j) from its Q^A_ij. After a rotation, the next tested pair's Q^A_ij come
    // from the pass that turns j (the same products and sums as its own pass would form).
    std::vector<double> qij = work([&] { return std::vector<double>(static_cast<std::size_t>(np)); });
    double next_a = 0.0, next_b = 0.0;
    const auto pair_terms = [&](i64 i, i64 j) __attribute__((always_inline)) {
        const double *qii = qkk.data() + i * np, *qjj = qkk.data() + j * np;
        double a = 0.0, b = 0.0;
        // a, b summed over the atoms in their order, the populations read where the sums put them
        const auto terms = [&](auto place_of) __attribute__((always_inline)) {
            if (in.p == 2)
                for (i64 at = 0; at < natom; ++at) {
                    const i64 pa = place_of(at);
                    const double pii = qii[pa], pjj = qjj[pa], pij = qij[std::size_t(pa)];
                    const double d = pjj - pii;
                    a += pij * pij - 0.25 * d * d;
                    b += pij * d;
                }
            else
                for (i64 at = 0; at < natom; ++at) {
                    const i64 pa = place_of(at);
                    const double pii = qii[pa], pjj = qjj[pa], pij = qij[std::size_t(pa)];
                    const double ii2 = pii * pii, jj2 = pjj * pjj;
                    a += -ii2 * ii2 - jj2 * jj2 + (pii * pjj + 6.0 * pij * pij) * (ii2 + jj2);
                    b += 4.0 * pij * (jj2 * pjj - ii2 * pii);
                }
        };
        if (in_order)
            terms([](i64 at) { return at; });
        else
            terms([&](i64 at) { return place[std::size_t(at)]; });
        next_a = a, next_b = b;
    };
    double theta = 0.05;
    r.alpha_max = 1.0;
    if (in.rotate_u) identity();
    const double eps = std::max(0.01 * in.thr, 1e-8), theta_min = 0.5 * in.thr;
    for (i64 sweep = 1; sweep <= in.maxsweeps; ++sweep) {
        if (theta < in.thr && sweep > 1) consulted = current;
        std::fill(current.begin(), current.end(), 0);
        double amax = 0.0;
        i64 pivots = 0, tests = 0;
        double amin_a = 1000, amax_a = -1000, bmin = 1000, bmax = -1000;
        theta = std::max(0.1 * theta, theta_min);
        for (i64 j = in.first; j < last; ++j) {
            bool ahead = false; // the terms of the pair (i, j) are those the last rotation formed
            for (i64 i = in.first - 1; i < j; ++i) {
                if (!tested(i, j)) continue;
                ++tests;
                if (!ahead) {
                    double* const q = qij.data();
                    per_atom.sum(pair_product{vw.data() + i * nr, vw.data() + j * nr, sw.data() + i * nr,
                                              sw.data() + j * nr},
                                 &q);
                    pair_terms(i, j);
                }
                ahead = false;
                const double a = next_a, b = next_b;
                double* vi = vw.data() + i * nr;
                double* vj = vw.data() + j * nr;
                double* si = sw.data() + i * nr;
                double* sj = sw.data() + j * nr;
                if (std::abs(a) + std::abs(b) < eps) continue;
                amin_a = std::min(amin_a, a), amax_a = std::max(amax_a, a);
                bmin = std::min(bmin, b), bmax = std::max(bmax, b);
                const double alpha = std::atan2(b, -a) / 4.0;
                amax = std::max(amax, std::abs(alpha));
                if (std::abs(alpha) < theta) continue;
                ++pivots;
                current[std::size_t(i)] = current[std::size_t(j)] = 1;
                const double s = std::sin(alpha), c = std::cos(alpha);
                const auto rotate = [&](double* ci, double* cj, i64 rows) {
                    for (i64 m = 0; m < rows; ++m) {
                        const double xi = ci[m], xj = cj[m];
                        cj[m] = c * xj + s * xi;
                        ci[m] = c * xi - s * xj;
                    }
                };
                if (in.rotate_u) rotate(u.data() + i * last, u.data() + j * last, last);
                // V and SV turn and the populations of both orbitals are formed again in one pass over the
                // rows the blocks hold, with the Q^A_kj of the next tested pair (k, j); the others only turn
                i64 k = i + 1;
                while (k < j && !tested(k, j))
                    ++k;
                double* const q[3] = {qkk.data() + i * np, qkk.data() + j * np, qij.data()};
                if (k < j) {
                    per_atom.sum(
                        rotated_pair<true>{vi, vj, si, sj, c, s, vw.data() + k * nr, sw.data() + k * nr}, q);
                    pair_terms(k, j);
                    ahead = true;
                } else {
                    per_atom.sum(rotated_pair<false>{vi, vj, si, sj, c, s}, q);
                }
                const i64 h = per_atom.held_rows();
                rotate(si + h, sj + h, nr - h);
                rotate(vi + h, vj + h, nr - h);
            }
        }
        if (in.test && out) {
            fput(*out, "('maxalpha of sweeps',i3,' = ',e8.2,' pivots ',i5,' npivotsmx ',i5)", sweep, amax,
                 pivots, tests);
            fput(*out, "('sweep',i3,' aij ',e10.3,e10.3,' , bij ',e10.3,e10.3)", sweep, amin_a, amax_a, bmin,
                 bmax);
        }
        r.sweeps = sweep;
        r.rotations += pivots;
        r.tests += tests;
        r.alpha_max = amax;
        if (amax < in.thr) {
            if (out) {
                fput(*out, "(3x,a,i5,a)", "Pipek-Mezey Localization converged within ", sweep, " sweeps");
                fput(*out, "(3x,a,i9,a)", "total number of pivots:", r.rotations);
                fput(*out, "(3x,a,i9,a)", "total number of pivot tests:", r.tests);
            }
            r.converged = true;
            give_back();
            return r;
        }
    }
    give_back();
    if (out)
        *out << lstr("Pipek-Mezey not converged within ", in.maxsweeps, " sweeps")
             << lstr("   max. rotation angle alpha_max ", r.alpha_max);
    return r;
}

} // namespace qx
