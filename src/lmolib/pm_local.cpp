#include "lmolib/pm_local.hpp"

#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
using sz = std::size_t;

} // namespace

pm_functional::pm_functional(i64 nbf, i64 nmo, i64 natoms, std::vector<double> c, const std::vector<double>* s,
                             std::vector<i64> ioff, std::vector<i64> nbfa, std::ostream* log)
    : nbf_(nbf), nmo_(nmo), natoms_(natoms), c_(std::move(c)), s_(s), ioff_(std::move(ioff)), nbfa_(std::move(nbfa)),
      log_(log) {
    if (i64(c_.size()) < nbf_ * nmo_) quit("pm_functional: fewer orbital coefficients than nbf x nmo");
    if (i64(ioff_.size()) < natoms_ || i64(nbfa_.size()) < natoms_) quit("pm_functional: atom tables too short");
    for (i64 a = 0; a < natoms_; ++a)
        if (nbfa_[sz(a)] > 0 && (ioff_[sz(a)] < 1 || ioff_[sz(a)] - 1 + nbfa_[sz(a)] > nbf_))
            quit("pm_functional: the functions of an atom lie outside the basis");
}

void pm_functional::set_pass(i64 iopt, i64 p) {
    if (iopt == 2) quit("unfinished PML in pm_eval");
    if (iopt != 0 && iopt != 1) quit("illegal value for ioptpm in pm_eval");
    if (iopt == 1 && (!s_ || i64(s_->size()) < nbf_ * nbf_)) quit("pm_functional: Mulliken charges need the overlap");
    if (p < 1) quit("exp > 0 required");
    iopt_ = iopt;
    p_ = p;
    blocks_valid_ = false;
}

// Q(A,i) over all atoms (natoms x nmo), the per-orbital parts and their sum; sc = S c for iopt 1.
double pm_functional::charges(const std::vector<double>& c, std::vector<double>& sc, std::vector<double>& q,
                              std::vector<double>& lorb) const {
    const double* w = c.data();
    if (iopt_ == 1) {
        sc.resize(sz(nbf_ * nmo_));
        dgemm('N', 'N', nbf_, nmo_, nbf_, 1.0, s_->data(), nbf_, c.data(), nbf_, 0.0, sc.data(), nbf_);
        w = sc.data();
    }
    q.assign(sz(natoms_ * nmo_), 0.0);
    lorb.assign(sz(nmo_), 0.0);
    i64 kept = 0;
    for (i64 i = 0; i < nmo_; ++i)
        for (i64 a = 0; a < natoms_; ++a) {
            const i64 n = nbfa_[sz(a)];
            if (n <= 0) continue;
            const i64 off = i * nbf_ + ioff_[sz(a)] - 1;
            const double v = ddot(n, c.data() + off, 1, w + off, 1);
            q[sz(i * natoms_ + a)] = v;
            lorb[sz(i)] -= int_power(v, 2 * p_);
            if (std::abs(v) > thrs_) ++kept;
        }
    double l = 0.0;
    for (double v : lorb)
        l += v;
    if (log_)
        fput(*log_, "(a,es10.3,f10.3,a)", "thrs,fillratio:", thrs_,
             100.0 * double(kept) / double(std::max<i64>(1, natoms_ * nmo_)), "%");
    return l;
}

double pm_functional::eval(std::vector<double>& lorb) {
    blocks_valid_ = false;
    return charges(c_, sc_, q_, lorb);
}

double pm_functional::trial(const std::vector<double>& r, std::vector<double>& lorb) {
    ct_.resize(sz(nbf_ * nmo_));
    dgemm('N', 'N', nbf_, nmo_, nmo_, 1.0, c_.data(), nbf_, r.data(), nmo_, 0.0, ct_.data(), nbf_);
    return charges(ct_, sct_, qt_, lorb);
}

void pm_functional::accept() {
    std::swap(c_, ct_);
    std::swap(sc_, sct_);
    std::swap(q_, qt_);
    blocks_valid_ = false;
}

