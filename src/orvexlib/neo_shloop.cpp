#include "orvexlib/neo_shloop.hpp"

#include "orvexlib/fock_engine.hpp"
#include "orvexlib/fock_gather.hpp"
#include "orvexlib/fock_symmetry.hpp"
#include "orvexlib/neo_kernels.hpp"
#include "orvexlib/shell_loop_common.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <vector>

namespace qx {

namespace {

using jk::i64;
using jk::pairindex;
using jk::z;

// The two bases as one for the quartet engine of the electrons' build: the orbital basis's shells first,
// then the nuclear ones (nuclear shell s is shell nel + s), their functions following one another. The
// engine turns a mixed quartet (ij|kl) for its angular momenta as it turns any other, the nuclear pair
// then being its bra.
basis_view joined_bases(const basis_view& el, const basis_view& nuc) {
    basis_view v;
    v.shells = el.shells;
    v.shells.insert(v.shells.end(), nuc.shells.begin(), nuc.shells.end());
    v.shell2atom = el.shell2atom;
    v.shell2atom.insert(v.shell2atom.end(), nuc.shell2atom.begin(), nuc.shell2atom.end());
    v.shell2cart = el.shell2cart;
    for (const i64 c : nuc.shell2cart)
        v.shell2cart.push_back(el.ncart + c);
    v.shell2bf = el.shell2bf;
    for (const i64 f : nuc.shell2bf)
        v.shell2bf.push_back(el.nbf + f);
    v.min_alpha = el.min_alpha;
    v.min_alpha.insert(v.min_alpha.end(), nuc.min_alpha.begin(), nuc.min_alpha.end());
    v.ncart = el.ncart + nuc.ncart;
    v.nbf = el.nbf + nuc.nbf;
    v.natoms = std::max(el.natoms, nuc.natoms);
    v.max_l = std::max(el.max_l, nuc.max_l);
    v.max_nprim = std::max(el.max_nprim, nuc.max_nprim);
    v.pure = el.pure;
    return v;
}

// The symmetry-unique mixed quartets. The electronic bra pair ij stands first in its orbit under all
// operations (the tests of the electrons' build); bra and ket belong to different bases, so no operation
// swaps them, and of the nuclear pairs kl those are treated that stand first in their orbit under the
// operations mapping ij onto itself. Such a quartet stands for the quartets of its orbit, and it carries
// one over the number of operations that map ij and kl both onto themselves.
class mixed_symmetry {
  public:
    mixed_symmetry(const type_symshell::symshell* el, const type_symshell::symshell* nuc)
        : el_(el), sym_(el), nuc_(el != nullptr && el->ntrans > 1 ? nuc : nullptr) {
        if (!sym_.active()) return;
        ops_.reserve(z(sym_.operations()));
    }
    bool shell(i64 i) const { return sym_.shell(i); }
    bool pair(i64 ij) const { return sym_.pair(ij); }
    // The operations that map the pair (i, j) onto itself, for the nuclear pairs that follow.
    void start_pair(i64 i, i64 j, i64 ij) {
        if (!sym_.active()) return;
        ops_.clear();
        for (i64 g = 1; g <= sym_.operations(); ++g)
            if (pairindex(el_->img(g, i), el_->img(g, j)) == ij) ops_.push_back(g);
    }
    // No pair (k, l), l <= k, stands first in its orbit when an operation of the bra pair's carries k
    // above itself: the image's pair index is larger.
    bool triple(i64 k) const {
        for (const i64 g : ops_)
            if (image(g, k) > k) return false;
        return true;
    }
    bool quartet(i64 k, i64 l, i64 kl, double& weight) const {
        if (!sym_.active()) {
            weight = 1.0;
            return true;
        }
        i64 fixed = 0;
        for (const i64 g : ops_) {
            const i64 u = pairindex(image(g, k), image(g, l));
            if (u > kl) return false;
            fixed += u == kl ? 1 : 0;
        }
        weight = 1.0 / double(fixed);
        return true;
    }

