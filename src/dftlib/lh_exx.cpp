/*
 * Supplies the grid side of exact exchange in local hybrids: shell screening, products of the
 * density matrix with basis functions, and the folding of exchange quantities into energies and a
 * potential matrix. One screening pass switches shells on from the density matrix and a second
 * switches them off again from values on the grid, both working on the same flag vector. Function
 * numbers and shell starts count from 1, while the arrays are addressed from 0. Grid weights are
 * split as square roots between the two factors of a product.
 */
#include "dftlib/lh_exx.hpp"

#include "algebralib/lapack.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace qx {

// Sets flags and never clears one, so repeated calls collect the shells wanted by any of them. A
// shell is taken as soon as one of its functions couples above thr to a significant function.
void pjunc4lhscf1(const lh_shells& b, const double* d, std::int64_t nsig, const std::int64_t* iq,
                  const std::int64_t* iky, double fdiag, double fscal, double thr, std::vector<bool>& pjshell) {
    const auto nshell = static_cast<std::int64_t>(b.first.size());
    for (std::int64_t s = 0; s < nshell; ++s) {
        if (pjshell[s]) {
            continue;
        }
        bool found = false;
        for (std::int64_t mu = b.first[s]; mu < b.first[s] + b.count[s] && !found; ++mu) {
            for (std::int64_t k = 0; k < nsig && !found; ++k) {
                const std::int64_t nu = iq[k];
                // Packed storage holds one triangle, so the larger index picks the row: mu = 2, nu
                // = 5 reads iky[4] + 1.
                const std::int64_t hi = std::max(mu, nu), lo = std::min(mu, nu);
                const double u = mu == nu ? fdiag : 1.0;
                found = u * fscal * d[iky[hi - 1] + lo - 1] > thr;
            }
        }
        if (found) {
            pjshell[s] = true;
        }
    }
}

// The counterpart of pjunc4lhscf1: it looks at flagged shells alone and keeps those with a value
// above thr at some point in either spin block. With npts = 0 nothing is found and every flag is
// cleared.
void pjunc4lhscf2(const lh_shells& b, const double* x, std::int64_t npts, std::int64_t nspin, double thr,
                  std::vector<bool>& pjshell) {
    const auto nshell = static_cast<std::int64_t>(b.first.size());
    for (std::int64_t s = 0; s < nshell; ++s) {
        if (!pjshell[s]) {
            continue;
        }
        bool keep = false;
        for (std::int64_t mu = b.first[s]; mu < b.first[s] + b.count[s] && !keep; ++mu) {
            for (std::int64_t q = 0; q < npts && !keep; ++q) {
                double v = std::abs(x[(mu - 1) + b.nbf * q]);
                if (nspin == 2) {
                    v = std::max(v, std::abs(x[(mu - 1) + b.nbf * (q + npts)]));
                }
                keep = v > thr;
            }
        }
        pjshell[s] = keep;
    }
}

