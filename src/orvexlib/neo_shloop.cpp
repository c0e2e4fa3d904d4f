#include "orvexlib/neo_shloop.hpp"
#include "orvexlib/quartet_order.hpp"

#include "intlib/eri_dispatch.hpp"
#include "orvexlib/neo_kernels.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t z(i64 v) {
    return static_cast<std::size_t>(v);
}

i64 pairindex(i64 p, i64 q) {
    return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p;
}

// Mixed quartets (ij|kl), i, j of the orbital basis and k, l of the nuclear basis, as blocks G(l, k, j, i)
// (l fastest). The engine wants its shells ordered by angular momentum within each pair and the pair
// of higher momentum first, so a quartet may be turned round for it (the nuclear pair then being its
// bra) and the block turned back.
class mixed_engine {
  public:
    mixed_engine(const basis_view& el, const basis_view& nuc)
        : bas_{&el, &nuc}, sh_{std::vector<eri::shell_unpacked>(z(el.nshell() + 1)),
                               std::vector<eri::shell_unpacked>(z(nuc.nshell() + 1))} {
        i64 mxbf[2] = {1, 1};
        for (int k = 0; k < 2; ++k) {
            for (i64 s = 1; s <= bas_[k]->nshell(); ++s) {
                eri::ishlls(s, sh_[k][z(s)], *bas_[k]);
                mxbf[k] = std::max(mxbf[k], sh_[k][z(s)].nc);
            }
            const i64 ns = bas_[k]->nshell();
            bra_[k].resize(z(ns * (ns + 1) / 2 + 1));
            bra_cut_[k].assign(bra_[k].size(), -1.0);
        }
        const i64 l1 = std::max(el.max_l, nuc.max_l) + 1;
        i64 myy = 0;
        eri::asrastat(myy, l1, l1, l1, l1);
        work_ = eri::shells_work(myy);
        scratch_.assign(z(std::max<i64>(mxbf[0] * mxbf[0] * mxbf[1] * mxbf[1], 36)), 0.0);
    }
    const eri::shell_unpacked& el(i64 s) const { return sh_[0][z(s)]; }
    const eri::shell_unpacked& nuc(i64 s) const { return sh_[1][z(s)]; }

    // g (at least max(36, nint) words) := scale (ij|kl)
    void batch(i64 i, i64 j, i64 k, i64 l, double scale, double cut, double threxp, double* g) {
        // positions 0, 1 electronic, 2, 3 nuclear
        const std::array<i64, 4> s{i, j, k, l};
        const auto& sh = [&](int p) -> const eri::shell_unpacked& { return sh_[p < 2 ? 0 : 1][z(s[z(p)])]; };
        const std::array<int, 4> pos = engine_order({sh(0).l1, sh(1).l1, sh(2).l1, sh(3).l1});
        const int kb = pos[0] < 2 ? 0 : 1, kk = 1 - kb; // basis of the engine's bra and ket
        const auto& a = sh(pos[0]);
        const auto& c = sh(pos[2]);
        const i64 sb = s[z(pos[1])], sd = s[z(pos[3])];
        const i64 pr = pairindex(s[z(pos[0])], sb);
        if (bra_cut_[kb][z(pr)] != cut) {
            bool lsamab = false;
            eri::ijshel(sb, cut, a, bshell_, lsamab, bra_[kb][z(pr)], *bas_[kb]);
            bra_cut_[kb][z(pr)] = cut;
        }
        eri::shell_unpacked b;
        eri::ishlls(sb, b, *bas_[kb]);
        const std::array<i64, 4> n{sh(0).nc, sh(1).nc, sh(2).nc, sh(3).nc};
        const i64 nint = n[0] * n[1] * n[2] * n[3];
        const bool straight = pos == std::array<int, 4>{0, 1, 2, 3};
        eri::shells_args q;
        q.gint = straight ? g : scratch_.data();
        q.ngint = nint;
        q.a = &a;
        q.b = &b;
        q.bra = &bra_[kb][z(pr)];
        q.c = &c;
        q.d = sd;
        q.weight = scale;
        q.threxp = threxp;
        q.basis = bas_[kk];
        q.work = &work_;
        std::fill(q.gint, q.gint + std::max<i64>(nint, 36), 0.0);
        eri::neoshells(q);
        if (!straight) unturn_block(scratch_.data(), n, pos, g);
    }

