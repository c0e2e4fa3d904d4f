#include "dftlib/lh_exx.hpp"

#include "algebralib/lapack.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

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

void calc_ftg(const double* w, const double* products, std::int64_t nbf, std::int64_t npts, std::int64_t nspin,
              double* result) {
    std::fill(result, result + nspin * npts * nbf, 0.0);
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
    if (mxpts > 0 && nspin > 0) {
        std::fill(exw, exw + nspin * mxpts, 0.0);
    }
    for (std::int64_t p = 0; p < npts; ++p) {
        for (std::int64_t s = 0; s < nspin; ++s) {
            const double* f = fwt + nbf * (p + npts * s);
            const double* g = gpot + nbf * (p + npts * s);
            double sum = 0.0;
            for (std::int64_t mu = 0; mu < nbf; ++mu) {
                sum += f[mu] * g[mu];
            }
            exw[s + nspin * p] += 0.5 * sum;
        }
    }
    if (ideriv != 1 || npts <= 0 || nbf <= 0) {
        return;
    }
    const std::int64_t nblk = nspin == 2 ? 2 : 1;
    std::vector<double> axkg(static_cast<std::size_t>(nbf * npts * nblk), 0.0);
    for (std::int64_t p = 0; p < npts; ++p) {
        const double r = std::sqrt(wpt[p]);
        for (std::int64_t s = 0; s < nblk; ++s) {
            const double a = lmf[p + npts * s].f;
            for (std::int64_t l = 0; l < nsig; ++l) {
                axkg[static_cast<std::size_t>((iq[l] - 1) + nbf * (p + npts * s))] = a * r * val[p + npts * l];
            }
        }
    }
    for (std::int64_t s = 0; s < nblk; ++s) {
        dsyr2k('L', 'N', nbf, npts, 0.5, axkg.data() + nbf * npts * s, nbf, gpot + nbf * npts * s, nbf, 1.0,
               vmat + nbf * nbf * s, nbf);
    }
}

} // namespace qx
