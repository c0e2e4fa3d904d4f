// The atom map, the per-block decoupling in the non-null space of a block's overlap, and the one-component
// local driver.
#include "relhamlib/local_decoupling.hpp"

#include <algorithm>
#include <ostream>
#include <string>

#include "algebralib/lapack.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/relham.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

constexpr double null_overlap = 1e-14;
// minus_4c2 is the negative square of two_c, so the two values must be changed together.
constexpr double two_c = 274.071998148;
constexpr double minus_4c2 = -75115.46016883731;

// Packed element (i, j) (from 1) of a symmetric triangle.
double packed_at(const std::vector<double>& p, i64 i, i64 j) {
    // The triangle stores each pair once, so the indices are sorted first: (5, 2) and (2, 5) both
    // read element 5 * 4 / 2 + 2 - 1 = 11.
    const i64 hi = std::max(i, j), lo = std::min(i, j);
    return p[std::size_t(hi * (hi - 1) / 2 + lo - 1)];
}

} // namespace

// Functions with equal keys form one atom even when they are not adjacent. The keys 5, 3, 3, 5
// give position 1, 3, 4, 2 and order 1, 4, 2, 3; the two arrays are inverse permutations of each
// other.
void relham_atommap(i64 n, const i64* key, i64* position, i64* order, i64& natoms) {
    natoms = 0;
    std::fill(position, position + n, 0);
    std::fill(order, order + n, 0);
    i64 j = 0;
    for (i64 i = 0; i < n; ++i) {
        // A nonzero position means that the function was already collected with an earlier one of
        // the same atom, which is why both arrays are cleared first.
        if (position[i] != 0) continue;
        ++natoms;
        for (i64 k = i; k < n; ++k) {
            if (position[k] == 0 && key[k] == key[i]) {
                ++j;
                position[k] = j;
                order[j - 1] = k + 1;
            }
        }
    }
}

// Walks through the block positions and closes a block wherever the key changes. The keys 5, 3, 3,
// 5 change between positions 2 and 3, giving first 1, 3, last 2, 4 and size 2, 2.
void relham_atominf(i64 n, i64 natoms, const i64* key, const i64* order, i64* size, i64* first, i64* last) {
    std::fill(size, size + natoms, 0);
    i64 b = 0;
    const auto close = [&](i64 p) {
        first[b] = b == 0 ? 1 : last[b - 1] + 1;
        last[b] = p;
        size[b] = p - first[b] + 1;
        ++b;
    };
    for (i64 p = 1; p < n; ++p) {
        if (key[order[p - 1] - 1] != key[order[p] - 1]) close(p);
    }
    // No change of key follows the last block, so it is closed separately.
    close(n);
}

// With order as the map a matrix goes from basis order to block order, with position it goes back.
// The result is collected in b because writing in place would overwrite elements still to be read.
void relham_reorder(i64 n, double* a, const i64* map) {
    std::vector<double> b(std::size_t(n * n));
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j)
            b[std::size_t(i * n + j)] = a[(map[i] - 1) * n + map[j] - 1];
    std::copy(b.begin(), b.end(), a);
}

namespace relham_detail {

null_space_basis non_null_space(i64 n, const double* S, std::string_view routine) {
    null_space_basis r;
    r.U.assign(S, S + n * n);
    std::vector<double> w;
    symmetric_eigen(n, r.U, w, routine);
    i64 k0 = 0;
    // The eigenvalues ascend, so those to drop, negative ones included, are the first k0, and
    // their vectors are the first k0 columns of U.
    while (k0 < n && w[std::size_t(k0)] <= null_overlap)
        ++k0;
    if (k0 == n) quit(std::string(routine) + ": the overlap of an atom block has no eigenvalue above 1e-14");
    r.n = n;
    r.k = n - k0;
    r.U.erase(r.U.begin(), r.U.begin() + k0 * n);
    r.w.assign(w.begin() + k0, w.end());
    return r;
}

std::vector<double> project_in(const null_space_basis& b, const double* M) {
    const i64 n = b.n, k = b.k;
    std::vector<double> x(std::size_t(k * n)), r(std::size_t(k * k));
    dgemm('T', 'N', k, n, n, 1.0, b.U.data(), n, M, n, 0.0, x.data(), k);
    dgemm('N', 'N', k, k, n, 1.0, x.data(), k, b.U.data(), n, 0.0, r.data(), k);
    return r;
}

// This does not undo project_in when vectors were dropped: the result has no part along them.
void project_out(i64 nq, i64 kq, const double* Q, const double* R, double* out) {
    std::vector<double> y(std::size_t(kq * nq));
    dgemm('N', 'T', kq, nq, kq, 1.0, R, kq, Q, nq, 0.0, y.data(), kq);
    dgemm('N', 'N', nq, nq, kq, 1.0, Q, nq, y.data(), kq, 0.0, out, nq);
}

} // namespace relham_detail