  private:
    std::array<const basis_view*, 2> bas_;
    std::array<std::vector<eri::shell_unpacked>, 2> sh_;
    eri::shell_unpacked bshell_{};
    eri::shells_work work_;
    std::vector<double> scratch_;
    std::array<std::vector<eri::bra_pairs>, 2> bra_;
    std::array<std::vector<double>, 2> bra_cut_;
};

// ln of the largest |D| of every shell pair's block (set 1, the total density), floor 1e-25; returns the
// largest.
double pair_maxima(const basis_view& bas, const i64* ipq, const double* d, double* pairmax) {
    double dmax = std::log(1.0e-25);
    for (i64 p = 1; p <= bas.nshell(); ++p) {
        const i64 op = bas.shell2cart[z(p - 1)] - 1, np = bas[p].cartesian_size();
        for (i64 q = 1; q <= p; ++q) {
            const i64 oq = bas.shell2cart[z(q - 1)] - 1, nq = bas[q].cartesian_size();
            double m = 1.0e-25;
            for (i64 x = 0; x < np; ++x) {
                for (i64 y = 0; y < nq; ++y) {
                    m = std::max(m, std::abs(d[ipq[op + x] + oq + y]));
                }
            }
            pairmax[pairindex(p, q) - 1] = std::log(m);
            dmax = std::max(dmax, pairmax[pairindex(p, q) - 1]);
        }
    }
    return dmax;
}

double cpu_now() {
    double t = 0.0;
    cputim(t);
    return t;
}

} // namespace

