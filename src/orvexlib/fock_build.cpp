#include "orvexlib/fock_build.hpp"

#include "dftlib/functional_catalogue.hpp"
#include "orvexlib/quartet_order.hpp"

#include "intlib/eri_dispatch.hpp"
#include "intlib/hasra.hpp"
#include "orvexlib/fock_gather.hpp"
#include "orvexlib/fock_kernels.hpp"
#include "orvexlib/fock_symmetry.hpp"
#include "pdummylib/older_layers.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/packed_index.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

namespace qx {

namespace {

using i64 = std::int64_t;

inline std::size_t z(i64 v) {
    return static_cast<std::size_t>(v);
}
// A cache line asked for ahead of its use. The compiler drops __builtin_prefetch in the loop's code (it is
// not in the object file), so on x86-64 the instruction is written out.
inline void ask_line(const void* p) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

inline i64 pairindex(i64 p, i64 q) {
    return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p;
}

// The Cartesian quartet engine as the loops need it: quartets in canonical shell order (i >= j, i >= k >= l)
// whatever the angular momenta, the batch G(l, k, j, i). The engine wants its shells ordered by angular
// momentum, so the quartet is turned round for it and its block turned back.
class quartet_engine {
  public:
    explicit quartet_engine(const basis_view& basis) : basis_(basis), sh_(z(basis.nshell() + 1)) {
        const i64 ns = basis.nshell();
        i64 mxbf = 1;
        for (i64 s = 1; s <= ns; ++s) {
            eri::ishlls(s, sh_[z(s)], basis);
            mxbf = std::max(mxbf, sh_[z(s)].nc);
        }
        const i64 l1 = basis.max_l + 1;
        i64 myy = 0;
        eri::asrastat(myy, l1, l1, l1, l1);
        work_ = eri::shells_work(myy);
        const i64 n4 = std::max<i64>(mxbf * mxbf * mxbf * mxbf, 36);
        scratch_.assign(z(n4), 0.0);
        bra_.resize(z(ns * (ns + 1) / 2 + 1));
        mxbf_ = mxbf;
        ns_ = ns;
        nprim_.assign(z(ns + 1), 0);
        for (i64 s = 1; s <= ns; ++s)
            nprim_[z(s)] = i64(sh_[z(s)].sh->nprim());
        l1s_ = l1 + 1;                         // the l + 1 values of the basis are below it
        eri::keep_ket_pairs_for(basis, work_); // the engine lives with its basis
    }
    const eri::shell_unpacked& shell(i64 s) const { return sh_[z(s)]; }
    i64 mxbf() const { return mxbf_; }

    // How the engine takes the quartets (i, j, k, l) of given shells i, j, k and an l of one angular
    // momentum (the turn hangs on the four angular momenta alone): the caller's position seen at each of the
    // engine's, and, when that is not the caller's order, the strides of i, j, k, l in the block; the
    // shells at the engine's places (l's place left to each quartet), the bra pair when l is in the ket,
    // and the engine's choices for the class.
    struct turn {
        std::array<int, 4> pos{0, 1, 2, 3};
        bool turned = false;
        std::array<i64, 4> stride{};
        std::array<i64, 4> at{};
        std::size_t lat = 3; // the engine's place of l
        i64 pr = 0;          // with lat >= 2
        eri::quartet_class cls;
    };
    // The turns for every l + 1 of the basis (t[l + 1]).
    void turns_for(i64 i, i64 j, i64 k, std::vector<turn>& t) const {
        t.resize(z(l1s_));
        const std::array<i64, 4> s{i, j, k, 0};
        for (i64 l1 = 1; l1 < l1s_; ++l1) {
            turn& u = t[z(l1)];
            const std::array<i64, 4> l1s{sh_[z(i)].l1, sh_[z(j)].l1, sh_[z(k)].l1, l1};
            u.pos = engine_order(l1s);
            u.turned = !(u.pos[0] == 0 && u.pos[1] == 1 && u.pos[2] == 2); // then pos[3] is 3
            if (u.turned)
                u.stride =
                    engine_strides({sh_[z(i)].nc, sh_[z(j)].nc, sh_[z(k)].nc, l1 * (l1 + 1) / 2}, u.pos);
            for (std::size_t p = 0; p < 4; ++p) {
                u.at[p] = s[z(u.pos[p])];
                if (u.pos[p] == 3) u.lat = p;
            }
            if (u.lat >= 2) u.pr = pairindex(u.at[0], u.at[1]);
            u.cls = eri::class_of(l1s[z(u.pos[0])], l1s[z(u.pos[1])], l1s[z(u.pos[2])], l1s[z(u.pos[3])]);
        }
    }
    // Where quartet (i, j, k, l) of turn t lands in the engine: its shells in the engine's order, the bra
    // pair's record and the ket pair's place among the kept pairs, and whether the bra pair is another
    // than that of the quartet before (bra_new; set by the caller).
    struct plan {
        const turn* t = nullptr;
        std::array<i64, 4> s{};
        i64 pr = 0, ket = 0;
        i64 ket_words = 0; // length of the ket pair's primitive-pair values
        bool bra_new = true;
    };
    void plan_of(i64 l, const turn& t, plan& p) const {
        p.t = &t;
        p.s = t.at;
        p.s[t.lat] = l;
        const i64 c = p.s[2], d = p.s[3];
        p.pr = t.lat >= 2 ? t.pr : pairindex(p.s[0], p.s[1]);
        p.ket = (c - 1) * ns_ + d - 1;
        p.ket_words = eri::ket_prim_words * nprim_[z(c)] * nprim_[z(d)];
    }

    // g (at least max(36, nint) words) := scale (ij|kl); cut is the primitive-pair cut of the bra pairs,
    // threxp that of the primitive quartets.
    void batch(i64 i, i64 j, i64 k, i64 l, double scale, double cut, double threxp, double* g) {
        const std::array<int, 4> pos = eri_order(i, j, k, l);
        const bool straight = pos == std::array<int, 4>{0, 1, 2, 3};
        compute({i, j, k, l}, pos, scale, cut, threxp, straight ? g : scratch_.data());
        if (!straight)
            unturn_block(scratch_.data(), {sh_[z(i)].nc, sh_[z(j)].nc, sh_[z(k)].nc, sh_[z(l)].nc}, pos, g);
    }
    // The same block left in the engine's order (p from plan_of): the turn's strides of the caller's
    // i, j, k, l functions apply (a consumer that reads by strides needs no copy). The engine's choices
    // for the class come from the turn.
    void batch_as_engine(const plan& p, double scale, double cut, double threxp, double* g) {
        bra_entry& e = bra_[z(p.pr)];
        if (e.cut != cut) make_bra(e, p.s[0], p.s[1], cut);
        eri::class_quartet q;
        q.gint = g;
        q.bra = &e.pairs;
        q.c = &sh_[z(p.s[2])];
        q.d = &sh_[z(p.s[3])];
        q.ket = p.ket;
        // every engine sets every word of the block, so nothing is cleared here
        eri::shells_in_class(p.t->cls, q, scale, threxp, work_);
    }

