#include "lmolib/pm_local.hpp"

#include <algorithm>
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
// P(k,l) = sum over the atom's functions of C(mu,k) C(mu,l) (iopt 0) or of its symmetrised Mulliken form;
// and the stacked factors of all atoms for the Hessian products.
void pm_functional::build_blocks() {
    sig_.assign(sz(natoms_), {});
    p_block_.assign(sz(natoms_), {});
    const i64 half = iopt_ == 1 ? 2 : 1;
    arow_.assign(sz(natoms_), 0);
    nrow_ = 0;
    for (i64 a = 0; a < natoms_; ++a) {
        arow_[sz(a)] = nrow_;
        nrow_ += half * std::max<i64>(0, nbfa_[sz(a)]);
    }
    const i64 ld = 2 * nrow_;
    lhs_.assign(sz(ld * nmo_), 0.0);
    rhs_.assign(sz(ld * nmo_), 0.0);
    yz_.resize(sz(ld * nmo_));
    d1_.assign(sz(natoms_ * nmo_), 0.0);
    d2_.assign(sz(natoms_ * nmo_), 0.0);
    e_.resize(sz(natoms_ * nmo_));
    const double pp = double(2 * p_);
    std::vector<double> x, y;
    for (i64 a = 0; a < natoms_; ++a) {
        const i64 nb = nbfa_[sz(a)];
        if (nb <= 0) continue;
        std::vector<i64>& idx = sig_[sz(a)];
        const i64 r0 = arow_[sz(a)];
        for (i64 i = 0; i < nmo_; ++i) {
            const double q = q_[sz(i * natoms_ + a)];
            if (!(std::abs(q) > thrs_)) continue;
            idx.push_back(i);
            const double d = -pp * int_power(q, 2 * p_ - 1);
            d1_[sz(i * natoms_ + a)] = d;
            d2_[sz(i * natoms_ + a)] = -pp * (pp - 1.0) * int_power(q, 2 * p_ - 2);
            double* f = lhs_.data() + i * ld + r0;
            double* fd = rhs_.data() + i * ld + nrow_ + r0;
            const i64 off = i * nbf_ + ioff_[sz(a)] - 1;
            dcopy(nb, c_.data() + off, 1, f, 1);
            if (iopt_ == 1) dcopy(nb, sc_.data() + off, 1, f + nb, 1);
            for (i64 r = 0; r < half * nb; ++r)
                fd[r] = f[r] * d;
        }
        const i64 na = i64(idx.size());
        if (na == 0) continue;
        x.resize(sz(nb * na));
        for (i64 m = 0; m < na; ++m)
            dcopy(nb, lhs_.data() + idx[sz(m)] * ld + r0, 1, x.data() + m * nb, 1);
        std::vector<double>& pb = p_block_[sz(a)];
        pb.assign(sz(na * na), 0.0);
        if (iopt_ == 0) {
            dgemm('T', 'N', na, na, nb, 1.0, x.data(), nb, x.data(), nb, 0.0, pb.data(), na);
        } else {
            y.resize(sz(nb * na));
            for (i64 m = 0; m < na; ++m)
                dcopy(nb, lhs_.data() + idx[sz(m)] * ld + r0 + nb, 1, y.data() + m * nb, 1);
            dgemm('T', 'N', na, na, nb, 0.5, x.data(), nb, y.data(), nb, 0.0, pb.data(), na);
            dgemm('T', 'N', na, na, nb, 0.5, y.data(), nb, x.data(), nb, 1.0, pb.data(), na);
        }
    }
    blocks_valid_ = true;
}