void relham_1c_rdep(i64 n, i64 method, i64 order, const double* S, const double* T, const double* V,
                    const double* W, double* h, double* UL, double* US) {
    using namespace relham_detail;
    const auto b = non_null_space(n, S, "relham_1c_rdep");
    const i64 k = b.k;
    // U^T S U is diagonal with the kept eigenvalues, so the reduced overlap is written down
    // directly instead of being projected.
    std::vector<double> s(std::size_t(k * k), 0.0);
    for (i64 i = 0; i < k; ++i)
        s[std::size_t(i * k + i)] = b.w[std::size_t(i)];
    const auto t = project_in(b, T), v = project_in(b, V), w = project_in(b, W);
    std::vector<double> hr(s.size(), 0.0), ulr(s.size(), 0.0), usr(s.size(), 0.0);
    relham_1c(k, method, order, s.data(), t.data(), v.data(), w.data(), hr.data(), ulr.data(), usr.data());
    // The columns of U are orthonormal, so the same product U R U^T takes both the Hamiltonian and
    // the two transformations back to the n functions.
    project_out(n, k, b.U.data(), hr.data(), h);
    project_out(n, k, b.U.data(), ulr.data(), UL);
    project_out(n, k, b.U.data(), usr.data(), US);
}

namespace relham_detail {

local_method announce_method(i64 order, bool x2c, bool bss, std::string_view lead, std::ostream& out) {
    out << '\n';
    if (x2c) {
        out << lead << "X2C transformation\n";
        return {1};
    }
    if (bss) {
        out << lead << "BSS transformation\n";
        return {2};
    }
    out << fstr("(a,i2)", std::string(lead) + "DKH transformation with order ", order);
    return {3};
}

local_blocks make_local_blocks(i64 n, const std::vector<i64>& key) {
    local_blocks a;
    a.position.resize(std::size_t(n));
    a.order.resize(std::size_t(n));
    relham_atommap(n, key.data(), a.position.data(), a.order.data(), a.natoms);
    // These arrays can be sized only now that relham_atommap has set natoms.
    a.size.resize(std::size_t(a.natoms));
    a.first.resize(std::size_t(a.natoms));
    a.last.resize(std::size_t(a.natoms));
    relham_atominf(n, a.natoms, key.data(), a.order.data(), a.size.data(), a.first.data(), a.last.data());
    return a;
}

} // namespace relham_detail