    // The pair data the engine will read for the quartet of plan p, asked for ahead of time: the bra pair's
    // record and the ket pair's place with deep false, the blocks they point to with deep true (after an
    // earlier call without it has brought the records near). The kl loop meets a new pair of shells at
    // every quartet, whose data lie scattered over the work of the whole basis.
    void prefetch(const plan& p, bool deep) const {
        // the bra pair of the quartet before is at hand already
        const bra_entry& e = bra_[z(p.pr)];
        const eri::bra_pairs& b = e.pairs;
        const bool kept = z(p.ket) < work_.kept_at.size();
        if (!deep) {
            if (p.bra_new) {
                ask_line(&e);
                ask_line(reinterpret_cast<const char*>(&e) + 64);
                ask_line(reinterpret_cast<const char*>(&e) + 128);
            }
            if (kept) ask_line(&work_.kept_at[z(p.ket)]);
            return;
        }
        // the first eight lines of the bra pair's block (all of it for up to 4 primitive pairs) and of the
        // ket pair's primitive pairs
        if (p.bra_new) {
            const double* bb = b.block();
            for (i64 w = 0; w < std::min<i64>(b.block_words(), 64); w += 8)
                ask_line(bb + w);
        }
        if (kept) {
            const i64 at = work_.kept_at[z(p.ket)];
            if (at >= 0)
                for (i64 w = 0; w < std::min<i64>(p.ket_words, 64); w += 8)
                    ask_line(work_.prim.data() + at + w);
        }
    }

  private:
    std::array<int, 4> eri_order(i64 i, i64 j, i64 k, i64 l) const {
        return engine_order({sh_[z(i)].l1, sh_[z(j)].l1, sh_[z(k)].l1, sh_[z(l)].l1});
    }
    // The engine's block of quartet s (the caller's i, j, k, l) turned by pos, into out.
    void compute(const std::array<i64, 4>& s, const std::array<int, 4>& pos, double scale, double cut,
                 double threxp, double* out) {
        const auto& a = sh_[z(s[z(pos[0])])];
        const auto& c = sh_[z(s[z(pos[2])])];
        const i64 sb = s[z(pos[1])], sd = s[z(pos[3])];
        const i64 pr = pairindex(s[z(pos[0])], sb);
        bra_entry& e = bra_[z(pr)];
        if (e.cut != cut) make_bra(e, s[z(pos[0])], sb, cut);
        const auto& b = sh_[z(sb)];
        const auto& d = sh_[z(sd)];
        const i64 nint = a.nc * b.nc * c.nc * d.nc;
        eri::shells_args q;
        q.gint = out;
        q.ngint = nint;
        q.a = &a;
        q.b = &b;
        q.bra = &e.pairs;
        q.c = &c;
        q.d = sd;
        q.weight = scale;
        q.threxp = threxp;
        q.basis = &basis_;
        q.work = &work_;
        q.keep_ket_pairs = true; // the engine lives with its basis
        // every engine sets every word of the block (the general one too: its last transfer writes it), so
        // nothing is cleared here
        eri::shells(q);
    }

    struct bra_entry;
    // The bra pair (a, b) with primitive-pair cut `cut` into e.
    void make_bra(bra_entry& e, i64 a, i64 b, double cut) {
        bool lsamab = false;
        eri::ijshel(b, cut, sh_[z(a)], bshell_[z(0)], lsamab, e.pairs, basis_);
        e.cut = cut;
    }

    const basis_view& basis_;
    std::vector<eri::shell_unpacked> sh_;
    std::array<eri::shell_unpacked, 1> bshell_{};
    eri::shells_work work_;
    std::vector<double> scratch_;
    // the bra pairs by pair index, each with the primitive-pair cut it was made with (-1: not yet made),
    // which the quartet reads first, on the record's own cache line
    struct alignas(64) bra_entry {
        double cut = -1.0;
        eri::bra_pairs pairs;
    };
    std::vector<bra_entry> bra_;
    i64 mxbf_ = 1;
    i64 ns_ = 0;
    i64 l1s_ = 1;
    std::vector<i64> nprim_; // primitives of shell s (from 1)
};

// ln of the largest |2 D| over the pair block (all matrices), floor 1e-25.
void pair_density_maxima(const shloop_args& a, const quartet_engine& eng, double& dmax) {
    const basis_view& bas = *a.basis;
    const i64 ns = bas.nshell(), nmat = a.ncomp * a.ndens;
    dmax = std::log(1.0e-25);
    for (i64 p = 1; p <= ns; ++p) {
        const auto& sp = eng.shell(p);
        for (i64 q = 1; q <= p; ++q) {
            const auto& sq = eng.shell(q);
            double m = 1.0e-25;
            for (i64 c = 0; c < nmat; ++c) {
                const double* d = a.dens + c * a.ntri;
                for (i64 x = 1; x <= sp.nc; ++x)
                    for (i64 y = 1; y <= sq.nc; ++y)
                        m = std::max(m, 2.0 * std::abs(d[a.ipq[sp.ioff + x - 1] + sq.ioff + y - 1]));
            }
            const double v = std::log(m);
            a.dpmax[pairindex(p, q) - 1] = v;
            dmax = std::max(dmax, v);
        }
    }
}

// Every word of the pair-blocked copy (the pairs (k, l), k >= l, with a block at klpos, each nk x nl with
// l fastest) with the word of the packed matrix it stands for.
template <class F>
void for_each_kl_word(const basis_view& bas, const std::int64_t* ipq, const std::vector<i64>& klpos, F&& f) {
    const i64 ns = bas.nshell();
    std::vector<i64> off(z(ns + 1), 0);
    for (i64 s = 1; s < ns; ++s)
        off[z(s + 1)] = off[z(s)] + bas.shells[z(s - 1)].cartesian_size();
    for (i64 k = 1; k <= ns; ++k) {
        const i64 nk = bas.shells[z(k - 1)].cartesian_size();
        for (i64 l = 1; l <= k; ++l) {
            const i64 w0 = klpos[z(pairindex(k, l) - 1)];
            if (w0 < 0) continue;
            const i64 nl = bas.shells[z(l - 1)].cartesian_size();
            for (i64 x = 0; x < nk; ++x)
                for (i64 y = 0; y < nl; ++y)
                    f(w0 + x * nl + y, ipq[off[z(k)] + x] + off[z(l)] + y);
        }
    }
}

double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// What decides the content of the integral files besides the first-build density maximum: the shells
// (centres, angular momenta, exponents, coefficients), the symmetry and the thresholds (FNV-1a).
std::uint64_t integral_file_key(const shloop_args& a) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        for (std::size_t k = 0; k < n; ++k)
            h = (h ^ c[k]) * 1099511628211ull;
    };
    const auto num = [&](auto v) { mix(&v, sizeof v); };
    for (const auto& s : a.basis->shells) {
        num(std::int64_t(s.l));
        mix(s.O.data(), sizeof(double) * 3);
        mix(s.alpha.data(), sizeof(double) * s.alpha.size());
        mix(s.contr.data(), sizeof(double) * s.contr.size());
    }
    num(a.sym != nullptr ? a.sym->ntrans : std::int64_t(1));
    num(a.thrlog);
    num(a.rec->lnthize);
    num(a.rec->thime);
    return h;
}

} // namespace