void neo_shloop(neo_shloop_args& a, neo_counters& cnt) {
    const basis_view& be = *a.basis_el;
    const basis_view& bn = *a.basis_nuc;
    const i64 ntri_el = a.ipq_el[be.ncart], ntri_nuc = a.ipq_nuc[bn.ncart];
    std::fill(a.fock_el, a.fock_el + ntri_el * a.nset_el, 0.0);
    std::fill(a.fock_nuc, a.fock_nuc + ntri_nuc * a.nset_nuc, 0.0);
    cnt = neo_counters{};

    thrrec direct_rec;
    direct_rec.direct = 1;
    direct_rec.state = 0;
    thrrec& rec = a.rec != nullptr ? *a.rec : direct_rec;
    const bool files = a.rec != nullptr && a.files != nullptr && a.buffer != nullptr && a.buffer->maxbuf > 0;
    if (!files) {
        rec.direct = 1;
    }
    const bool write_pass = files && rec.first_build() && rec.direct == 0;
    if (files && rec.direct == 0) {
        if (write_pass) {
            putini(*a.files, *a.buffer);
        } else {
            getini(rec.direct, rec.reuse, *a.files, *a.buffer);
        }
    }
    const double t0 = cpu_now();
    double wall0 = 0.0;
    if (write_pass) {
        waltim(wall0);
    } else if (a.out != nullptr) {
        *a.out << fstr("(a,/,a,f13.3,a)", " cpu-time elapsed since end of", " last fock matrix construction         :",
                       t0 - a.tcpu0, " s");
    }
    a.tcpu0 = t0;
    const double dmax_el = pair_maxima(be, a.ipq_el, a.dens_el, a.pairmax_el);
    const double dmax_nuc = pair_maxima(bn, a.ipq_nuc, a.dens_nuc, a.pairmax_nuc);
    if (write_pass) {
        rec.dmax1 = std::max(dmax_el, dmax_nuc);
    }

    std::vector<i64> cost(55 * 55);
    eri::icost_init(cost.data(), 55);
    const auto ptype = [](i64 la, i64 lb) { return la * (la - 1) / 2 + lb; };
    const auto nprim = [](const eri::shell_unpacked& s) { return i64(s.sh->nprim()); };
    const double cut = std::max(dmax_el, dmax_nuc) + 15.0 + a.lnthr;
    // The integral files are read and written in the order of one pass: with them the build keeps one
    // thread. Otherwise the electronic pairs are dealt out in turn over the run's threads; each pair owns
    // its electronic block, and every thread adds its nuclear part into a matrix of its own, summed in
    // thread order at the end.
    const i64 nwork =
        files && rec.direct == 0 ? 1 : std::min<i64>(run_threads(), be.nshell() * (be.nshell() + 1) / 2);
    std::vector<std::vector<double>> own_nuc(z(std::max<i64>(nwork, 1)));
    std::vector<neo_counters> part(z(std::max<i64>(nwork, 1)));
    const auto work = [&](i64 me) {
        mixed_engine eng(be, bn);
        neo_counters& cn = part[z(me)];
        double* fock_nuc = a.fock_nuc;
        if (nwork > 1) {
            own_nuc[z(me)].assign(z(ntri_nuc * a.nset_nuc), 0.0);
            fock_nuc = own_nuc[z(me)].data();
        }
        i64 mx_el = 1, mx_nuc = 1;
        for (i64 s = 1; s <= be.nshell(); ++s)
            mx_el = std::max(mx_el, eng.el(s).nc);
        for (i64 s = 1; s <= bn.nshell(); ++s)
            mx_nuc = std::max(mx_nuc, eng.nuc(s).nc);
        std::vector<double> gint(z(std::max<i64>(mx_el * mx_el * mx_nuc * mx_nuc, 36)));
        std::vector<double> gath(z(mx_el * mx_el)), acc(z(mx_el * mx_el));
        i64 pairno = -1;
        for (i64 i = be.nshell(); i >= 1; --i) {
            const auto& si = eng.el(i);
            for (i64 j = i; j >= 1; --j) {
                if (++pairno % nwork != me) continue;
                const auto& sj = eng.el(j);
                const i64 ij = pairindex(i, j), ni = si.nc, nj = sj.nc;
                ++cn.npair_incl;
                const double dij = a.pairmax_el[ij - 1], bij = a.bound_el[ij - 1];
                // the pair's total density, counted twice for the (j, i) block it stands for as well
                const double fij = i == j ? 1.0 : 2.0;
                for (i64 x = 0; x < ni; ++x) {
                    for (i64 y = 0; y < nj; ++y) {
                        gath[z(x * nj + y)] = fij * a.dens_el[a.ipq_el[si.ioff + x] + sj.ioff + y];
                    }
                }
                std::fill(acc.begin(), acc.begin() + ni * nj, 0.0);
                const i64 costrow = 55 * (ptype(si.l1, sj.l1) - 1), pij = nprim(si) * nprim(sj);
                for (i64 k = 1; k <= bn.nshell(); ++k) {
                    const auto& sk = eng.nuc(k);
                    for (i64 l = 1; l <= k; ++l) {
                        const auto& sl = eng.nuc(l);
                        const i64 kl = pairindex(k, l), nk = sk.nc, nl = sl.nc, nint = ni * nj * nk * nl;
                        const double ee = bij + a.bound_nuc[kl - 1];
                        const double d = std::max(dij, a.pairmax_nuc[kl - 1]);
                        // the storage class hangs on bounds and costs only, so that a read pass meets the
                        // stored batches in the order the write pass left them
                        const i64 qcost =
                            cost[z(costrow + ptype(sk.l1, sl.l1) - 1)] * pij * nprim(sk) * nprim(sl);
                        const bool stored = !(ee < rec.lnthize || qcost < rec.thime || rec.direct == 1);
                        bool compute = true;
                        if (stored) {
                            ++cn.nbatch_file;
                            if (!write_pass) {
                                get(gint.data(), nint, rec.direct, *a.files, *a.buffer);
                                compute = rec.direct == 1;
                            }
                        } else if (ee + d < -a.lnthr) {
                            // below the threshold at its bound: what the engine's primitive cut would make
                            // of it, a batch that adds nothing, and counted as included like one
                            ++cn.nbatch;
                            continue;
                        }
                        // A diagonal nuclear block stands for half of itself in the W + W^T storage.
                        if (compute) {
                            const i64 ltot = (si.l1 + sj.l1 + sk.l1 + sl.l1) - 4;
                            const double p = d + a.lnthr + 1.0 + 2.0 * double((ltot + 2) / 2);
                            eng.batch(i, j, k, l, k == l ? 0.5 : 1.0, cut, p, gint.data());
                            if (stored && write_pass) {
                                put(gint.data(), nint, rec.direct, *a.files, *a.buffer);
                            }
                        }
                        const i64 lclass = (si.l1 + sj.l1 + sk.l1 + sl.l1) - 3;
                        neofock0(gint.data(), a.dens_nuc, acc.data(), a.ipq_nuc, lclass, sk.ioff, sl.ioff, ni,
                                 nj, nk, nl, nk * nl);
                        if (a.nset_nuc == 2) {
                            nucfock1(gint.data(), gath.data(), fock_nuc, fock_nuc + ntri_nuc, a.ipq_nuc,
                                     lclass, sk.ioff, sl.ioff, ni, nj, nk, nl, nk * nl);
                        } else {
                            nucfock0(gint.data(), gath.data(), fock_nuc, a.ipq_nuc, lclass, sk.ioff, sl.ioff,
                                     ni, nj, nk, nl, nk * nl);
                        }
                        ++cn.nbatch;
                    }
                }
                // acc holds half the sum over all nuclear pairs (the blocks were weighted for the nuclear
                // storage); an off-diagonal electronic block carries the whole element, a diagonal one half.
                const double fscat = i == j ? 1.0 : 2.0;
                for (i64 s = 0; s < a.nset_el; ++s) {
                    double* f = a.fock_el + s * ntri_el;
                    for (i64 x = 0; x < ni; ++x) {
                        for (i64 y = 0; y < nj; ++y) {
                            f[a.ipq_el[si.ioff + x] + sj.ioff + y] += fscat * acc[z(x * nj + y)];
                        }
                    }
                }
            }
        }
    };
    run_shares(nwork, work);
    for (i64 t = 0; t < nwork; ++t) {
        if (nwork > 1)
            for (i64 w = 0; w < ntri_nuc * a.nset_nuc; ++w)
                a.fock_nuc[w] += own_nuc[z(t)][z(w)];
        cnt.npair_incl += part[z(t)].npair_incl;
        cnt.nbatch += part[z(t)].nbatch;
        cnt.nbatch_file += part[z(t)].nbatch_file;
    }

    const double t1 = cpu_now();
    if (a.out != nullptr) {
        std::ostream& o = *a.out;
        o << fstr("(a,i3)", "number of threads:", std::max<i64>(nwork, 1))
          << fstr("(a)", "number of integral batches per thread:");
        for (i64 t = 0; t < std::max<i64>(nwork, 1); ++t)
            o << fstr("(i5,i15)", t, part[z(t)].nbatch);
        o << fstr("(4(a,i13,/))", " number of shell pairs ii,jj included :", cnt.npair_incl,
                  " number of integral batches included  :", cnt.nbatch,
                  " number of batches from twoint        :", cnt.nbatch_file,
                  " unnecessary integral batches on file :", 0)
          << fstr("(a,f13.3,a)", " cpu-time for fock matrix construction :", t1 - a.tcpu0, " s");
        if (write_pass) {
            double wall1 = 0.0;
            waltim(wall1);
            o << fstr("(2a,f13.3,a,/)", " wall clock time elapsed for",
                      " SCF integral evaluation :", wall1 - wall0, " s");
        }
    }
    a.tcpu0 = t1;
    if (write_pass) {
        putend(a.out, *a.files, *a.buffer);
        rec.state = 0;
    }
}

} // namespace qx