  private:
    i64 image(i64 g, i64 s) const { return nuc_ != nullptr ? nuc_->img(g, s) : s; }
    const type_symshell::symshell* el_;
    quartet_symmetry sym_;
    const type_symshell::symshell* nuc_;
    std::vector<i64> ops_;
};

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
    const bool write_pass = files && rec.first_build() && rec.direct == 0;
    jk::open_integral_files(rec, a.files, a.buffer, files);
    const double t0 = cpu_now();
    double wall0 = 0.0;
    if (write_pass)
        waltim(wall0);
    else if (a.out != nullptr)
        jk::print_time_since_last_build(*a.out, "fock", t0 - a.tcpu0);
    a.tcpu0 = t0;
    // the coupling sees the total densities (set 1) alone
    const double dmax_el = jk::shell_pair_maxima(be, a.ipq_el, a.dens_el, 1, ntri_el, 1.0, a.pairmax_el);
    const double dmax_nuc = jk::shell_pair_maxima(bn, a.ipq_nuc, a.dens_nuc, 1, ntri_nuc, 1.0, a.pairmax_nuc);
    if (write_pass) rec.dmax1 = std::max(dmax_el, dmax_nuc);

    const std::vector<i64>& cost = jk::cost_table();
    const double cut = jk::bra_pair_cut(std::max(dmax_el, dmax_nuc), a.lnthr);
    const basis_view joined = joined_bases(be, bn);
    const i64 nel = be.nshell();
    // The integral files are read and written in the order of one pass: with them the build keeps one
    // thread. Otherwise the electronic pairs are dealt out in turn over the run's threads; each pair owns
    // its electronic block, and every thread adds its nuclear part into a matrix of its own, summed in
    // thread order at the end.
    const i64 nwork =
        files && rec.direct == 0 ? 1 : std::min<i64>(run_threads(), be.nshell() * (be.nshell() + 1) / 2);
    std::vector<std::vector<double>> own_nuc(z(std::max<i64>(nwork, 1)));
    std::vector<neo_counters> part(z(std::max<i64>(nwork, 1)));
    const auto work = [&](i64 me) {
        jk::quartet_engine eng(joined);
        mixed_symmetry sym(a.sym_el, a.sym_nuc);
        neo_counters& cn = part[z(me)];
        double* fock_nuc = a.fock_nuc;
        if (nwork > 1) {
            own_nuc[z(me)].assign(z(ntri_nuc * a.nset_nuc), 0.0);
            fock_nuc = own_nuc[z(me)].data();
        }
        i64 mx_el = 1, mx_nuc = 1;
        for (i64 s = 1; s <= nel; ++s)
            mx_el = std::max(mx_el, eng.shell(s).nc);
        for (i64 s = 1; s <= bn.nshell(); ++s)
            mx_nuc = std::max(mx_nuc, eng.shell(nel + s).nc);
        std::vector<double> gint(z(std::max<i64>(mx_el * mx_el * mx_nuc * mx_nuc, 36)));
        // the pair's density and coupling blocks of the electrons' Coulomb build: the density 4 D, the
        // block added back 4 times
        std::vector<double> dj(z(mx_el * mx_el)), fj(z(mx_el * mx_el));
        i64 pairno = -1;
        for (i64 i = nel; i >= 1; --i) {
            if (!sym.shell(i)) continue;
            const auto& si = eng.shell(i);
            for (i64 j = i; j >= 1; --j) {
                const i64 ij = pairindex(i, j);
                if (!sym.pair(ij)) continue;
                if (++pairno % nwork != me) continue;
                sym.start_pair(i, j, ij);
                const auto& sj = eng.shell(j);
                const i64 ni = si.nc, nj = sj.nc;
                ++cn.npair_incl;
                const double dij = a.pairmax_el[ij - 1], bij = a.bound_el[ij - 1];
                setdj0(a.dens_el, dj.data(), fj.data(), a.ipq_el, si.ioff, sj.ioff, ni, nj);
                // An off-diagonal pair stands for its (j, i) block as well: twice its density for the nuclei
                // and twice its block for the electrons, taken on the batch together with the 1/4 of the
                // two blocks (all powers of 2, so nothing is rounded on the way).
                const double pair_scale = i == j ? 0.25 : 0.5;
                const i64 costrow = jk::cost_row_length * (jk::pair_type(si.l1, sj.l1) - 1);
                const i64 pij = i64(si.sh->nprim()) * i64(sj.sh->nprim());
                for (i64 k = 1; k <= bn.nshell(); ++k) {
                    if (!sym.triple(k)) continue;
                    const auto& sk = eng.shell(nel + k);
                    const i64 ok = sk.ioff - be.ncart;
                    for (i64 l = 1; l <= k; ++l) {
                        const i64 kl = pairindex(k, l);
                        double w = 1.0;
                        if (!sym.quartet(k, l, kl, w)) continue;
                        const auto& sl = eng.shell(nel + l);
                        const i64 nk = sk.nc, nl = sl.nc, nint = ni * nj * nk * nl;
                        const double ee = bij + a.bound_nuc[kl - 1];
                        const double d = std::max(dij, a.pairmax_nuc[kl - 1]);
                        const i64 qcost = cost[z(costrow + jk::pair_type(sk.l1, sl.l1) - 1)] * pij *
                                          i64(sk.sh->nprim()) * i64(sl.sh->nprim());
                        const bool stored = rec.direct != 1 && jk::belongs_on_files(ee, qcost, rec);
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
                        const i64 lsum = si.l1 + sj.l1 + sk.l1 + sl.l1;
                        // A diagonal nuclear block stands for half of itself in the W + W^T storage.
                        if (compute) {
                            eng.batch(i, j, nel + k, nel + l, w * pair_scale * (k == l ? 0.5 : 1.0), cut,
                                      jk::primitive_cut(d, a.lnthr, lsum - 2), gint.data());
                            if (stored && write_pass) put(gint.data(), nint, rec.direct, *a.files, *a.buffer);
                        }
                        const i64 lclass = lsum - 3, ol = sl.ioff - be.ncart;
                        neofock0(gint.data(), a.dens_nuc, fj.data(), a.ipq_nuc, lclass, ok, ol, ni, nj, nk,
                                 nl, nk * nl);
                        if (a.nset_nuc == 2)
                            nucfock1(gint.data(), dj.data(), fock_nuc, fock_nuc + ntri_nuc, a.ipq_nuc, lclass,
                                     ok, ol, ni, nj, nk, nl, nk * nl);
                        else
                            nucfock0(gint.data(), dj.data(), fock_nuc, a.ipq_nuc, lclass, ok, ol, ni, nj, nk,
                                     nl, nk * nl);
                        ++cn.nbatch;
                    }
                }
                for (i64 s = 0; s < a.nset_el; ++s)
                    adddj0(a.fock_el + s * ntri_el, fj.data(), a.ipq_el, si.ioff, sj.ioff, ni, nj);
            }
        }
    };
    run_shares(nwork, work);
    jk::build_tally tally;
    tally.threads = std::max<i64>(nwork, 1);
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
        for (i64 t = 0; t < tally.threads; ++t)
            tally.batches_per_worker.push_back(part[z(t)].nbatch);
        tally.npairs = cnt.npair_incl;
        tally.nbatch = cnt.nbatch;
        tally.nbread = cnt.nbatch_file;
        tally.cpu_seconds = t1 - a.tcpu0;
        if (write_pass) tally.wall_clock_since(wall0);
        jk::print_build_end(*a.out, tally);
    }
    a.tcpu0 = t1;
    if (write_pass) {
        putend(a.out, *a.files, *a.buffer);
        rec.state = 0;
    }
}

} // namespace qx