namespace {
// How the loop is run: over `shares` workers (the bra pairs dealt out in turn, each worker into its own
// Fock accumulators, summed in worker order at the end; no in-core store, no integral files), and the bra
// pairs drawn as numbered tasks.
struct loop_plan {
    i64 shares = 1;
    bool threaded = false;
    bool dynamic = false;
    bool share_store = false; // the threaded workers keep the in-core store together
};
void run_loop(shloop_args& a, fock_counters& cnt, const loop_plan& plan);
} // namespace

// The exact-exchange share of the run's functional.
static double hybrid_exchange(const shloop_args& a) {
    if (a.dftsettings == nullptr) quit("a hybrid DFT Fock build needs the DFT settings of the run");
    return exchfac(*a.dftsettings, a.dftsettings->nfun, a.dftsettings->hfscal);
}

void shlupf(shloop_args&, fock_counters&) {
    quit("DUMMY  pa_sndr");
}

std::vector<std::int64_t> shell_blocked_ipq(const basis_view& basis) {
    std::vector<std::int64_t> dims;
    for (const auto& s : basis.shells)
        dims.push_back(s.cartesian_size());
    std::vector<std::int64_t> ipq(z(basis.ncart + 1));
    setifo(ipq.data(), dims);
    return ipq;
}

std::vector<double> pack_blocked(const std::vector<double>& a, const std::vector<std::int64_t>& ipq) {
    const i64 n = i64(ipq.size()) - 1;
    std::vector<double> w(z(ipq[z(n)]));
    for (i64 p = 1; p <= n; ++p)
        for (i64 q = 1; q <= ipq[z(p)] - ipq[z(p - 1)]; ++q)
            w[z(ipq[z(p - 1)] + q - 1)] = a[z((q - 1) * n + p - 1)];
    return w;
}

std::vector<double> unpack_fock(const double* w, const std::vector<std::int64_t>& ipq) {
    const i64 n = i64(ipq.size()) - 1;
    std::vector<double> a(z(n * n), 0.0);
    for (i64 p = 1; p <= n; ++p)
        for (i64 q = 1; q <= ipq[z(p)] - ipq[z(p - 1)]; ++q) {
            const double v = w[ipq[z(p - 1)] + q - 1];
            a[z((q - 1) * n + p - 1)] += v;
            a[z((p - 1) * n + q - 1)] += v;
        }
    return a;
}

std::vector<double> cartesian_pair_bounds(const basis_view& basis, double& qpmax) {
    quartet_engine eng(basis);
    const i64 ns = basis.nshell(), mx = eng.mxbf();
    std::vector<double> q(z(ns * (ns + 1) / 2), 0.0), g(z(std::max<i64>(mx * mx * mx * mx, 36)));
    qpmax = -1e30;
    for (i64 i = 1; i <= ns; ++i)
        for (i64 j = 1; j <= i; ++j) {
            eng.batch(i, j, i, j, 1.0, 1e30, 1e30, g.data());
            const i64 ni = eng.shell(i).nc, nj = eng.shell(j).nc;
            double m = 1e-300;
            for (i64 x = 0; x < ni; ++x)
                for (i64 y = 0; y < nj; ++y)
                    m = std::max(m, std::abs(g[z(((x * nj + y) * ni + x) * nj + y)]));
            q[z(pairindex(i, j) - 1)] = 0.5 * std::log(m);
            qpmax = std::max(qpmax, q[z(pairindex(i, j) - 1)]);
        }
    return q;
}

double start_fock_build(shloop_args& a, const char* label) {
    const i64 nmat = a.ncomp * a.ndens, ntri = a.ntri;
    thrrec& rec = *a.rec;
    const bool first = rec.first_build();
    std::fill(a.fock, a.fock + ntri * nmat, 0.0);
    if ((a.islhf || a.isplit) && a.fock2 != nullptr) std::fill(a.fock2, a.fock2 + ntri * nmat, 0.0);
    if (a.dpt || a.intbuf == nullptr || a.intfil == nullptr || a.intbuf->maxbuf == 0 || a.nthreads > 1) {
        rec.direct = 1;
    } else if (rec.direct == 0) {
        if (first) {
            putini(*a.intfil, *a.intbuf);
        } else {
            if (rec.reuse == 1) {
                // files of an earlier run: only when they were written for this basis, geometry and these
                // thresholds, and then read with the screening of the build that wrote them
                intfile_key k;
                if (!read_intfile_key(*a.intfil, k) || k.key != integral_file_key(a)) {
                    fio::output_stream() << lstr(" the stored 2e integrals do not belong to this run:")
                                         << lstr(" switching to direct mode") << std::flush;
                    rec.direct = 1;
                    rec.reuse = 0;
                    a.intbuf->maxbuf = 0;
                } else {
                    rec.dmax1 = k.dmax1;
                    a.intfil->nwritten = k.nwritten;
                    a.intfil->lastfile = k.lastfile;
                }
            }
            if (rec.direct == 0) getini(rec.direct, rec.reuse, *a.intfil, *a.intbuf);
        }
    }
    const double t = cpu_seconds();
    if (!first && a.out != nullptr) {
        std::string line = std::string(" last ") + label + " matrix construction";
        line.resize(39, ' ');
        *a.out << fstr("(a,/,a,f13.3,a)", " cpu-time elapsed since end of", line + ":", t - a.tcpu0, " s");
    }
    a.tcpu0 = t;
    double dmax = 0.0;
    quartet_engine eng(*a.basis);
    pair_density_maxima(a, eng, dmax);
    if (first) rec.dmax1 = dmax;
    return dmax;
}