// Builds pphi, the density matrix times the basis functions at each point, and from it up to 14
// density quantities per point. Outputs are zeroed before the early return, so a batch without
// significant functions yields zeros.
void ondes_ks(std::int64_t nbf, std::int64_t nsig, std::int64_t npts, std::int64_t dftlvl, const std::int64_t* iq,
              const std::int64_t* inon, const std::int64_t* iky, double thrsec, double fdiag, double fscal,
              const double* bfwt, const double* val, const double* gval, const double* hval, const double* dpack,
              double* rhoq, double* pphi, double* gpphi, bool wantg) {
    if (nbf > 0 && npts > 0) {
        std::fill(pphi, pphi + npts * nbf, 0.0);
        std::fill(gpphi, gpphi + 3 * npts * nbf, 0.0);
    }
    if (npts > 0) {
        std::fill(rhoq, rhoq + 14 * npts, 0.0);
    }
    if (nsig <= 0) {
        return;
    }
    auto packed = [&](std::int64_t a, std::int64_t b) { return dpack[iky[std::max(a, b) - 1] + std::min(a, b) - 1]; };
    // Work arrays memory cannot hold stop the run with the routine's own line.
    const auto sized = [](std::int64_t n) {
        return or_stop([&] {
            return std::vector<double>(static_cast<std::size_t>(n));
        }, [&] { quit("Allocation error: ondes_ks"); });
    };
    std::vector<std::int64_t> isec;
    or_stop([&] {
        isec.reserve(static_cast<std::size_t>(std::max<std::int64_t>(nbf - nsig, 0)));
    }, [&] { quit("Allocation error: ondes_ks"); });
    for (std::int64_t k = 0; k < nbf - nsig; ++k) {
        if (bfwt[inon[k] - 1] > thrsec) {
            isec.push_back(inon[k]);
        }
    }
    const auto nsec = static_cast<std::int64_t>(isec.size());
    std::vector<double> psig = sized(nsig * nsig), xsig = sized(npts * nsig), gxsig = sized(3 * npts * nsig);
    for (std::int64_t i = 0; i < nsig; ++i) {
        for (std::int64_t j = 0; j < nsig; ++j) {
            psig[static_cast<std::size_t>(i + nsig * j)] =
                i == j ? fdiag * fscal * packed(iq[i], iq[i]) : fscal * packed(iq[i], iq[j]);
        }
    }
    dsymm('R', 'U', npts, nsig, 1.0, psig.data(), nsig, val, npts, 0.0, xsig.data(), npts);
    const bool grad = dftlvl > 2 || wantg;
    if (grad) {
        // The three components sit next to each other for each point, so the array is handled as 3
        // * npts rows and one multiplication covers all of them.
        dsymm('R', 'U', 3 * npts, nsig, 1.0, psig.data(), nsig, gval, 3 * npts, 0.0, gxsig.data(), 3 * npts);
    }
    for (std::int64_t i = 0; i < nsig; ++i) {
        std::copy_n(xsig.data() + npts * i, npts, pphi + npts * (iq[i] - 1));
        if (grad) {
            std::copy_n(gxsig.data() + 3 * npts * i, 3 * npts, gpphi + 3 * npts * (iq[i] - 1));
        }
    }
    // Functions from inon have no values in val, but the matrix couples them to significant ones.
    // They get their pphi columns when bfwt exceeds thrsec; their gpphi columns stay zero and they
    // do not enter rhoq.
    if (nsec > 0) {
        std::vector<double> psec = sized(nsig * nsec), xsec = sized(npts * nsec);
        for (std::int64_t k = 0; k < nsec; ++k) {
            for (std::int64_t i = 0; i < nsig; ++i) {
                psec[static_cast<std::size_t>(i + nsig * k)] = fscal * packed(iq[i], isec[k]);
            }
        }
        dgemm('N', 'N', npts, nsec, nsig, 1.0, val, npts, psec.data(), nsig, 0.0, xsec.data(), npts);
        for (std::int64_t k = 0; k < nsec; ++k) {
            std::copy_n(xsec.data() + npts * k, npts, pphi + npts * (isec[k] - 1));
        }
    }
    // Levels 1 to 4 as asked; any other value takes the full path.
    const std::int64_t lvl = dftlvl >= 1 && dftlvl <= 4 ? dftlvl : 5;
    for (std::int64_t i = 0; i < nsig; ++i) {
        const std::int64_t mu = iq[i] - 1;
        for (std::int64_t p = 0; p < npts; ++p) {
            double* r = rhoq + 14 * p;
            const double f = pphi[p + npts * mu];
            const double* gf = gpphi + 3 * (p + npts * mu);
            const double phi = val[p + npts * i];
            r[0] += f * phi;
            if (lvl < 2) {
                continue;
            }
            const double* g = gval + 3 * (p + npts * i);
            for (int c = 0; c < 3; ++c) {
                // Half the gradient of r[0], because the matrix is symmetric and the product rule
                // would give this sum twice.
                r[1 + c] += f * g[c];
            }
            if (lvl < 3) {
                continue;
            }
            r[4] += gf[0] * g[0] + gf[1] * g[1] + gf[2] * g[2];
            if (lvl < 4) {
                continue;
            }
            // Half the second derivatives of r[0], in the order xx, yy, zz, xy, xz, yz: each is
            // the derivative of one of r[1] to r[3].
            const double* h = hval + 6 * (p + npts * i);
            r[5] += f * h[0] + gf[0] * g[0];
            r[6] += f * h[1] + gf[1] * g[1];
            r[7] += f * h[2] + gf[2] * g[2];
            r[8] += f * h[3] + gf[1] * g[0];
            r[9] += f * h[4] + gf[2] * g[0];
            r[10] += f * h[5] + gf[2] * g[1];
            if (lvl < 5) {
                continue;
            }
            // Hessian times the gradient of pphi, which is half the gradient of r[4].
            r[11] += h[0] * gf[0] + h[3] * gf[1] + h[4] * gf[2];
            r[12] += h[3] * gf[0] + h[1] * gf[1] + h[5] * gf[2];
            r[13] += h[4] * gf[0] + h[5] * gf[1] + h[2] * gf[2];
        }
    }
}