// Per atom: the orbitals whose charge exceeds the threshold and their charge matrix
// P(k,l) = sum over the atom's functions of C(mu,k) C(mu,l) (iopt 0) or of its symmetrised Mulliken form.
void pm_functional::build_blocks() {
    sig_.assign(sz(natoms_), {});
    p_block_.assign(sz(natoms_), {});
    x_block_.assign(sz(natoms_), {});
    y_block_.assign(sz(natoms_), {});
    for (i64 a = 0; a < natoms_; ++a) {
        const i64 nb = nbfa_[sz(a)];
        if (nb <= 0) continue;
        std::vector<i64>& idx = sig_[sz(a)];
        for (i64 i = 0; i < nmo_; ++i)
            if (std::abs(q_[sz(i * natoms_ + a)]) > thrs_) idx.push_back(i);
        const i64 na = i64(idx.size());
        if (na == 0) continue;
        std::vector<double>& x = x_block_[sz(a)];
        x.resize(sz(nb * na));
        for (i64 m = 0; m < na; ++m)
            dcopy(nb, c_.data() + idx[sz(m)] * nbf_ + ioff_[sz(a)] - 1, 1, x.data() + m * nb, 1);
        std::vector<double>& pb = p_block_[sz(a)];
        pb.assign(sz(na * na), 0.0);
        if (iopt_ == 0) {
            dgemm('T', 'N', na, na, nb, 1.0, x.data(), nb, x.data(), nb, 0.0, pb.data(), na);
        } else {
            std::vector<double>& y = y_block_[sz(a)];
            y.resize(sz(nb * na));
            for (i64 m = 0; m < na; ++m)
                dcopy(nb, sc_.data() + idx[sz(m)] * nbf_ + ioff_[sz(a)] - 1, 1, y.data() + m * nb, 1);
            dgemm('T', 'N', na, na, nb, 0.5, x.data(), nb, y.data(), nb, 0.0, pb.data(), na);
            dgemm('T', 'N', na, na, nb, 0.5, y.data(), nb, x.data(), nb, 1.0, pb.data(), na);
        }
    }
    blocks_valid_ = true;
}

void pm_functional::deriv(std::vector<double>& g, std::vector<double>& h) {
    build_blocks();
    g.assign(sz(nmo_ * nmo_), 0.0);
    h.assign(sz(nmo_ * nmo_), 0.0);
    std::vector<double> d, d2, gs, hs;
    const double pp = double(2 * p_);
    for (i64 a = 0; a < natoms_; ++a) {
        const std::vector<i64>& idx = sig_[sz(a)];
        const i64 na = i64(idx.size());
        if (na == 0) continue;
        const std::vector<double>& pb = p_block_[sz(a)];
        d.resize(sz(na));
        d2.resize(sz(na));
        for (i64 m = 0; m < na; ++m) {
            const double q = pb[sz(m * na + m)];
            d[sz(m)] = -pp * int_power(q, 2 * p_ - 1);
            d2[sz(m)] = -pp * (pp - 1.0) * int_power(q, 2 * p_ - 2);
        }
        gs.assign(sz(na * na), 0.0);
        hs.assign(sz(na * na), 0.0);
        diag_gradient(na, pb.data(), d.data(), gs.data());
        diag_pair_curvature(na, pb.data(), d.data(), hs.data());
        for (i64 l = 0; l < na; ++l)
            for (i64 k = 0; k < na; ++k) {
                const sz to = sz(idx[sz(l)] * nmo_ + idx[sz(k)]);
                g[to] += gs[sz(l * na + k)];
                if (k != l) {
                    const double pkl = pb[sz(l * na + k)];
                    h[to] += hs[sz(l * na + k)] + 4.0 * (d2[sz(k)] + d2[sz(l)]) * pkl * pkl;
                }
            }
    }
}