void shloop_omp(shloop_args& a, const shloop_variant& v, fock_counters& cnt) {
    const bool p = v.parallel_run, g = v.parrun;
    i64 t = std::max<i64>(v.nthreads, 1);
    bool share_store = false;
    if (v.nthreads <= 0) {
        // The run's threads, where the build keeps its results: the integral files hold their batches in
        // the order of one pass, so those builds keep one thread rather than turn direct; an in-core store
        // is shared out by its pass order.
        const bool files = !a.dpt && a.intbuf != nullptr && a.intfil != nullptr && a.intbuf->maxbuf > 0 &&
                           a.rec->direct == 0;
        t = files ? 1 : run_threads();
        share_store = !files && !a.dpt && a.lcorbuf >= 1 && a.corbuf != nullptr;
    }
    const auto threaded = [&] {
        if (v.ltask) quit("shloop_new not compatible with old orvex parallelization");
        if (a.sore || a.onlyk) quit("shloop_new not compatible with sore or onlyk");
        if (a.islhf || a.isplit) quit("shloop_new not compatible with islhf or isplit");
        shloop_new(a, t, cnt);
    };
    const auto dynamic = [&] {
        shloop_args c = a;
        c.nthreads = t;
        shloop_dynamic(c, g, cnt);
        a.tcpu0 = c.tcpu0;
    };
    if (v.usenew) {
        threaded();
        return;
    }
    if (p && g) {
        dynamic();
        return;
    }
    if (p && t > 1) {
        threaded();
        return;
    }
    // The per-task and shell-by-shell modes split one build into several calls, each of which would open
    // and close the integral files as a build of its own: they run direct.
    if (p || t > 1) a.rec->direct = 1;
    if (p) {
        // per-task mode: one call per task shell, the first with the caller's newfck
        fock_counters sum;
        bool newfck = a.newfck;
        for (const i64 i : v.tasks) {
            shloop_args c = a;
            c.ishlo = c.ishhi = i;
            c.jshlo = 1;
            c.newfck = newfck;
            newfck = false;
            const auto w0 = std::chrono::steady_clock::now();
            fock_counters one;
            shloop(c, one);
            a.tcpu0 = c.tcpu0;
            if (v.tasktime != nullptr && i64(v.tasktime->size()) >= i)
                (*v.tasktime)[z(i - 1)] =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            sum.npairs += one.npairs;
            sum.nbatch += one.nbatch;
            sum.nincore += one.nincore;
        }
        cnt = sum;
        return;
    }
    if (t == 1) {
        shloop(a, cnt);
        return;
    }
    if (g) {
        dynamic();
        return;
    }
    // the bra pairs dealt out over the threads
    if (a.newfck && a.lcorbuf >= 1 && !share_store)
        quit("Error in shloop: Incore not (yet) compatible with OMP");
    shloop_args c = a;
    c.nthreads = t;
    run_loop(c, cnt, loop_plan{t, true, false, share_store});
    a.tcpu0 = c.tcpu0;
}