// Multiplies by the root of the weight and transposes from points first to functions first. With
// two spins the input holds sum and difference blocks: w = 4, p1 = 3 and p2 = 1 give 8 and 4. A
// negative weight would produce NaN.
void calc_ftg(const double* w, const double* products, std::int64_t nbf, std::int64_t npts, std::int64_t nspin,
              double* result) {
    for (std::int64_t q = 0; q < npts; ++q) {
        const double r = std::sqrt(w[q]);
        for (std::int64_t mu = 0; mu < nbf; ++mu) {
            const double p1 = products[q + npts * mu];
            if (nspin == 1) {
                result[mu + nbf * q] = p1 * r;
            } else {
                const double p2 = products[q + npts * mu + npts * nbf];
                result[mu + nbf * q] = (p1 + p2) * r;
                result[mu + nbf * q + nbf * npts] = (p1 - p2) * r;
            }
        }
    }
}

void nlpot_lh(std::int64_t ideriv, const double* wpt, const double* val, const fdtypes::fd1* lmf, const double* fwt,
              const double* gpot, std::int64_t nspin, std::int64_t npts, std::int64_t nbf, std::int64_t nsig,
              std::int64_t mxpts, const std::int64_t* iq, double* exw, double* vmat) {
    // Clears up to mxpts, so entries past npts read as zero.
    if (mxpts > 0 && nspin > 0) {
        std::fill(exw, exw + nspin * mxpts, 0.0);
    }
    for (std::int64_t p = 0; p < npts; ++p) {
        for (std::int64_t s = 0; s < nspin; ++s) {
            const std::int64_t off = nbf * (p + npts * s);
            // No weight is applied here; it has to be contained in fwt and gpot already.
            exw[s + nspin * p] += 0.5 * ddot(nbf, fwt + off, 1, gpot + off, 1);
        }
    }
    if (ideriv != 1 || npts <= 0 || nbf <= 0) {
        return;
    }
    const std::int64_t nblk = nspin == 2 ? 2 : 1;
    std::vector<double> axkg;
    or_stop([&] {
        axkg.assign(static_cast<std::size_t>(nbf * npts * nblk), 0.0);
    }, [&] { quit("alloc error in nlpot_lh: axkg"); });
    for (std::int64_t p = 0; p < npts; ++p) {
        const double r = std::sqrt(wpt[p]);
        for (std::int64_t s = 0; s < nblk; ++s) {
            const double a = lmf[p + npts * s].f;
            for (std::int64_t l = 0; l < nsig; ++l) {
                // Rows of functions outside iq keep the zero from assign.
                axkg[static_cast<std::size_t>((iq[l] - 1) + nbf * (p + npts * s))] = a * r * val[p + npts * l];
            }
        }
    }
    for (std::int64_t s = 0; s < nblk; ++s) {
        // Adds half of A * G^T + G * A^T, the symmetric part of the product: mirrored elements 4
        // and 2 both become 3. The factor 1.0 keeps what vmat already holds, so calls for
        // successive batches add up. Only the lower triangle is updated.
        dsyr2k('L', 'N', nbf, npts, 0.5, axkg.data() + nbf * npts * s, nbf, gpot + nbf * npts * s, nbf, 1.0,
               vmat + nbf * nbf * s, nbf);
    }
}

} // namespace qx