// The derivatives are those of the functional of the screened charge matrices, the matrices of orbitals
// whose coefficients on an atom are zero where their charge there is insignificant: a pair with only one
// significant orbital on an atom still feels the loss of that orbital's charge when the two mix.
void pm_functional::deriv(std::vector<double>& g, std::vector<double>& h) {
    build_blocks();
    g.assign(sz(nmo_ * nmo_), 0.0);
    h.assign(sz(nmo_ * nmo_), 0.0);
    std::vector<double> self(static_cast<sz>(nmo_), 0.0), gs, hs;
    for (i64 a = 0; a < natoms_; ++a) {
        const std::vector<i64>& idx = sig_[sz(a)];
        const i64 na = i64(idx.size());
        if (na == 0) continue;
        const std::vector<double>& pb = p_block_[sz(a)];
        std::vector<double> d(static_cast<sz>(na)), d2(static_cast<sz>(na));
        for (i64 m = 0; m < na; ++m) {
            const sz at = sz(idx[sz(m)] * natoms_ + a);
            d[sz(m)] = d1_[at];
            d2[sz(m)] = d2_[at];
            // the orbital's own part of every pair curvature, 2 (d_k - d_l)(P_ll - P_kk) with the partner absent
            self[sz(idx[sz(m)])] -= 2.0 * d[sz(m)] * pb[sz(m * na + m)];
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
                    h[to] += hs[sz(l * na + k)] + 4.0 * (d2[sz(k)] + d2[sz(l)]) * pkl * pkl +
                             2.0 * (d[sz(k)] * pb[sz(k * na + k)] + d[sz(l)] * pb[sz(l * na + l)]);
                }
            }
    }
    for (i64 l = 0; l < nmo_; ++l)
        for (i64 k = 0; k < nmo_; ++k)
            if (k != l) h[sz(l * nmo_ + k)] += self[sz(k)] + self[sz(l)];
}

// For one atom with P = F^T Omega F, the first-order change B = P K - K P and N = -diag(d) K:
// HK = B o (d_l - d_k) + E - E^T + 2 P o (e_l - e_k), E = P N - N P, e_i = d2_i B_ii, which with
// Y = F K and Z = (F D) K is F^T W - W^T F + (Omega Y)^T (F D) - (F D)^T (Omega Y),
// W = Omega (2 Y D - Z + 2 F E). Stacking the atoms, HK = L^T R - R^T L with L = [F; Omega Y],
// R = [W; F D]: two products for Y and Z and one for HK.
void pm_functional::lintra(const std::vector<double>& k, std::vector<double>& hk) {
    if (!blocks_valid_) build_blocks();
    hk.assign(sz(nmo_ * nmo_), 0.0);
    if (nrow_ == 0) return;
    const i64 ld = 2 * nrow_;
    dgemm('N', 'N', nrow_, nmo_, nmo_, 1.0, lhs_.data(), ld, k.data(), nmo_, 0.0, yz_.data(), ld);
    dgemm('N', 'N', nrow_, nmo_, nmo_, 1.0, rhs_.data() + nrow_, ld, k.data(), nmo_, 0.0, yz_.data() + nrow_, ld);
    const bool mulliken = iopt_ == 1;
    const double w = mulliken ? 0.5 : 1.0;
    for (i64 i = 0; i < nmo_; ++i) {
        const double* f = lhs_.data() + i * ld;
        double* oy = lhs_.data() + i * ld + nrow_;
        double* wr = rhs_.data() + i * ld;
        const double* y = yz_.data() + i * ld;
        const double* z = y + nrow_;
        for (i64 a = 0; a < natoms_; ++a) {
            const i64 nb = nbfa_[sz(a)];
            if (nb <= 0) continue;
            const i64 r0 = arow_[sz(a)], n = mulliken ? 2 * nb : nb;
            // Omega pairs the C rows of the atom with its S C rows
            const auto partner = [&](i64 r) { return mulliken ? (r < nb ? r + nb : r - nb) : r; };
            double b = 0.0;
            for (i64 r = 0; r < n; ++r) {
                oy[r0 + r] = w * y[r0 + partner(r)];
                b += f[r0 + r] * oy[r0 + r];
            }
            const sz at = sz(i * natoms_ + a);
            const double d = d1_[at], e = d2_[at] * 2.0 * b;
            for (i64 r = 0; r < n; ++r)
                wr[r0 + r] = 2.0 * oy[r0 + r] * d - w * z[r0 + partner(r)] + 2.0 * w * f[r0 + partner(r)] * e;
        }
    }
    dgemm('T', 'N', nmo_, nmo_, ld, 1.0, lhs_.data(), ld, rhs_.data(), ld, 0.0, hk.data(), nmo_);
    for (i64 l = 0; l < nmo_; ++l)
        for (i64 kk = 0; kk < l; ++kk)
            hk[sz(l * nmo_ + kk)] -= hk[sz(kk * nmo_ + l)];
    mirror_upper(nmo_, hk.data());
}

} // namespace qx
