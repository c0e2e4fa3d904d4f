#include "intlib/eri_transfers.hpp"

#include <cstring>

#include "intlib/eri_tables.hpp"

namespace qx::eri {

namespace {

inline void grow(std::vector<double>& v, std::int64_t n) {
    if (static_cast<std::int64_t>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
}

} // namespace

void transfer_block(std::vector<double>& acc, std::int64_t nEr, int la, int lb, int lc, int ld,
                    std::int64_t nK, const double ab[3], const double cd[3], double* gint, transfer_work& w) {
    // transfers: ket side on rows of bra vectors, then the bra side on ket vectors
    const double* ketdone = acc.data();
    if (ld > 0) {
        grow(w.ketout, nK * nEr);
        hrr_vectors(acc.data(), nEr, lc, ld, cd, w.ketout.data(), w.s1, w.s2);
        ketdone = w.ketout.data();
    }
    if (lb == 0) {
        for (std::int64_t e = 0; e < nEr; ++e)
            for (std::int64_t k = 0; k < nK; ++k)
                gint[e * nK + k] = ketdone[k * nEr + e];
        return;
    }
    // transpose to bra-function-major, ket contiguous, in acc's storage when it is free
    std::vector<double>& tr = (ld > 0) ? acc : w.ketout;
    grow(tr, nK * nEr);
    double* trp = tr.data();
    for (std::int64_t e = 0; e < nEr; ++e)
        for (std::int64_t k = 0; k < nK; ++k)
            trp[e * nK + k] = ketdone[k * nEr + e];
    hrr_vectors(trp, nK, la, lb, ab, gint, w.s1, w.s2);
}

__attribute__((target_clones("avx2", "default"))) void hrr_vectors(const double* in, std::int64_t vlen,
                                                                   int la, int lb, const double ab[3],
                                                                   double* out, std::vector<double>& s1,
                                                                   std::vector<double>& s2) {
    const index_tables& t = tables();
    const std::int64_t first = nfcum(la) + 1;
    if (lb == 0) {
        std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(ncart(la) * vlen));
        return;
    }
    const double* prev = in;
    for (int m = 1; m <= lb; ++m) {
        const std::int64_t ne = nfcum(la + lb - m + 1) - nfcum(la);
        const std::int64_t ncm = ncart(m), ncm1 = ncart(m - 1);
        double* cur;
        if (m == lb) {
            cur = out;
        } else {
            std::vector<double>& buf = (m % 2 == 1) ? s1 : s2;
            grow(buf, ne * ncm * vlen);
            cur = buf.data();
        }
        const std::int64_t b0 = nfcum(m) + 1, pfirst = nfcum(m - 1) + 1;
        for (std::int64_t ie = 0; ie < ne; ++ie) {
            const std::int64_t e = first + ie;
            for (std::int64_t ib = 0; ib < ncm; ++ib) {
                const std::int64_t b = b0 + ib;
                const int d = t.bdir[b];
                const std::int64_t pb = t.bpar[b] - pfirst;
                const std::int64_t eu = t.up[d][e] - first;
                // prev and cur are always different buffers
                const double* __restrict x1 = prev + (eu * ncm1 + pb) * vlen;
                const double* __restrict x2 = prev + (ie * ncm1 + pb) * vlen;
                double* __restrict dst = cur + (ie * ncm + ib) * vlen;
                const double abd = ab[d];
                for (std::int64_t i = 0; i < vlen; ++i)
                    dst[i] = x1[i] + abd * x2[i];
            }
        }
        prev = cur;
    }
}

void transl(double* gint, double* yy, std::int64_t nyycol, std::int64_t kfirst, std::int64_t klast,
            std::int64_t bfirst, std::int64_t blast, std::int64_t ylast, double abx, double aby, double abz,
            std::int64_t la, std::int64_t lb) {
    (void)yy;
    (void)nyycol;
    (void)bfirst;
    (void)blast;
    (void)ylast;
    if (lb == 0 || klast < kfirst) return;
    const std::int64_t nk = klast - kfirst + 1;
    const std::int64_t nin = nfcum(la + lb + 1) - nfcum(la);
    std::vector<double> in(gint, gint + nin * nk), s1, s2;
    const double ab[3] = {abx, aby, abz};
    hrr_vectors(in.data(), nk, static_cast<int>(la), static_cast<int>(lb), ab, gint, s1, s2);
}

void transr(double* gint, double* gout, double* yy, std::int64_t nyycol, std::int64_t kfirst,
            std::int64_t klast, std::int64_t bfirst, std::int64_t blast, std::int64_t ylast,
            std::int64_t idum, double cdx, double cdy, double cdz, std::int64_t lc, std::int64_t ld) {
    (void)yy;
    (void)nyycol;
    (void)ylast;
    (void)idum;
    if (ld == 0 || blast < bfirst) return;
    const std::int64_t nk = klast - kfirst + 1;
    const std::int64_t nb = blast - bfirst + 1;
    const std::int64_t nin = nfcum(lc + ld + 1) - nfcum(lc);
    const std::int64_t nout = ncart(lc) * ncart(ld);
    // columns bfirst ... blast are the first nb columns of the block
    std::vector<double> in(static_cast<std::size_t>(nin * nb)), res(static_cast<std::size_t>(nout * nb)), s1,
        s2;
    for (std::int64_t j = 0; j < nb; ++j)
        for (std::int64_t e = 0; e < nin; ++e)
            in[e * nb + j] = gint[j * nk + e];
    const double cd[3] = {cdx, cdy, cdz};
    hrr_vectors(in.data(), nb, static_cast<int>(lc), static_cast<int>(ld), cd, res.data(), s1, s2);
    const bool compact = (lc == 0 && ld == 1) || (lc == 1 && ld == 2);
    for (std::int64_t j = 0; j < nb; ++j)
        for (std::int64_t r = 0; r < nout; ++r) {
            if (compact)
                gout[j * nout + r] = res[r * nb + j];
            else
                gint[j * nk + r] = res[r * nb + j];
        }
}

} // namespace qx::eri