void pm_functional::lintra(const std::vector<double>& k, std::vector<double>& hk) {
    if (!blocks_valid_) build_blocks();
    hk.assign(sz(nmo_ * nmo_), 0.0);
    std::vector<double> d, e, ks, b, hs, nk, nkt, mn, nm, t1, t2;
    const double pp = double(2 * p_);
    for (i64 a = 0; a < natoms_; ++a) {
        const std::vector<i64>& idx = sig_[sz(a)];
        const i64 na = i64(idx.size()), nb = nbfa_[sz(a)];
        if (na == 0) continue;
        const std::vector<double>& pb = p_block_[sz(a)];
        const double* x = x_block_[sz(a)].data();
        const double* y = iopt_ == 1 ? y_block_[sz(a)].data() : x;
        // P z through the factors: P = X^T X, or (X^T Y + Y^T X) / 2 for Mulliken charges
        const auto apply = [&](const std::vector<double>& z, std::vector<double>& out) {
            t1.resize(sz(nb * na));
            out.resize(sz(na * na));
            if (iopt_ == 0) {
                dgemm('N', 'N', nb, na, na, 1.0, x, nb, z.data(), na, 0.0, t1.data(), nb);
                dgemm('T', 'N', na, na, nb, 1.0, x, nb, t1.data(), nb, 0.0, out.data(), na);
            } else {
                t2.resize(sz(nb * na));
                dgemm('N', 'N', nb, na, na, 1.0, y, nb, z.data(), na, 0.0, t1.data(), nb);
                dgemm('N', 'N', nb, na, na, 1.0, x, nb, z.data(), na, 0.0, t2.data(), nb);
                dgemm('T', 'N', na, na, nb, 0.5, x, nb, t1.data(), nb, 0.0, out.data(), na);
                dgemm('T', 'N', na, na, nb, 0.5, y, nb, t2.data(), nb, 1.0, out.data(), na);
            }
        };
        ks.resize(sz(na * na));
        for (i64 l = 0; l < na; ++l)
            for (i64 m = 0; m < na; ++m)
                ks[sz(l * na + m)] = k[sz(idx[sz(l)] * nmo_ + idx[sz(m)])];
        // B = P K - K P = P K + (P K)^T
        apply(ks, b);
        for (i64 j = 0; j < na; ++j)
            for (i64 i = 0; i <= j; ++i) {
                const double v = b[sz(j * na + i)] + b[sz(i * na + j)];
                b[sz(j * na + i)] = b[sz(i * na + j)] = v;
            }
        d.resize(sz(na));
        e.resize(sz(na));
        for (i64 m = 0; m < na; ++m) {
            const double q = pb[sz(m * na + m)];
            d[sz(m)] = -pp * int_power(q, 2 * p_ - 1);
            e[sz(m)] = -pp * (pp - 1.0) * int_power(q, 2 * p_ - 2) * b[sz(m * na + m)];
        }
        // N = -diag(d) K; P N, and N P = (P N^T)^T
        nk.resize(sz(na * na));
        nkt.resize(sz(na * na));
        for (i64 j = 0; j < na; ++j)
            for (i64 i = 0; i < na; ++i) {
                nk[sz(j * na + i)] = -d[sz(i)] * ks[sz(j * na + i)];
                nkt[sz(i * na + j)] = nk[sz(j * na + i)];
            }
        apply(nk, mn);
        apply(nkt, nm);
        for (i64 j = 0; j < na; ++j)
            for (i64 i = 0; i < j; ++i)
                std::swap(nm[sz(j * na + i)], nm[sz(i * na + j)]);
        hs.assign(sz(na * na), 0.0);
        diag_hvp_products(na, pb.data(), b.data(), d.data(), e.data(), mn.data(), nm.data(), hs.data());
        for (i64 l = 0; l < na; ++l)
            for (i64 m = 0; m < na; ++m)
                hk[sz(idx[sz(l)] * nmo_ + idx[sz(m)])] += hs[sz(l * na + m)];
    }
    mirror_upper(nmo_, hk.data());
}

} // namespace qx
