// The two-component per-block decoupling and local driver.
#include <algorithm>
#include <complex>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/local_decoupling.hpp"
#include "relhamlib/packed_matrices.hpp"
#include "relhamlib/relham.hpp"
#include "utilib/fortran_format.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using cplx = std::complex<double>;

constexpr double two_c = 274.071998148;
constexpr double minus_4c2 = -75115.46016883731;

// The ma x mb block at rows fa.., columns fb.. (from 1) of an ld x ld matrix.
std::vector<double> block_of(const std::vector<double>& x, i64 ld, i64 fa, i64 ma, i64 fb, i64 mb) {
    std::vector<double> b(std::size_t(ma * mb));
    for (i64 l = 0; l < mb; ++l)
        for (i64 k = 0; k < ma; ++k)
            b[std::size_t(l * ma + k)] = x[std::size_t((fb + l - 1) * ld + fa + k - 1)];
    return b;
}

// sign and transposed let a caller store the mirrored part of a Hermitian matrix. With transposed
// set, fa and ma still describe the rows of b, but these become columns of x.
void put_block(std::vector<double>& x, i64 ld, const double* b, i64 fa, i64 ma, i64 fb, i64 mb,
               double sign = 1.0, bool transposed = false) {
    for (i64 l = 0; l < mb; ++l)
        for (i64 k = 0; k < ma; ++k) {
            const double v = sign * b[l * ma + k];
            if (transposed) {
                x[std::size_t((fa + k - 1) * ld + fb + l - 1)] = v;
            } else {
                x[std::size_t((fb + l - 1) * ld + fa + k - 1)] = v;
            }
        }
}

} // namespace

// Reduces the seven inputs to the k kept overlap eigenvectors, decouples there with the doubled
// dimension 2k, and expands the six results to 2n x 2n.
void relham_2c_rdep(i64 n, i64 method, i64 order, const double* S, const double* T, const double* V,
                    const double* W, const double* Kx, const double* Ky, const double* Kz, double* hr,
                    double* hi, double* ULr, double* ULi, double* USr, double* USi) {
    using namespace relham_detail;
    const auto b = non_null_space(n, S, "relham_2c_rdep");
    const i64 k = b.k, k2 = 2 * k, n2 = 2 * n;
    std::vector<double> s(std::size_t(k * k), 0.0);
    for (i64 i = 0; i < k; ++i)
        s[std::size_t(i * k + i)] = b.w[std::size_t(i)];
    const auto t = project_in(b, T), v = project_in(b, V), w = project_in(b, W), kx = project_in(b, Kx),
               ky = project_in(b, Ky), kz = project_in(b, Kz);
    std::vector<std::vector<double>> r(6, std::vector<double>(std::size_t(k2 * k2), 0.0));
    relham_2c(k, method, order, s.data(), t.data(), v.data(), w.data(), kx.data(), ky.data(), kz.data(),
              r[0].data(), r[1].data(), r[2].data(), r[3].data(), r[4].data(), r[5].data());
    // Q = diag(P, P): the same projection for both spins
    std::vector<double> Q(std::size_t(n2 * k2), 0.0);
    for (i64 j = 0; j < k; ++j)
        for (i64 i = 0; i < n; ++i) {
            const double u = b.U[std::size_t(j * n + i)];
            // Functions of the first spin precede those of the second on both sides, so U goes to
            // rows 1 to n, columns 1 to k, and again to rows n + 1 to 2n, columns k + 1 to 2k.
            Q[std::size_t(j * n2 + i)] = u;
            Q[std::size_t((k + j) * n2 + n + i)] = u;
        }
    double* out[6] = {hr, hi, ULr, ULi, USr, USi};
    // Q is real, so real and imaginary parts can be expanded separately. The order of out must
    // match the order in which relham_2c fills r.
    for (int e = 0; e < 6; ++e)
        project_out(n2, k2, Q.data(), r[std::size_t(e)].data(), out[e]);
}