namespace {

// A quartet (ij|kl) of the kl loop that passed the screening: l, kl, its symmetry weight, the screening
// value and the Coulomb and exchange bounds, whether it belongs to the integral files, and where it lands
// in the engine.
struct kept_quartet {
    i64 l = 0, kl = 0;
    i64 klblock = -1; // quartet_shape::klblock (read beside the screening's values, which share its index)
    double w = 1.0, s = 0.0, bj = 0.0, bk = 0.0;
    bool stored = false;
    quartet_engine::plan plan;
};

// What one worker of the loop owns: its engine, its gathered blocks and, beside the first worker of a
// team, its Fock accumulators.
struct loop_worker {
    loop_worker(const basis_view& bas, bool dpt, const type_symshell::symshell* symshell)
        : eng(bas), sym(symshell) {
        if (dpt) dptwork = std::make_unique<shellsdpt_work>(bas);
    }
    quartet_engine eng;
    quartet_symmetry sym;
    std::unique_ptr<shellsdpt_work> dptwork;
    std::vector<double> dj, fj, dki, dkj, fki, fkj, gint, fkl;
    std::vector<double> own, own2; // private fock and fock2 of a team member
    std::vector<kept_quartet> kept;
    std::vector<double> ls, lbj, lbk; // the screening's values of every l of a kl loop
    std::vector<unsigned char> lpass;
    double* fock = nullptr;
    double* fock2 = nullptr;
    fock_counters cnt;
};

void run_loop(shloop_args& a, fock_counters& cnt, const loop_plan& plan) {
    const basis_view& bas = *a.basis;
    thrrec& rec = *a.rec;
    const i64 ns = bas.nshell(), nbf = bas.ncart, ntri = a.ntri, ncomp = a.ncomp, ndens = a.ndens;
    const i64 ishhi = a.ishhi < 0 ? ns : a.ishhi;
    const std::int64_t* ipq = a.ipq;

    // switches of the call
    const bool doj = !(a.asym || a.noj || (a.sore && a.onlyk));
    bool dok = !(a.dft && !a.hybrid);
    double xf = 1.0;
    if (a.dft && a.hybrid) {
        xf = hybrid_exchange(a);
        if (xf == 0.0) dok = false;
    }
    if (a.islhf) {
        dok = true;
        xf = 1.0;
    }
    const double mirror = a.asym ? -1.0 : 1.0;
    // With three or more matrices per set the kernels work on the full matrices: no gathered blocks, and
    // no in-core store (its contraction reads gathered blocks).
    const bool blocks = ncomp <= 2;
    const bool incore = !a.dpt && a.lcorbuf >= 1 && a.corbuf != nullptr && blocks &&
                        ((a.nthreads <= 1 && !plan.threaded) || plan.share_store);
    if (incore) fio::output_stream() << lstr(std::string(27, ' ') + "--*-- 2e integrals kept in-core --*--");
    const bool first = rec.first_build();
    const i64 nmat = ncomp * ndens;

    cnt = fock_counters{};
    const bool reusing = rec.reuse == 1 && !first;
    double dmax = -1e30;
    if (a.newfck) {
        dmax = start_fock_build(a, "fock");
    } else {
        for (i64 p = 0; p < ns * (ns + 1) / 2; ++p)
            dmax = std::max(dmax, a.dpmax[p]);
    }
    // The integral files are read and written in the order of one pass: those builds stay on one worker.
    // The in-core store is laid out in that order too; with it every worker follows the layout over all
    // pairs, its own and the others', so that it finds the place of its own blocks.
    const bool files_on = a.intbuf != nullptr && a.intfil != nullptr && rec.direct == 0;
    const i64 nwork = plan.threaded && !plan.dynamic && (!incore || plan.share_store) && !files_on
                          ? std::max<i64>(plan.shares, 1)
                          : 1;

    const double dm = rec.dmax1;
    const double thrlog = a.thrlog;
    const double* qpair = a.qpair;
    const double* dpmax = a.dpmax;
    const auto dp = [&](i64 p, i64 q) { return dpmax[pairindex(p, q) - 1]; };
    const auto mat = [&](const double* base, i64 len, i64 d, i64 c) { return base + (d * ncomp + c) * len; };
    const auto wmat = [&](double* base, i64 len, i64 d, i64 c) { return base + (d * ncomp + c) * len; };

    // the cost table of the storage class (entry 55 (t_ij - 1) + t_kl, types t = l1 (l1 - 1) / 2 + l1')
    static const std::vector<i64> cost = [] {
        std::vector<i64> c(55 * 55);
        eri::icost_init(c.data(), 55);
        return c;
    }();
    const auto ptype = [](i64 la, i64 lb) { return la * (la - 1) / 2 + lb; };
    const auto nprim = [](const eri::shell_unpacked& s) { return i64(s.sh->nprim()); };

    if (plan.dynamic) nexttask = 0;
    const double incore_term = double(1.4f);

    // The kl Coulomb terms read the density and add their sums by shell pair, block after block in the
    // order the kl loop meets the pairs, instead of through the packed rows, whose words for one ij pair
    // lie spread over the whole matrix. Only the pairs that can pass the quartet test for some bra pair get
    // a block; a quartet of any other pair (none, as the test stands) works on the packed matrices.
    std::vector<i64> klpos;
    std::vector<double> dkl;
    i64 lkl = 0;
    if (doj && blocks) {
        klpos.assign(z(ns * (ns + 1) / 2), -1);
        const double need = -(thrlog + dm) - 1.0;
        for (i64 k = 1; k <= ns; ++k)
            for (i64 l = 1; l <= k; ++l)
                if (qpair[pairindex(k, l) - 1] + a.qpmax >= need) {
                    klpos[z(pairindex(k, l) - 1)] = lkl;
                    lkl += bas.shells[z(k - 1)].cartesian_size() * bas.shells[z(l - 1)].cartesian_size();
                }
        dkl.resize(z(lkl * nmat));
        for_each_kl_word(bas, ipq, klpos, [&](i64 w, i64 packed) {
            for (i64 c = 0; c < nmat; ++c)
                dkl[z(c * lkl + w)] = a.dens[c * ntri + packed];
        });
    }

    // One worker's part: every bra pair that passes the screening gets the next pair number, and worker
    // `me` of nwork treats the numbers me, me + nwork, ...
    std::vector<std::unique_ptr<loop_worker>> workers(z(nwork));
    const auto work = [&](i64 me) {
        workers[z(me)] = std::make_unique<loop_worker>(bas, a.dpt, a.sym);
        loop_worker& wk = *workers[z(me)];
        quartet_engine& eng = wk.eng;
        quartet_symmetry& sym = wk.sym;
        fock_counters& cn = wk.cnt;
        const i64 mxbf = eng.mxbf();
        const i64 lj = doj && ncomp <= 2 ? mxbf * mxbf : 1, lk = dok && ncomp <= 2 ? mxbf * nbf : 1;
        wk.dj.resize(z(lj * nmat));
        wk.fj.resize(z(lj * nmat));
        wk.dki.resize(z(lk * nmat));
        wk.dkj.resize(z(lk * nmat));
        wk.fki.resize(z(lk * nmat));
        wk.fkj.resize(z(lk * nmat));
        wk.gint.resize(z(std::max<i64>(mxbf * mxbf * mxbf * mxbf, 36)));
        if (nwork == 1) {
            wk.fock = a.fock;
            wk.fock2 = a.fock2;
        } else {
            wk.own.assign(z(ntri * nmat), 0.0);
            wk.fock = wk.own.data();
            if (a.isplit && a.fock2 != nullptr) {
                wk.own2.assign(z(ntri * nmat), 0.0);
                wk.fock2 = wk.own2.data();
            }
        }
        // exchange reaches fock unless it is the local-Hartree-Fock part, and fock2 when split off
        double* kfock = a.islhf ? nullptr : wk.fock;
        double* kfock2 = a.isplit ? wk.fock2 : nullptr;
        double* const gint = wk.gint.data();
        std::vector<kept_quartet>& kept = wk.kept;
        std::vector<quartet_engine::turn> turns;
        // one matrix of one set (the common build): its contraction routine picked once per shell type of l
        const bool one_matrix = blocks && ndens == 1 && ncomp == 1;
        std::vector<fock0_kernel> kernels(z(bas.max_l + 2), nullptr);
        kept.resize(z(ns)); // room for every l of a kl loop, written in place
        wk.ls.resize(z(ns + 1));
        wk.lbj.resize(z(ns + 1));
        wk.lbk.resize(z(ns + 1));
        wk.lpass.resize(z(ns + 1));

        fosim_sets sets;
        sets.first = fock_slice{a.dens,        wk.fock,       wk.dj.data(),  wk.fj.data(),
                                wk.dki.data(), wk.dkj.data(), wk.fki.data(), wk.fkj.data()};
        sets.ndens = ndens;
        sets.ncomp = ncomp;
        sets.ntri = ntri;
        sets.lj = lj;
        sets.lk = lk;
        sets.twospin = a.twospin;
        if (lkl > 0) {
            wk.fkl.assign(z(lkl * nmat), 0.0);
            sets.first.dkl = dkl.data();
            sets.first.fkl = wk.fkl.data();
            sets.lkl = lkl;
        }

        // exchange rows of shell (o, n) for the row length m: gather, and add back into fock and fock2
        const auto gather_k = [&](double* dk, double* fk, i64 o, i64 n, i64 m) {
            for (i64 d = 0; d < ndens; ++d) {
                if (ncomp == 1)
                    setdk0(mat(a.dens, ntri, d, 0), wmat(dk, lk, d, 0), wmat(fk, lk, d, 0), o, n, m, mirror,
                           ipq);
                else
                    setdk1(mat(a.dens, ntri, d, 0), mat(a.dens, ntri, d, 1), wmat(dk, lk, d, 0),
                           wmat(dk, lk, d, 1), wmat(fk, lk, d, 0), wmat(fk, lk, d, 1), o, n, m, mirror, ipq,
                           a.twospin, a.b);
            }
        };
        const auto add_k = [&](const double* fk, i64 o, i64 n, i64 m) {
            for (double* target : {kfock, kfock2}) {
                if (target == nullptr) continue;
                for (i64 d = 0; d < ndens; ++d) {
                    if (ncomp == 1)
                        adddk0(wmat(target, ntri, d, 0), mat(fk, lk, d, 0), o, n, m, ipq, mirror, xf);
                    else
                        adddk1(wmat(target, ntri, d, 0), wmat(target, ntri, d, 1), mat(fk, lk, d, 0),
                               mat(fk, lk, d, 1), o, n, m, ipq, mirror, xf);
                }
            }
        };

        i64 task = 1, drawn = 0, pairno = -1;
        i64 pos = 0;            // next free word of the in-core store
        bool incore_w = incore; // the store still takes the blocks that follow
        for (i64 i = ishhi; i >= a.ishlo; --i) {
            if (!sym.shell(i)) continue;
            const auto& si = eng.shell(i);
            const i64 oi = si.ioff, ni = si.nc, m = oi + ni;
            bool rows_i = false; // the exchange rows of shell i gathered for this worker
            for (i64 j = i; j >= a.jshlo; --j) {
                const i64 ij = pairindex(i, j);
                const double e = a.qpmax + qpair[ij - 1];
                if (!sym.pair(ij)) continue;
                if (rec.dmax1 + e <= -thrlog) continue;
                const double term = incore_w ? incore_term : dmax;
                bool extra = false;
                if (!(term + e > -thrlog)) {
                    if (rec.lnthize - 0.01 > e) continue;
                    extra = true;
                }
                if (nwork > 1 && ++pairno % nwork != me) {
                    // another worker's pair: only its room in the store
                    if (incore_w) {
                        const auto& sj = eng.shell(j);
                        sym.start_pair(i, j, ij);
                        for (i64 k = 1; k <= i && incore_w; ++k) {
                            if (!sym.triple(k, i)) continue;
                            const auto& sk = eng.shell(k);
                            const i64 count =
                                (k == i ? sj.ioff + sj.nc : sk.ioff + sk.nc) * ni * sj.nc * sk.nc;
                            if (pos + count > a.lcorbuf)
                                incore_w = false;
                            else
                                pos += count;
                        }
                    }
                    continue;
                }
                if (extra) ++cn.npextra;
                if (plan.dynamic) {
                    // one task per accepted pair, drawn from the counter the workers share
                    ++task;
                    while (drawn < task)
                        drawn = nexttask.fetch_add(1);
                    if (drawn != task) continue;
                }
                if (dok && blocks && !rows_i) {
                    gather_k(wk.dki.data(), wk.fki.data(), oi, ni, m);
                    rows_i = true;
                }
                ++cn.npairs;
                const auto& sj = eng.shell(j);
                const i64 oj = sj.ioff, nj = sj.nc;
                const double pairkind = i == j ? 2.0 : 1.0;
                const i64 costrow = 55 * (ptype(si.l1, sj.l1) - 1), pij = nprim(si) * nprim(sj);
                sym.start_pair(i, j, ij);
                const double cut = dmax + 15.0 + thrlog;
                if (doj && blocks)
                    for (i64 d = 0; d < ndens; ++d) {
                        if (ncomp == 1)
                            setdj0(mat(a.dens, ntri, d, 0), wmat(wk.dj.data(), lj, d, 0),
                                   wmat(wk.fj.data(), lj, d, 0), ipq, oi, oj, ni, nj);
                        else
                            setdj1(mat(a.dens, ntri, d, 0), mat(a.dens, ntri, d, 1),
                                   wmat(wk.dj.data(), lj, d, 0), wmat(wk.dj.data(), lj, d, 1),
                                   wmat(wk.fj.data(), lj, d, 0), wmat(wk.fj.data(), lj, d, 1), ipq, a.c2,
                                   a.twospin, oi, oj, ni, nj);
                    }
                if (dok && blocks) gather_k(wk.dkj.data(), wk.fkj.data(), oj, nj, m);

                for (i64 k = 1; k <= i; ++k) {
                    if (!sym.triple(k, i)) continue;
                    const auto& sk = eng.shell(k);
                    const i64 ok = sk.ioff, nk = sk.nc;
                    const i64 lmax = k == i ? j : k;
                    const i64 lastl = k == i ? oj + nj : ok + nk;
                    const i64 ucols = ni * nj * nk;
                    double* block = nullptr;
                    if (incore_w) {
                        const i64 count = lastl * ucols;
                        if (pos + count > a.lcorbuf) {
                            fio::output_stream() << lstr(std::string(19, ' ') +
                                                         "--*-- in-core full: reverting to normal --*--");
                            incore_w = false;
                        } else if (first) {
                            block = a.corbuf + pos;
                            std::fill(block, block + count, 0.0);
                        } else {
                            block = a.corbuf + pos;
                            pos += count;
                            for (i64 d = 0; d < ndens; ++d) {
                                if (ncomp == 1)
                                    fockc0(block, lastl, fosim_slice(sets, d, 0), ipq, ok, ni, nj, nk, m, dok,
                                           doj);
                                else
                                    fockc1(block, lastl, fosim_slice(sets, d, 0), fosim_slice(sets, d, 1),
                                           ipq, ok, ni, nj, nk, m, dok, doj, a.twospin);
                            }
                            continue;
                        }
                    }

                    // the kl loop (l <= k); what hangs on i, j and k alone is looked up once. The screening
                    // runs first over all l, and the quartets it keeps follow: the data of the next kept
                    // quartets are then asked for ahead of time, and the screening's branches stay in a
                    // short loop of their own.
                    quartet_shape q;
                    q.ioff = oi;
                    q.koff = ok;
                    q.ni = ni;
                    q.nj = nj;
                    q.nk = nk;
                    const double qij = qpair[ij - 1], dpij = dp(i, j), dpk = std::max(dp(i, k), dp(j, k));
                    eng.turns_for(i, j, k, turns);
                    if (one_matrix)
                        for (i64 l1 = 1; l1 < i64(turns.size()); ++l1) {
                            quartet_shape t;
                            t.ni = ni;
                            t.nj = nj;
                            t.nk = nk;
                            t.nl = l1 * (l1 + 1) / 2;
                            t.turned = turns[z(l1)].turned;
                            t.stride = turns[z(l1)].stride;
                            kernels[z(l1)] = fock0_for(t);
                        }
                    // what the screening reads besides the pair values, as locals of the loop
                    const double thr = thrlog, dmx = dm;
                    const bool sym_on = sym.active(), j_on = doj, k_on = dok;
                    const bool one_centre = a.lbasx && si.iat == sj.iat && sk.iat == sj.iat;
                    const bool may_store = block == nullptr && rec.direct != 1;
                    const double lnthize = rec.lnthize, thime = rec.thime;
                    const double* const qp = qpair;
                    const double* const dpm = dpmax;
                    const i64 irow = i * (i - 1) / 2, krow = k * (k - 1) / 2;
                    const i64* const klp = klpos.empty() ? nullptr : klpos.data();
                    // the Coulomb and exchange bounds of quartet (k, l), the same in both screening loops
                    const auto bj_of = [&](i64 kl) { return j_on ? std::max(dpij, dpm[kl - 1]) : -40.0; };
                    const auto bk_of = [&](i64 l) {
                        return k_on ? std::max({dpk, dpm[irow + l - 1], dpm[pairindex(j, l) - 1]}) - 1.386
                                    : -40.0;
                    };
                    i64 nkept = 0, last_pr = -1;
                    const auto keep = [&](i64 l, i64 kl, double w, double s, double bj, double bk,
                                          bool stored) {
                        kept_quartet& kq = kept[z(nkept++)];
                        kq.l = l;
                        kq.kl = kl;
                        kq.w = w;
                        kq.s = s;
                        kq.bj = bj;
                        kq.bk = bk;
                        kq.stored = stored;
                        kq.klblock = klp == nullptr ? -1 : klp[kl - 1];
                        eng.plan_of(l, turns[z(eng.shell(l).l1)], kq.plan);
                        kq.plan.bra_new = kq.plan.pr != last_pr;
                        last_pr = kq.plan.pr;
                    };
                    const bool plain = !sym_on && !one_centre && !may_store && block == nullptr;
                    if (plain) {
                        // the common build: the tests of every l in a loop of their own, free of branches,
                        // and the quartets they keep after it
                        double* const sv = wk.ls.data();
                        double* const bjv = wk.lbj.data();
                        double* const bkv = wk.lbk.data();
                        unsigned char* const pass = wk.lpass.data();
                        for (i64 l = 1; l <= lmax; ++l) {
                            const i64 kl = krow + l;
                            const double s = -(thr + (qij + qp[kl - 1]));
                            const double bj = bj_of(kl), bk = bk_of(l);
                            sv[l] = s;
                            bjv[l] = bj;
                            bkv[l] = bk;
                            pass[l] = !(s > dmx) & !(s >= std::max(bj, bk));
                        }
                        for (i64 l = 1; l <= lmax; ++l)
                            if (pass[l]) keep(l, krow + l, 1.0, sv[l], bjv[l], bkv[l], false);
                    } else {
                        for (i64 l = 1; l <= lmax; ++l) {
                            const i64 kl = krow + l;
                            const double ee = qij + qp[kl - 1];
                            const double s = -(thr + ee);
                            if (s > dmx) continue;
                            double w = 1.0;
                            if (sym_on && !sym.quartet(k, l, ij, kl, w)) continue;
                            const auto& sl = eng.shell(l);
                            if (one_centre && sl.iat == sk.iat) {
                                const i64 ltot = (si.l1 + sj.l1 - 2) + sk.l1 + sl.l1;
                                const i64 lbig = std::max({si.l1, sj.l1, sk.l1, sl.l1});
                                if (ltot % 2 != 0 || 2 * lbig > ltot) continue;
                            }
                            const double bj = bj_of(kl), bk = bk_of(l);
                            // The storage class hangs on bounds and costs only, so that every build meets
                            // the stored batches in the order the first one wrote them.
                            const bool stored =
                                may_store && !(ee < lnthize) &&
                                !(cost[z(costrow + ptype(sk.l1, sl.l1) - 1)] * nprim(sk) * pij * nprim(sl) <
                                  thime);
                            if (block == nullptr && !stored && s >= std::max(bj, bk)) continue;
                            keep(l, kl, w, s, bj, bk, stored);
                        }
                    }
                    if (nkept > 0) eng.prefetch(kept[0].plan, true);
                    if (nkept > 1) eng.prefetch(kept[1].plan, false);
                    // what the quartets read besides their own record, as locals of the loop
                    const double ij_kind = pairkind;
                    const i64 lijk = (si.l1 + sj.l1 - 2) + sk.l1;
                    const bool dpt = wk.dptwork != nullptr;
                    // the engine's cut (from the quartet's bound bb) and the batch's weight, the same in both
                    // quartet loops
                    const auto cut_of = [&](double bb, i64 ltot) {
                        return bb + 1.0 + thr + 2.0 * double(ltot / 2);
                    };
                    const auto scale_of = [&](double w, i64 l, i64 kl) {
                        return w / (ij_kind * (k == l ? 2.0 : 1.0) * (ij == kl ? 2.0 : 1.0));
                    };
                    if (plain && one_matrix && !dpt) {
                        // the common build: every kept quartet computed in the engine's order and
                        // contracted by the routine of its shape, with nothing else live in the loop
                        i64 nbatch = 0;
                        for (i64 n = 0; n < nkept; ++n) {
                            const kept_quartet& kq = kept[z(n)];
                            if (n + 2 < nkept) eng.prefetch(kept[z(n + 2)].plan, false);
                            if (n + 1 < nkept) eng.prefetch(kept[z(n + 1)].plan, true);
                            const i64 l = kq.l, kl = kq.kl;
                            const auto& sl = eng.shell(l);
                            const quartet_engine::turn& tu = *kq.plan.t;
                            const i64 ltot = lijk + sl.l1;
                            const double p = cut_of(std::max(kq.bj, kq.bk), ltot);
                            const double scale = scale_of(kq.w, l, kl);
                            eng.batch_as_engine(kq.plan, scale, cut, p, gint);
                            q.turned = tu.turned;
                            if (q.turned) q.stride = tu.stride;
                            q.loff = sl.ioff;
                            q.nl = sl.nc;
                            q.iclass = ltot - 1;
                            q.klblock = kq.klblock;
                            kernels[z(sl.l1)](gint, &sets.first, false, ipq, q, k_on && kq.s < kq.bk,
                                              j_on && kq.s < kq.bj);
                            ++nbatch;
                        }
                        cn.nbatch += nbatch;
                    } else {
                        for (i64 n = 0; n < nkept; ++n) {
                            const kept_quartet& kq = kept[z(n)];
                            if (n + 2 < nkept) eng.prefetch(kept[z(n + 2)].plan, false);
                            if (n + 1 < nkept) eng.prefetch(kept[z(n + 1)].plan, true);
                            const i64 l = kq.l, kl = kq.kl;
                            const double s = kq.s, bj = kq.bj, bk = kq.bk, w = kq.w;
                            const bool stored = kq.stored;
                            const auto& sl = eng.shell(l);
                            const quartet_engine::turn& tu = *kq.plan.t;
                            const i64 ltot = lijk + sl.l1;
                            double bb = std::max(bj, bk);
                            const i64 nl = sl.nc, nint = ucols * nl;
                            bool compute = true, write = false;
                            if (block != nullptr) {
                                // a quartet kept in core serves every later build, whatever the density of
                                // this one
                                bb = dm;
                            } else if (!stored) {
                                // kept by the screening above
                            } else if (first) {
                                bb = dm;
                                write = true;
                            } else if (s >= bb) {
                                getdmy(nint, rec.direct, *a.intfil, *a.intbuf);
                                ++cn.nbextra;
                                continue;
                            } else {
                                get(gint, nint, rec.direct, *a.intfil, *a.intbuf);
                                compute = rec.direct == 1;
                                if (!compute) ++cn.nbread;
                            }
                            // the contraction of the gathered blocks reads the batch in the engine's order;
                            // the store, the files and the full-matrix kernels take G(l, k, j, i)
                            q.turned = false;
                            if (compute) {
                                const double p = cut_of(bb, ltot);
                                const double scale = scale_of(w, l, kl);
                                if (dpt) {
                                    // the pgp batch has the permutational symmetry of an ordinary one; 2
                                    // pi^(5/2) is the engine's to apply
                                    shellsdpt(gint, nint, i, j, k, l, std::max(cut, p), bas,
                                              scale * dpt_two_pi_52, *wk.dptwork);
                                } else if (blocks && block == nullptr && !write) {
                                    eng.batch_as_engine(kq.plan, scale, cut, p, gint);
                                    q.turned = tu.turned;
                                    if (q.turned) q.stride = tu.stride;
                                } else {
                                    eng.batch(i, j, k, l, scale, cut, p, gint);
                                }
                            }
                            if (block != nullptr) {
                                putcor(gint, block, sl.ioff, nl, ucols, lastl);
                                cn.nincore += nl * ucols;
                            } else if (write) {
                                put(gint, nint, rec.direct, *a.intfil, *a.intbuf);
                            }
                            const bool lcoul = j_on && s < bj, lexch = k_on && s < bk;
                            q.loff = sl.ioff;
                            q.nl = nl;
                            q.iclass = ltot - 1;
                            q.klblock = kq.klblock;
                            if (one_matrix && q.turned == tu.turned) {
                                kernels[z(sl.l1)](gint, &sets.first, false, ipq, q, lexch, lcoul);
                            } else if (blocks) {
                                fosim(gint, sets, ipq, q, lexch, lcoul);
                            } else {
                                for (i64 d = 0; d < ndens; ++d) {
                                    const double* dd = a.dens + d * ncomp * ntri;
                                    double* ff = wk.fock + d * ncomp * ntri;
                                    if (ncomp == 3 && a.ipar1)
                                        fock2(gint, dd, dd + ntri, dd + 2 * ntri, ff, ff + ntri,
                                              ff + 2 * ntri, a.c2, a.b, ipq, oj, q);
                                    else
                                        focker(gint, dd, ff, a.acoup, a.bcoup, ncomp, ntri, ipq, oj, q);
                                }
                            }
                            ++cn.nbatch;
                        }
                    }
                    if (block != nullptr && incore_w) pos += lastl * ucols;
                }
                if (dok && blocks) add_k(wk.fkj.data(), oj, nj, m);
                if (doj && blocks)
                    for (i64 d = 0; d < ndens; ++d) {
                        if (ncomp == 1)
                            adddj0(wmat(wk.fock, ntri, d, 0), mat(wk.fj.data(), lj, d, 0), ipq, oi, oj, ni,
                                   nj);
                        else
                            adddj1(wmat(wk.fock, ntri, d, 0), wmat(wk.fock, ntri, d, 1),
                                   mat(wk.fj.data(), lj, d, 0), mat(wk.fj.data(), lj, d, 1), ipq, a.c2,
                                   a.twospin, oi, oj, ni, nj);
                    }
            }
            if (rows_i) add_k(wk.fki.data(), oi, ni, m);
        }
        if (lkl > 0)
            for_each_kl_word(bas, ipq, klpos, [&](i64 w, i64 packed) {
                for (i64 c = 0; c < nmat; ++c)
                    wk.fock[c * ntri + packed] += wk.fkl[z(c * lkl + w)];
            });
    };
    run_shares(nwork, work);

    // the workers' accumulators and counters, in worker order
    std::vector<i64> per_worker(z(nwork), 0);
    for (i64 t = 0; t < nwork; ++t) {
        const loop_worker& wk = *workers[z(t)];
        if (nwork > 1) {
            for (i64 w = 0; w < ntri * nmat; ++w)
                a.fock[w] += wk.own[z(w)];
            if (!wk.own2.empty())
                for (i64 w = 0; w < ntri * nmat; ++w)
                    a.fock2[w] += wk.own2[z(w)];
        }
        cnt.npairs += wk.cnt.npairs;
        cnt.nbatch += wk.cnt.nbatch;
        cnt.nbread += wk.cnt.nbread;
        cnt.nbextra += wk.cnt.nbextra;
        cnt.npextra += wk.cnt.npextra;
        cnt.nincore += wk.cnt.nincore;
        per_worker[z(t)] = wk.cnt.nbatch;
    }
    workers.clear();

    const double t = cpu_seconds();
    if (a.out != nullptr) {
        std::ostream& o = *a.out;
        o << fstr("(a,i3)", "number of threads:", plan.threaded ? nwork : std::max<i64>(a.nthreads, 1))
          << fstr("(a)", "number of integral batches per thread:");
        for (i64 t = 0; t < nwork; ++t)
            o << fstr("(i5,i15)", t, per_worker[z(t)]);
        o << fstr("(a,i13)", " number of shell pairs ii,jj included :", cnt.npairs)
          << fstr("(a,i13)", " number of integral batches included  :", cnt.nbatch)
          << fstr("(a,i13)", " number of batches from twoint        :", cnt.nbread)
          << fstr("(a,i13,/)", " unnecessary integral batches on file :", cnt.nbextra);
        if (cnt.npextra > 0) o << fstr("(a,i13)", " unnecessary ii,jj pairs on file      :", cnt.npextra);
        o << fstr("(a,f13.3,a)", " cpu-time for fock matrix construction :", t - a.tcpu0, " s");
        if (a.lcorbuf > 0 && first)
            o << fstr("(a,i13)", " number of integrals kept in core memory :", cnt.nincore);
    }
    a.tcpu0 = t;
    // the dynamic loop closes a write pass only when the files are in use
    const bool files = a.intbuf != nullptr && a.intfil != nullptr && (!plan.dynamic || a.intbuf->maxbuf > 0);
    if (first && files) {
        putend(a.out, *a.intfil, *a.intbuf);
        if (a.intfil->nwritten > 0)
            write_intfile_key(*a.intfil,
                              {integral_file_key(a), rec.dmax1, a.intfil->nwritten, a.intfil->lastfile});
    }
    // A read pass over the files of an earlier run adds nothing to them; the next pass starts by closing
    // the file this one ended in.
    if (reusing && files) a.intfil->lastfile = a.intbuf->file;
    if (first) rec.state = 0;
}

} // namespace

std::atomic<std::int64_t> nexttask{0};

void shloop(shloop_args& a, fock_counters& cnt) {
    run_loop(a, cnt, loop_plan{});
}

void shloop_new(shloop_args& a, std::int64_t nthreads, fock_counters& cnt) {
    shloop_args c = a;
    c.nthreads = std::max<i64>(nthreads, 1);
    c.ishlo = c.jshlo = 1;
    c.ishhi = -1;
    run_loop(c, cnt, loop_plan{c.nthreads, true, false});
    a.tcpu0 = c.tcpu0;
}

void shloop_dynamic(shloop_args& a, bool parrun, fock_counters& cnt) {
    if (parrun) pa_start_counter();
    // several threads share the pairs: the integral files stay off for the rest of the run
    if (a.nthreads > 1 && a.intbuf != nullptr) {
        a.intbuf->maxbuf = 0;
        a.rec->direct = 1;
    }
    run_loop(a, cnt, loop_plan{1, false, true});
}

} // namespace qx