void relham_local_driver_1c(i64 n, i64 order, const std::vector<double>& S, std::vector<double>& T,
                            const std::vector<double>& V, const std::vector<double>& W,
                            const std::vector<i64>& key, bool x2c, bool bss, i64 scheme, std::ostream& out) {
    using namespace relham_detail;
    const i64 method = announce_method(order, x2c, bss, "  Performing local relativistic ", out).code;
    const local_blocks a = make_local_blocks(n, key);
    std::vector<i64> offset(std::size_t(a.natoms), 0);
    i64 m = 0, total = 0;
    for (i64 b = 0; b < a.natoms; ++b) {
        // ULs and USs hold the square blocks of the atoms one after another. Sizes 2 and 3 give
        // offsets 0 and 4 and a total of 13.
        offset[std::size_t(b)] = total;
        total += a.size[std::size_t(b)] * a.size[std::size_t(b)];
        m = std::max(m, a.size[std::size_t(b)]);
    }
    if (method == 1) {
        out << '\n'
            << lstr("Estimated memory requirements for X2C quantities in MB:",
                    local_x2c_memory_estimate(n, m, false))
            << '\n';
    }
    std::vector<double> H(std::size_t(n * n), 0.0), ULs(static_cast<std::size_t>(total)), USs(ULs);
    // element (k, l) of the block between the functions at block positions fa + k and fb + l
    const auto cut = [&](const std::vector<double>& p, i64 fa, i64 ma, i64 fb, i64 mb) {
        // order turns block positions into basis functions, so the packed inputs need no
        // rearrangement of their own.
        std::vector<double> x(std::size_t(ma * mb));
        for (i64 l = 0; l < mb; ++l)
            for (i64 k = 0; k < ma; ++k)
                x[std::size_t(l * ma + k)] =
                    packed_at(p, a.order[std::size_t(fa + k - 1)], a.order[std::size_t(fb + l - 1)]);
        return x;
    };
    const auto put = [&](const std::vector<double>& x, i64 fa, i64 ma, i64 fb, i64 mb, bool transposed) {
        for (i64 l = 0; l < mb; ++l)
            for (i64 k = 0; k < ma; ++k) {
                const double e = x[std::size_t(l * ma + k)];
                if (transposed) {
                    H[std::size_t((fa + k - 1) * n + fb + l - 1)] = e;
                } else {
                    H[std::size_t((fb + l - 1) * n + fa + k - 1)] = e;
                }
            }
    };
    // The diagonal blocks are all done first, because the DLU blocks between atoms use UL and US
    // of both partners.
    for (i64 b = 0; b < a.natoms; ++b) {
        const i64 f = a.first[std::size_t(b)], mm = a.size[std::size_t(b)];
        const auto s = cut(S, f, mm, f, mm), t = cut(T, f, mm, f, mm), v = cut(V, f, mm, f, mm),
                   w = cut(W, f, mm, f, mm);
        std::vector<double> h(s.size());
        const auto o = std::size_t(offset[std::size_t(b)]);
        relham_1c_rdep(mm, method, order, s.data(), t.data(), v.data(), w.data(), h.data(), ULs.data() + o,
                       USs.data() + o);
        put(h, f, mm, f, mm, false);
    }
    for (i64 A = 1; A < a.natoms; ++A) {
        for (i64 B = 0; B < A; ++B) {
            const i64 fA = a.first[std::size_t(A)], mA = a.size[std::size_t(A)];
            const i64 fB = a.first[std::size_t(B)], mB = a.size[std::size_t(B)];
            auto t = cut(T, fA, mA, fB, mB);
            auto h = cut(V, fA, mA, fB, mB);
            if (scheme != 0) {
                daxpy(mA * mB, 1.0, t.data(), 1, h.data(), 1);
            } else {
                const auto v = h;
                auto w = cut(W, fA, mA, fB, mB);
                // W - 4c^2 T needs the unscaled T, so this step has to come before T is turned
                // into 2c T.
                daxpy(mA * mB, minus_4c2, t.data(), 1, w.data(), 1);
                dscal(mA * mB, two_c, t.data(), 1);
                const double* ulA = ULs.data() + offset[std::size_t(A)];
                const double* usA = USs.data() + offset[std::size_t(A)];
                const double* ulB = ULs.data() + offset[std::size_t(B)];
                const double* usB = USs.data() + offset[std::size_t(B)];
                std::vector<double> P(std::size_t(mA * mB));
                const auto pair = [&](const double* left, const std::vector<double>& op, const double* right,
                                      double beta) {
                    dgemm('T', 'N', mA, mB, mA, 1.0, left, mA, op.data(), mA, 0.0, P.data(), mA);
                    dgemm('N', 'N', mA, mB, mB, 1.0, P.data(), mA, right, mB, beta, h.data(), mA);
                };
                // Beta 0 starts h afresh and beta 1 adds to it, giving UL^T V UL + US^T (2c T) UL
                // + UL^T (2c T) US + US^T (W - 4c^2 T) US, with atom A on the left and B on the
                // right. V is read from the copy v, since h is the target.
                pair(ulA, v, ulB, 0.0);
                pair(usA, t, ulB, 1.0);
                pair(ulA, t, usB, 1.0);
                pair(usA, w, usB, 1.0);
            }
            put(h, fA, mA, fB, mB, false);
            // Only pairs with B < A are computed; the mirrored copy fills the other half of the
            // symmetric H.
            put(h, fA, mA, fB, mB, true);
        }
    }
    // H is in block order up to here. T may be overwritten below because no further block is cut
    // from it.
    relham_reorder(n, H.data(), a.position.data());
    for (i64 j = 1; j <= n; ++j)
        for (i64 i = 1; i <= j; ++i)
            T[std::size_t(j * (j - 1) / 2 + i - 1)] = H[std::size_t((j - 1) * n + i - 1)];
}

} // namespace qx