void relham_local_driver_2c(i64 n, i64 order, const std::vector<double>& S, std::vector<double>& T,
                            const std::vector<double>& V, const std::vector<double>& W, double* Kx,
                            double* Ky, double* Kz, const std::vector<i64>& key, bool x2c, bool bss,
                            i64 scheme, std::ostream& out) {
    using namespace relham_detail;
    // The place in this list serves as an index further down: 1 is T, 2 is V, 3 is W and 4 to 6
    // are Kx, Ky and Kz. The squares are separate storage, so T and the K arrays are free to take
    // the results at the end.
    std::vector<std::vector<double>> M = {square_of_packed(S, n),
                                          square_of_packed(T, n),
                                          square_of_packed(V, n),
                                          square_of_packed(W, n),
                                          square_of_packed_antisymmetric(Kx, n),
                                          square_of_packed_antisymmetric(Ky, n),
                                          square_of_packed_antisymmetric(Kz, n)};
    const i64 n2 = 2 * n;
    const i64 method = announce_method(order, x2c, bss, " Performing 2c local relativistic ", out).code;
    const local_blocks a = make_local_blocks(n, key);
    i64 mx = 0;
    for (const i64 m : a.size)
        mx = std::max(mx, m);
    if (method == 1) {
        out << '\n'
            << lstr("Estimated memory requirements for X2C quantities in MB:",
                    local_x2c_memory_estimate(n, mx, true))
            << '\n';
    }
    // Brings the functions of each atom into consecutive rows and columns, without which block_of
    // could not cut an atom out by first position and size.
    for (auto& x : M)
        relham_reorder(n, x.data(), a.order.data());
    // six 2n x 2n parts: h, UL, US, real and imaginary
    std::vector<std::vector<double>> H(6, std::vector<double>(std::size_t(n2 * n2), 0.0));
    for (i64 b = 0; b < a.natoms; ++b) {
        const i64 f = a.first[std::size_t(b)], m = a.size[std::size_t(b)], m2 = 2 * m;
        std::vector<std::vector<double>> in;
        for (const auto& x : M)
            in.push_back(block_of(x, n, f, m, f, m));
        std::vector<std::vector<double>> r(6, std::vector<double>(std::size_t(m2 * m2)));
        relham_2c_rdep(m, method, order, in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(),
                       in[5].data(), in[6].data(), r[0].data(), r[1].data(), r[2].data(), r[3].data(),
                       r[4].data(), r[5].data());
        // H runs atom by atom, and within an atom first through one spin, then through the other.
        // An atom with first position f therefore starts at 2f - 1: f = 3 with size 2 occupies
        // rows 5 to 8, 5 and 6 for the first spin, 7 and 8 for the second.
        for (int e = 0; e < 6; ++e)
            put_block(H[std::size_t(e)], n2, r[std::size_t(e)].data(), 2 * f - 1, m2, 2 * f - 1, m2);
    }
    for (i64 A = 1; A < a.natoms; ++A) {
        for (i64 B = 0; B < A; ++B) {
            const i64 fA = a.first[std::size_t(A)], mA = a.size[std::size_t(A)];
            const i64 fB = a.first[std::size_t(B)], mB = a.size[std::size_t(B)];
            const i64 mA2 = 2 * mA, mB2 = 2 * mB;
            const auto t = block_of(M[1], n, fA, mA, fB, mB), v = block_of(M[2], n, fA, mA, fB, mB);
            std::vector<double> re(std::size_t(mA2 * mB2), 0.0), im(re.size(), 0.0);
            if (scheme != 0) {
                // DLH: T + V is the same for both spins and does not couple them, so im stays
                // zero.
                for (i64 l = 0; l < mB; ++l)
                    for (i64 k = 0; k < mA; ++k) {
                        const double x = t[std::size_t(l * mA + k)] + v[std::size_t(l * mA + k)];
                        re[std::size_t(l * mA2 + k)] = x;
                        re[std::size_t((mB + l) * mA2 + mA + k)] = x;
                    }
            } else {
                const auto w = block_of(M[3], n, fA, mA, fB, mB), kx = block_of(M[4], n, fA, mA, fB, mB),
                           ky = block_of(M[5], n, fA, mA, fB, mB), kz = block_of(M[6], n, fA, mA, fB, mB);
                // the complex diagonal-block transformations of both atoms
                const auto cblock = [&](int part, i64 f, i64 m2) {
                    // Part 2 selects UL and part 4 US, each followed by its imaginary part. Both
                    // are read from the diagonal blocks of H, so the loop over single atoms must
                    // have finished.
                    const auto r = block_of(H[std::size_t(part)], n2, 2 * f - 1, m2, 2 * f - 1, m2);
                    const auto i = block_of(H[std::size_t(part + 1)], n2, 2 * f - 1, m2, 2 * f - 1, m2);
                    std::vector<cplx> z(r.size());
                    for (std::size_t e = 0; e < z.size(); ++e)
                        z[e] = cplx(r[e], i[e]);
                    return z;
                };
                const auto ulA = cblock(2, fA, mA2), usA = cblock(4, fA, mA2), ulB = cblock(2, fB, mB2),
                           usB = cblock(4, fB, mB2);
                std::vector<cplx> Tt(std::size_t(mA2 * mB2), cplx(0.0, 0.0)), Vt(Tt), Wt(Tt);
                const auto at = [mA2](i64 i, i64 j) { return std::size_t(j * mA2 + i); };
                for (i64 l = 0; l < mB; ++l)
                    for (i64 k = 0; k < mA; ++k) {
                        const auto e = std::size_t(l * mA + k);
                        Tt[at(k, l)] = Tt[at(mA + k, mB + l)] = t[e];
                        Vt[at(k, l)] = Vt[at(mA + k, mB + l)] = v[e];
                        // The four spin blocks form W + i (sigma_x Kx + sigma_y Ky + sigma_z Kz)
                        // with the Pauli matrices. The elements of sigma_y are themselves
                        // imaginary, so Ky enters as real parts of opposite sign, while Kx and Kz
                        // stay imaginary.
                        Wt[at(k, l)] = cplx(w[e], kz[e]);
                        Wt[at(k, mB + l)] = cplx(ky[e], kx[e]);
                        Wt[at(mA + k, l)] = cplx(-ky[e], kx[e]);
                        Wt[at(mA + k, mB + l)] = cplx(w[e], -kz[e]);
                    }
                for (std::size_t e = 0; e < Tt.size(); ++e) {
                    // Wt has to take up T before the next line scales it by 2c.
                    Wt[e] += minus_4c2 * Tt[e];
                    Tt[e] *= two_c;
                }
                std::vector<cplx> P(Tt.size()), R(Tt.size());
                const cplx one(1.0, 0.0), zero(0.0, 0.0);
                const auto pair = [&](const std::vector<cplx>& left, const std::vector<cplx>& op,
                                      const std::vector<cplx>& right, const cplx& beta) {
                    // The transformations are complex, so the left one enters as its conjugate
                    // transpose. P holds this half product, and R receives the full one plus beta
                    // times its old content.
                    zgemm('C', 'N', mA2, mB2, mA2, &one, left.data(), mA2, op.data(), mA2, &zero, P.data(),
                          mA2);
                    zgemm('N', 'N', mA2, mB2, mB2, &one, P.data(), mA2, right.data(), mB2, &beta, R.data(),
                          mA2);
                };
                // Only the first call passes zero and so discards what R held; the other three add
                // the remaining large and small component terms.
                pair(ulA, Vt, ulB, zero);
                pair(usA, Tt, ulB, one);
                pair(ulA, Tt, usB, one);
                pair(usA, Wt, usB, one);
                for (std::size_t e = 0; e < R.size(); ++e) {
                    re[e] = R[e].real();
                    im[e] = R[e].imag();
                }
            }
            put_block(H[0], n2, re.data(), 2 * fA - 1, mA2, 2 * fB - 1, mB2);
            put_block(H[1], n2, im.data(), 2 * fA - 1, mA2, 2 * fB - 1, mB2);
            put_block(H[0], n2, re.data(), 2 * fA - 1, mA2, 2 * fB - 1, mB2, 1.0, true);
            // H is Hermitian, so the mirrored block is the conjugate transpose: 2 + 3i at row r,
            // column s returns as 2 - 3i at row s, column r. The real part keeps its sign and the
            // imaginary part changes it.
            put_block(H[1], n2, im.data(), 2 * fA - 1, mA2, 2 * fB - 1, mB2, -1.0, true);
        }
    }
    // the alpha-alpha and alpha-beta quadrants in basis order
    std::vector<std::vector<double>> Q(4, std::vector<double>(std::size_t(n * n), 0.0));
    for (i64 bb = 0; bb < a.natoms; ++bb)
        for (i64 aa = 0; aa < a.natoms; ++aa) {
            const i64 fb = a.first[std::size_t(bb)], mb = a.size[std::size_t(bb)];
            const i64 fa = a.first[std::size_t(aa)], ma = a.size[std::size_t(aa)];
            for (int part = 0; part < 2; ++part) {
                // Undoes the spin order inside the atoms. The ma columns from 2fa - 1 on belong to
                // the first spin of atom aa and the next ma to the second, so each piece fits into
                // an n x n matrix at the plain block positions fb and fa.
                const auto aal = block_of(H[std::size_t(part)], n2, 2 * fb - 1, mb, 2 * fa - 1, ma);
                const auto abe = block_of(H[std::size_t(part)], n2, 2 * fb - 1, mb, 2 * fa - 1 + ma, ma);
                put_block(Q[std::size_t(part)], n, aal.data(), fb, mb, fa, ma);
                put_block(Q[std::size_t(2 + part)], n, abe.data(), fb, mb, fa, ma);
            }
        }
    // The map covers n functions, not 2n, so each quadrant goes back to basis order on its own.
    for (auto& x : Q)
        relham_reorder(n, x.data(), a.position.data());
    // From here on the order is spin by spin. Only the rows of the first spin are filled; the
    // lower halves of hr and hi stay zero when they are handed to pack_two_component.
    std::vector<double> hr(std::size_t(n2 * n2), 0.0), hi(hr);
    put_block(hr, n2, Q[0].data(), 1, n, 1, n);
    put_block(hi, n2, Q[1].data(), 1, n, 1, n);
    put_block(hr, n2, Q[2].data(), 1, n, n + 1, n);
    put_block(hi, n2, Q[3].data(), 1, n, n + 1, n);
    pack_two_component(n, hr, hi, T.data(), Kx, Ky, Kz);
}

} // namespace qx
