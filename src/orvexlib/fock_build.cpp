#include "orvexlib/fock_build.hpp"

#include "intlib/hasra.hpp"
#include "orvexlib/fock_engine.hpp"
#include "orvexlib/fock_gather.hpp"
#include "orvexlib/fock_kernels.hpp"
#include "orvexlib/fock_symmetry.hpp"
#include "orvexlib/shell_loop_common.hpp"
#include "pdummylib/older_layers.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"
#include "utilmod/packed_index.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

namespace qx {

using jk::i64;
using jk::pairindex;
using jk::quartet_engine;
using jk::z;

namespace {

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

// How the loop is run: over `shares` workers (the bra pairs dealt out in turn, each worker into its own
// Fock accumulators, summed in worker order at the end; no in-core store, no integral files), and the bra
// pairs drawn as numbered tasks.
struct loop_plan {
    i64 shares = 1;
    bool threaded = false;
    bool dynamic = false;
    bool share_store = false; // the threaded workers keep the in-core store together
    // what the cpu-time line of a later build calls the last build: the default call dealt over the
    // run's threads (the shell-by-shell mode) says "dp1"
    const char* label = "fock";
    // the shell-by-shell mode: the cpu-time lines of its start are its whole protocol
    bool silent_end = false;
};
void run_loop(shloop_args& a, fock_counters& cnt, const loop_plan& plan);

} // namespace

void shlupf(shloop_args&, fock_counters&) {
    // the master's first message asks process 0 for the build's tasks
    pa_sndr();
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
    const bool usable =
        !(a.dpt || a.intbuf == nullptr || a.intfil == nullptr || a.intbuf->maxbuf == 0 || a.nthreads > 1);
    if (usable && rec.direct == 0 && !first && rec.reuse == 1) {
        // files of an earlier run: only when they were written for this basis, geometry and these
        // thresholds, and then read with the screening of the build that wrote them
        intfile_key k;
        if (!read_intfile_key(*a.intfil, k) || k.key != integral_file_key(a)) {
            if (a.notes != nullptr)
                *a.notes << lstr(" the stored 2e integrals do not belong to this run:")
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
    jk::open_integral_files(rec, a.intfil, a.intbuf, usable);
    const double t = cpu_seconds();
    if (!first && a.out != nullptr) jk::print_time_since_last_build(*a.out, label, t - a.tcpu0);
    a.tcpu0 = t;
    const double dmax = jk::shell_pair_maxima(*a.basis, a.ipq, a.dens, nmat, ntri, 2.0, a.dpmax);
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
        if (p) {
            // task mode: only the bra shells of this process's task list, each task timed
            shloop_args c = a;
            c.bra_tasks = &v.tasks;
            c.task_seconds = v.tasktime;
            shloop_new(c, t, cnt);
            a.tcpu0 = c.tcpu0;
            return;
        }
        shloop_new(a, t, cnt);
    };
    const auto timer = [&v](const char* opt) {
        if (v.timing) timex(opt, "shloop_omp");
    };
    const auto dynamic = [&] {
        shloop_args c = a;
        c.nthreads = t;
        timer("init");
        shloop_dynamic(c, g, cnt);
        timer("measure");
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
    timer("init");
    run_loop(c, cnt, loop_plan{t, true, false, share_store, "dp1", true});
    timer("measure");
    a.tcpu0 = c.tcpu0;
}

namespace {

// What the contraction adds, from the switches of the call and the exchange factor its caller handed in:
// the Coulomb and the exchange terms, the factor on the exchange, the mirror factor of the exchange rows
// (-1 for an antisymmetric density), and whether the kernels work on gathered blocks (one or two matrices
// per set) or on the full matrices.
struct jk_switches {
    bool doj = true, dok = true, blocks = true;
    double xf = 1.0, mirror = 1.0;
};

jk_switches switches_of(const shloop_args& a) {
    jk_switches s;
    s.doj = !(a.asym || a.noj || (a.sore && a.onlyk));
    s.dok = a.exchange_factor != 0.0;
    s.xf = a.exchange_factor;
    s.mirror = a.asym ? -1.0 : 1.0;
    s.blocks = a.ncomp <= 2;
    return s;
}

// How one build runs, fixed at its start: whether the in-core store is used and the integral files are
// read or written, whether this is the first build of the run or a read of an earlier run's files, over
// how many workers the bra pairs are dealt, and the largest pair density maximum of the build.
struct build_mode {
    bool incore = false, files = false, first = false, reusing = false;
    i64 nwork = 1;
    double dmax = -1e30;
    double wall0 = 0.0; // wall-clock start of the run's first build (0 when the call starts no build)
};

// The start of a build: the in-core note, the start of a new build (or the density maxima of one that adds
// to the matrices) and the modes that follow. With three or more matrices per set the kernels read no
// gathered blocks, and the contraction of the in-core store needs them. The integral files are read and
// written in the order of one pass: those builds stay on one worker. The in-core store is laid out in that
// order too; with it every worker follows the layout over all pairs, its own and the others', so that it
// finds the place of its own blocks.
build_mode start_build(shloop_args& a, const loop_plan& plan, const jk_switches& sw) {
    build_mode m;
    const thrrec& rec = *a.rec;
    m.incore = !a.dpt && a.lcorbuf >= 1 && a.corbuf != nullptr && sw.blocks &&
               ((a.nthreads <= 1 && !plan.threaded) || plan.share_store);
    if (m.incore && a.notes != nullptr)
        *a.notes << lstr(std::string(27, ' ') + "--*-- 2e integrals kept in-core --*--");
    m.first = rec.first_build();
    m.reusing = rec.reuse == 1 && !m.first;
    if (a.newfck) {
        if (m.first) waltim(m.wall0);
        m.dmax = start_fock_build(a, plan.label);
    } else {
        const i64 ns = a.basis->nshell();
        for (i64 p = 0; p < ns * (ns + 1) / 2; ++p)
            m.dmax = std::max(m.dmax, a.dpmax[p]);
    }
    m.files = a.intbuf != nullptr && a.intfil != nullptr && rec.direct == 0;
    m.nwork = plan.threaded && !plan.dynamic && (!m.incore || plan.share_store) && !m.files
                  ? std::max<i64>(plan.shares, 1)
                  : 1;
    return m;
}

// The kl Coulomb terms read the density and add their sums by shell pair, block after block in the order
// the kl loop meets the pairs, instead of through the packed rows, whose words for one ij pair lie spread
// over the whole matrix. Only the pairs that can pass the quartet test for some bra pair get a block; a
// quartet of any other pair (none, as the test stands) works on the packed matrices.
struct kl_blocks {
    std::vector<i64> pos; // per kl pair: the block's first word, -1: none
    std::vector<double> dens;
    i64 len = 0; // words per matrix
};

kl_blocks kl_blocks_of(const shloop_args& a, const jk_switches& sw) {
    kl_blocks b;
    if (!sw.doj || !sw.blocks) return b;
    const basis_view& bas = *a.basis;
    const i64 ns = bas.nshell(), nmat = a.ncomp * a.ndens;
    b.pos.assign(z(ns * (ns + 1) / 2), -1);
    const double need = -(a.thrlog + a.rec->dmax1) - 1.0;
    for (i64 k = 1; k <= ns; ++k)
        for (i64 l = 1; l <= k; ++l)
            if (a.qpair[pairindex(k, l) - 1] + a.qpmax >= need) {
                b.pos[z(pairindex(k, l) - 1)] = b.len;
                b.len += bas.shells[z(k - 1)].cartesian_size() * bas.shells[z(l - 1)].cartesian_size();
            }
    b.dens.resize(z(b.len * nmat));
    for_each_kl_word(bas, a.ipq, b.pos, [&](i64 w, i64 packed) {
        for (i64 c = 0; c < nmat; ++c)
            b.dens[z(c * b.len + w)] = a.dens[c * a.ntri + packed];
    });
    return b;
}

// While the in-core store takes blocks, the pair test stands on this density bound instead of the density
// of the build, so that every build meets the same sequence of (ij, k) blocks and finds each where the
// first build put it. It lies just above ln 4, the ln |2 D| of a density element of 2, and is the
// single-precision 1.4 the store's layout has always been made with (1.399999976158142).
constexpr double incore_pair_density = double(1.4f);

// The task list of the loop: the bra pairs (i, j), i >= j, in loop order, each tested once against the
// bounds and dealt to one worker. With several workers the pairs that pass the tests take pair numbers in
// turn, and worker me of nwork treats the numbers me, me + nwork, ...; in the dynamic loop every pair that
// passes is a task, whose number the worker must draw from the counter the workers share (the first task
// is number 2: a lone worker draws 0, 1 and 2 before it).
class pair_tasks {
  public:
    enum class deal { skip, other, mine };
    pair_tasks(const shloop_args& a, const build_mode& m, bool dynamic, i64 me)
        : thrlog_(a.thrlog), dmax1_(a.rec->dmax1), lnthize_(a.rec->lnthize), dmax_(m.dmax), nwork_(m.nwork),
          me_(me), dynamic_(dynamic) {}
    // Bra pair ij with the bound sum e = qpmax + qpair(ij); store_open: the in-core store still takes
    // blocks. A pair that passes only because its batches are on the integral files is counted in npextra.
    deal of(i64 ij, double e, bool store_open, const quartet_symmetry& sym, fock_counters& cn) {
        if (!sym.pair(ij)) return deal::skip;
        if (dmax1_ + e <= -thrlog_) return deal::skip;
        const double term = store_open ? incore_pair_density : dmax_;
        bool extra = false;
        if (!(term + e > -thrlog_)) {
            if (lnthize_ - 0.01 > e) return deal::skip;
            extra = true;
        }
        if (nwork_ > 1 && ++pairno_ % nwork_ != me_) return deal::other;
        if (extra) ++cn.npextra;
        if (dynamic_) {
            ++task_;
            while (drawn_ < task_)
                drawn_ = nexttask.fetch_add(1);
            if (drawn_ != task_) return deal::skip;
        }
        return deal::mine;
    }

  private:
    double thrlog_, dmax1_, lnthize_, dmax_;
    i64 nwork_, me_;
    bool dynamic_;
    i64 pairno_ = -1, task_ = 1, drawn_ = 0;
};

// The in-core store as a worker walks it, block after block in loop order: the next free word, and
// whether it still takes the blocks that follow (the first block that does not fit ends the in-core mode
// for the rest of the build, in the first build and again in every later one at the same place).
struct store_cursor {
    double* base = nullptr;
    i64 size = 0, pos = 0;
    bool open = false;
    // Room for a block of count words at pos; when there is none the store closes.
    bool fits(i64 count) {
        if (pos + count > size) open = false;
        return open;
    }
};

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

// The bra pair (i, j) a worker treats, and what its quartets read of it.
struct bra_pair {
    i64 i = 0, j = 0, ij = 0;
    const eri::shell_unpacked* si = nullptr;
    const eri::shell_unpacked* sj = nullptr;
    i64 oi = 0, ni = 0, oj = 0, nj = 0, m = 0; // m = oi + ni: the row length of the exchange rows
    double kind = 1.0;                         // 2 when i = j
    i64 costrow = 0, pij = 0;                  // the cost table's row of the pair type, npsh(i) npsh(j)
    double cut = 0.0;                          // the primitive-pair cut of the engine
};

// One worker of the loop: its quartet engine and symmetry tables, and the contraction of the batches the
// engine (or the store, or the files) gives into the gathered blocks of its current pair and into its
// Fock accumulators (the caller's matrices, or its own beside the first worker of a team).
class jk_worker {
  public:
    jk_worker(shloop_args& a, const jk_switches& sw, const build_mode& m, const kl_blocks& klb);
    // The worker's share of the bra pairs of the task list, me of m.nwork.
    void walk_pairs(i64 me, bool dynamic);
    // Wall-clock seconds this worker spent on each entry of the task list (empty without one).
    const std::vector<double>& task_seconds() const { return task_seconds_; }
    // The worker's kl sums added to its matrices.
    void add_kl_blocks();

  private:
    void open_pair(const bra_pair& p);
    void close_pair(const bra_pair& p);
    void pass_other_pair(i64 i, i64 j, i64 ij);
    void triple(const bra_pair& p, i64 k);
    i64 screen_plain(const bra_pair& p, i64 k);
    i64 screen(const bra_pair& p, i64 k, bool one_centre, bool may_store, bool in_store);
    void keep(i64 n, i64 l, i64 kl, double w, double s, double bj, double bk, bool stored, i64& last_pr);
    void quartets_plain(const bra_pair& p, i64 k, i64 nkept, quartet_shape& q);
    void quartets(const bra_pair& p, i64 k, i64 lastl, i64 nkept, double* block, quartet_shape& q);
    void contract(const double* g, const bra_pair& p, const quartet_shape& q, i64 l1, bool engine_turn,
                  bool lexch, bool lcoul);
    void gather_rows(double* dk, double* fk, i64 o, i64 n, i64 m);
    void add_rows(const double* fk, i64 o, i64 n, i64 m);
    double* set_matrix(double* base, i64 len, i64 d, i64 c) const { return base + (d * a_.ncomp + c) * len; }
    const double* set_matrix(const double* base, i64 len, i64 d, i64 c) const {
        return base + (d * a_.ncomp + c) * len;
    }

    // the engine first, at the head of the worker's allocation, as the quartets read it most
    quartet_engine eng_;
    shloop_args& a_;
    const jk_switches sw_;
    const build_mode& m_;
    const kl_blocks& klb_;
    thrrec& rec_;
    quartet_symmetry sym_;
    std::unique_ptr<shellsdpt_work> dptwork_;
    std::vector<double> dj_, fj_, dki_, dkj_, fki_, fkj_, gint_, fkl_;
    std::vector<kept_quartet> kept_;
    std::vector<double> ls_, lbj_, lbk_; // the screening's values of every l of a kl loop
    std::vector<unsigned char> lpass_;
    std::vector<quartet_engine::turn> turns_;
    // one matrix of one set (the common build): its contraction routine picked once per shell type of l
    bool one_matrix_ = false;
    std::vector<fock0_kernel> kernels_;
    double* fock_ = nullptr;
    double* fock2_ = nullptr;
    std::vector<double> task_seconds_;
    double* kfock_ = nullptr;  // where the exchange goes: fock unless it is the local-Hartree-Fock part,
    double* kfock2_ = nullptr; // and fock2 when split off
    i64 lj_ = 1, lk_ = 1;
    fosim_sets sets_;
    store_cursor store_;

  public:
    std::vector<double> own, own2; // private fock and fock2 of a team member
    fock_counters cnt;
};

jk_worker::jk_worker(shloop_args& a, const jk_switches& sw, const build_mode& m, const kl_blocks& klb)
    : eng_(*a.basis), a_(a), sw_(sw), m_(m), klb_(klb), rec_(*a.rec), sym_(a.sym) {
    const basis_view& bas = *a.basis;
    const i64 ns = bas.nshell(), nmat = a.ncomp * a.ndens, mxbf = eng_.mxbf();
    if (a.dpt) dptwork_ = std::make_unique<shellsdpt_work>(bas);
    lj_ = sw.doj && a.ncomp <= 2 ? mxbf * mxbf : 1;
    lk_ = sw.dok && a.ncomp <= 2 ? mxbf * bas.ncart : 1;
    for (auto* v : {&dj_, &fj_})
        v->resize(z(lj_ * nmat));
    for (auto* v : {&dki_, &dkj_, &fki_, &fkj_})
        v->resize(z(lk_ * nmat));
    gint_.resize(z(std::max<i64>(mxbf * mxbf * mxbf * mxbf, 36)));
    if (m.nwork == 1) {
        fock_ = a.fock;
        fock2_ = a.fock2;
    } else {
        own.assign(z(a.ntri * nmat), 0.0);
        fock_ = own.data();
        if (a.isplit && a.fock2 != nullptr) {
            own2.assign(z(a.ntri * nmat), 0.0);
            fock2_ = own2.data();
        }
    }
    kfock_ = a.islhf ? nullptr : fock_;
    kfock2_ = a.isplit ? fock2_ : nullptr;
    one_matrix_ = sw.blocks && a.ndens == 1 && a.ncomp == 1;
    kernels_.assign(z(bas.max_l + 2), nullptr);
    kept_.resize(z(ns)); // room for every l of a kl loop, written in place
    for (auto* v : {&ls_, &lbj_, &lbk_})
        v->resize(z(ns + 1));
    lpass_.resize(z(ns + 1));
    sets_.first =
        fock_slice{a.dens, fock_, dj_.data(), fj_.data(), dki_.data(), dkj_.data(), fki_.data(), fkj_.data()};
    sets_.ndens = a.ndens;
    sets_.ncomp = a.ncomp;
    sets_.ntri = a.ntri;
    sets_.lj = lj_;
    sets_.lk = lk_;
    sets_.twospin = a.twospin;
    if (klb.len > 0) {
        fkl_.assign(z(klb.len * nmat), 0.0);
        sets_.first.dkl = klb.dens.data();
        sets_.first.fkl = fkl_.data();
        sets_.lkl = klb.len;
    }
    store_ = store_cursor{a.corbuf, a.lcorbuf, 0, m.incore};
}

// Exchange rows of shell (o, n) for the row length m: gathered, and added back into fock and fock2.
void jk_worker::gather_rows(double* dk, double* fk, i64 o, i64 n, i64 m) {
    const shloop_args& a = a_;
    for (i64 d = 0; d < a.ndens; ++d) {
        if (a.ncomp == 1)
            setdk0(set_matrix(a.dens, a.ntri, d, 0), set_matrix(dk, lk_, d, 0), set_matrix(fk, lk_, d, 0), o,
                   n, m, sw_.mirror, a.ipq);
        else
            setdk1(set_matrix(a.dens, a.ntri, d, 0), set_matrix(a.dens, a.ntri, d, 1),
                   set_matrix(dk, lk_, d, 0), set_matrix(dk, lk_, d, 1), set_matrix(fk, lk_, d, 0),
                   set_matrix(fk, lk_, d, 1), o, n, m, sw_.mirror, a.ipq, a.twospin, a.b);
    }
}

void jk_worker::add_rows(const double* fk, i64 o, i64 n, i64 m) {
    const shloop_args& a = a_;
    for (double* target : {kfock_, kfock2_}) {
        if (target == nullptr) continue;
        for (i64 d = 0; d < a.ndens; ++d) {
            if (a.ncomp == 1)
                adddk0(set_matrix(target, a.ntri, d, 0), set_matrix(fk, lk_, d, 0), o, n, m, a.ipq,
                       sw_.mirror, sw_.xf);
            else
                adddk1(set_matrix(target, a.ntri, d, 0), set_matrix(target, a.ntri, d, 1),
                       set_matrix(fk, lk_, d, 0), set_matrix(fk, lk_, d, 1), o, n, m, a.ipq, sw_.mirror,
                       sw_.xf);
        }
    }
}

// The Coulomb blocks and the exchange rows of shell j gathered for the pair; after its quartets, added
// back.
void jk_worker::open_pair(const bra_pair& p) {
    const shloop_args& a = a_;
    if (sw_.doj && sw_.blocks)
        for (i64 d = 0; d < a.ndens; ++d) {
            if (a.ncomp == 1)
                setdj0(set_matrix(a.dens, a.ntri, d, 0), set_matrix(dj_.data(), lj_, d, 0),
                       set_matrix(fj_.data(), lj_, d, 0), a.ipq, p.oi, p.oj, p.ni, p.nj);
            else
                setdj1(set_matrix(a.dens, a.ntri, d, 0), set_matrix(a.dens, a.ntri, d, 1),
                       set_matrix(dj_.data(), lj_, d, 0), set_matrix(dj_.data(), lj_, d, 1),
                       set_matrix(fj_.data(), lj_, d, 0), set_matrix(fj_.data(), lj_, d, 1), a.ipq, a.c2,
                       a.twospin, p.oi, p.oj, p.ni, p.nj);
        }
    if (sw_.dok && sw_.blocks) gather_rows(dkj_.data(), fkj_.data(), p.oj, p.nj, p.m);
}

void jk_worker::close_pair(const bra_pair& p) {
    const shloop_args& a = a_;
    if (sw_.dok && sw_.blocks) add_rows(fkj_.data(), p.oj, p.nj, p.m);
    if (sw_.doj && sw_.blocks)
        for (i64 d = 0; d < a.ndens; ++d) {
            if (a.ncomp == 1)
                adddj0(set_matrix(fock_, a.ntri, d, 0), set_matrix(fj_.data(), lj_, d, 0), a.ipq, p.oi, p.oj,
                       p.ni, p.nj);
            else
                adddj1(set_matrix(fock_, a.ntri, d, 0), set_matrix(fock_, a.ntri, d, 1),
                       set_matrix(fj_.data(), lj_, d, 0), set_matrix(fj_.data(), lj_, d, 1), a.ipq, a.c2,
                       a.twospin, p.oi, p.oj, p.ni, p.nj);
        }
}

// Another worker's pair: only its room in the in-core store.
void jk_worker::pass_other_pair(i64 i, i64 j, i64 ij) {
    if (!store_.open) return;
    const auto& si = eng_.shell(i);
    const auto& sj = eng_.shell(j);
    sym_.start_pair(i, j, ij);
    for (i64 k = 1; k <= i && store_.open; ++k) {
        if (!sym_.triple(k, i)) continue;
        const auto& sk = eng_.shell(k);
        const i64 count = (k == i ? sj.ioff + sj.nc : sk.ioff + sk.nc) * si.nc * sj.nc * sk.nc;
        if (store_.fits(count)) store_.pos += count;
    }
}

void jk_worker::walk_pairs(i64 me, bool dynamic) {
    pair_tasks tasks(a_, m_, dynamic, me);
    const i64 ns = a_.basis->nshell();
    const i64 ishhi = a_.ishhi < 0 ? ns : a_.ishhi;
    std::vector<i64> bra;
    if (a_.bra_tasks != nullptr) {
        bra = *a_.bra_tasks;
    } else {
        for (i64 i = ishhi; i >= a_.ishlo; --i)
            bra.push_back(i);
    }
    const bool timed = a_.bra_tasks != nullptr;
    task_seconds_.assign(timed ? bra.size() : 0, 0.0);
    for (std::size_t task = 0; task < bra.size(); ++task) {
        const i64 i = bra[task];
        // Only a task list is timed (the shell range reads no clock); a task is timed also when its shell
        // is not symmetry-unique and adds nothing.
        struct task_clock {
            double* seconds;
            std::chrono::steady_clock::time_point w0;
            ~task_clock() {
                if (seconds != nullptr)
                    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            }
        } clock{timed ? &task_seconds_[task] : nullptr,
                timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{}};
        if (i < 1 || i > ns)
            quit("shloop_new: task shell " + std::to_string(i) + " is not a shell of the basis");
        if (!sym_.shell(i)) continue;
        bra_pair p;
        p.i = i;
        p.si = &eng_.shell(i);
        p.oi = p.si->ioff;
        p.ni = p.si->nc;
        p.m = p.oi + p.ni;
        bool rows_i = false; // the exchange rows of shell i gathered for this worker
        for (i64 j = i; j >= a_.jshlo; --j) {
            const i64 ij = pairindex(i, j);
            const auto deal = tasks.of(ij, a_.qpmax + a_.qpair[ij - 1], store_.open, sym_, cnt);
            if (deal == pair_tasks::deal::skip) continue;
            if (deal == pair_tasks::deal::other) {
                pass_other_pair(i, j, ij);
                continue;
            }
            if (sw_.dok && sw_.blocks && !rows_i) {
                gather_rows(dki_.data(), fki_.data(), p.oi, p.ni, p.m);
                rows_i = true;
            }
            ++cnt.npairs;
            p.j = j;
            p.ij = ij;
            p.sj = &eng_.shell(j);
            p.oj = p.sj->ioff;
            p.nj = p.sj->nc;
            p.kind = i == j ? 2.0 : 1.0;
            p.costrow = jk::cost_row_length * (jk::pair_type(p.si->l1, p.sj->l1) - 1);
            p.pij = i64(p.si->sh->nprim()) * i64(p.sj->sh->nprim());
            sym_.start_pair(i, j, ij);
            p.cut = jk::bra_pair_cut(m_.dmax, a_.thrlog);
            open_pair(p);
            for (i64 k = 1; k <= i; ++k)
                if (sym_.triple(k, i)) triple(p, k);
            close_pair(p);
        }
        if (rows_i) add_rows(fki_.data(), p.oi, p.ni, p.m);
    }
}

void jk_worker::add_kl_blocks() {
    if (klb_.len <= 0) return;
    const i64 nmat = a_.ncomp * a_.ndens, ntri = a_.ntri, len = klb_.len;
    for_each_kl_word(*a_.basis, a_.ipq, klb_.pos, [&](i64 w, i64 packed) {
        for (i64 c = 0; c < nmat; ++c)
            fock_[c * ntri + packed] += fkl_[z(c * len + w)];
    });
}

// The triple (ij, k): its block of the in-core store contracted whole in a later build, or its kl loop,
// which in the first build of an in-core run also fills the block.
void jk_worker::triple(const bra_pair& p, i64 k) {
    const shloop_args& a = a_;
    const auto& sk = eng_.shell(k);
    const i64 ok = sk.ioff, nk = sk.nc;
    const i64 lastl = k == p.i ? p.oj + p.nj : ok + nk;
    const i64 ucols = p.ni * p.nj * nk;
    double* block = nullptr;
    if (store_.open) {
        const i64 count = lastl * ucols;
        if (!store_.fits(count)) {
            if (a.notes != nullptr)
                *a.notes << lstr(std::string(19, ' ') + "--*-- in-core full: reverting to normal --*--");
        } else {
            block = store_.base + store_.pos;
            store_.pos += count;
            if (m_.first) {
                std::fill(block, block + count, 0.0);
            } else {
                for (i64 d = 0; d < a.ndens; ++d) {
                    if (a.ncomp == 1)
                        fockc0(block, lastl, fosim_slice(sets_, d, 0), a.ipq, ok, p.ni, p.nj, nk, p.m,
                               sw_.dok, sw_.doj);
                    else
                        fockc1(block, lastl, fosim_slice(sets_, d, 0), fosim_slice(sets_, d, 1), a.ipq, ok,
                               p.ni, p.nj, nk, p.m, sw_.dok, sw_.doj, a.twospin);
                }
                return;
            }
        }
    }
    // The kl loop (l <= k); what hangs on i, j and k alone is looked up once. The screening runs first
    // over all l, and the quartets it keeps follow: the data of the next kept quartets are then asked for
    // ahead of time, and the screening's branches stay in a short loop of their own.
    quartet_shape q;
    q.ioff = p.oi;
    q.koff = ok;
    q.ni = p.ni;
    q.nj = p.nj;
    q.nk = nk;
    eng_.turns_for(p.i, p.j, k, turns_);
    if (one_matrix_)
        for (i64 l1 = 1; l1 < i64(turns_.size()); ++l1) {
            quartet_shape t;
            t.ni = p.ni;
            t.nj = p.nj;
            t.nk = nk;
            t.nl = l1 * (l1 + 1) / 2;
            t.turned = turns_[z(l1)].turned;
            t.stride = turns_[z(l1)].stride;
            kernels_[z(l1)] = fock0_for(t);
        }
    // the common build: no symmetry, no one-centre rule, nothing stored
    const bool one_centre = a.lbasx && p.si->iat == p.sj->iat && sk.iat == p.sj->iat;
    // only a build that started with its integral files writes or reads them
    const bool may_store = block == nullptr && m_.files && rec_.direct != 1;
    const bool plain = !sym_.active() && !one_centre && !may_store && block == nullptr;
    const i64 nkept = plain ? screen_plain(p, k) : screen(p, k, one_centre, may_store, block != nullptr);
    if (nkept > 0) eng_.prefetch(kept_[0].plan, true);
    if (nkept > 1) eng_.prefetch(kept_[1].plan, false);
    if (plain && one_matrix_ && dptwork_ == nullptr)
        quartets_plain(p, k, nkept, q);
    else
        quartets(p, k, lastl, nkept, block, q);
}

// The Coulomb and exchange bounds of the quartets (ij|kl) of one triple (ij, k), the same in both
// screenings.
struct kl_bounds {
    const double* dpm;
    double dpij, dpk;
    i64 irow, j;
    bool j_on, k_on;
    double coulomb(i64 kl) const { return j_on ? std::max(dpij, dpm[kl - 1]) : -40.0; }
    double exchange(i64 l) const {
        return k_on ? std::max({dpk, dpm[irow + l - 1], dpm[pairindex(j, l) - 1]}) - 1.386 : -40.0;
    }
};

kl_bounds bounds_of(const shloop_args& a, const jk_switches& sw, i64 i, i64 j, i64 k) {
    const double* dpm = a.dpmax;
    const auto dp = [&](i64 p, i64 q) { return dpm[pairindex(p, q) - 1]; };
    return kl_bounds{dpm, dp(i, j), std::max(dp(i, k), dp(j, k)), i * (i - 1) / 2, j, sw.doj, sw.dok};
}

inline void jk_worker::keep(i64 n, i64 l, i64 kl, double w, double s, double bj, double bk, bool stored,
                            i64& last_pr) {
    kept_quartet& kq = kept_[z(n)];
    kq.l = l;
    kq.kl = kl;
    kq.w = w;
    kq.s = s;
    kq.bj = bj;
    kq.bk = bk;
    kq.stored = stored;
    kq.klblock = klb_.pos.empty() ? -1 : klb_.pos[z(kl - 1)];
    eng_.plan_of(l, turns_[z(eng_.shell(l).l1)], kq.plan);
    kq.plan.bra_new = kq.plan.pr != last_pr;
    last_pr = kq.plan.pr;
}

// The screening of the common build: the tests of every l in a loop of their own, free of branches, and the
// quartets they keep after it. Returns the number kept.
i64 jk_worker::screen_plain(const bra_pair& p, i64 k) {
    const kl_bounds b = bounds_of(a_, sw_, p.i, p.j, k);
    const double thr = a_.thrlog, dmx = rec_.dmax1, qij = a_.qpair[p.ij - 1];
    const double* const qp = a_.qpair;
    const i64 krow = k * (k - 1) / 2, lmax = k == p.i ? p.j : k;
    double* const sv = ls_.data();
    double* const bjv = lbj_.data();
    double* const bkv = lbk_.data();
    unsigned char* const pass = lpass_.data();
    for (i64 l = 1; l <= lmax; ++l) {
        const i64 kl = krow + l;
        const double s = -(thr + (qij + qp[kl - 1]));
        const double bj = b.coulomb(kl), bk = b.exchange(l);
        sv[l] = s;
        bjv[l] = bj;
        bkv[l] = bk;
        pass[l] = !(s > dmx) & !(s >= std::max(bj, bk));
    }
    i64 nkept = 0, last_pr = -1;
    for (i64 l = 1; l <= lmax; ++l)
        if (pass[l]) keep(nkept++, l, krow + l, 1.0, sv[l], bjv[l], bkv[l], false, last_pr);
    return nkept;
}

// The screening with symmetry, the one-centre rule, the integral files or the in-core store: a quartet in
// the store or on the files is kept whatever the density of this build. The storage class hangs on bounds
// and costs only, so that every build meets the stored batches in the order the first one wrote them.
i64 jk_worker::screen(const bra_pair& p, i64 k, bool one_centre, bool may_store, bool in_store) {
    const std::vector<i64>& cost = jk::cost_table();
    const kl_bounds b = bounds_of(a_, sw_, p.i, p.j, k);
    const double thr = a_.thrlog, dmx = rec_.dmax1, qij = a_.qpair[p.ij - 1];
    const auto& si = *p.si;
    const auto& sj = *p.sj;
    const auto& sk = eng_.shell(k);
    const i64 krow = k * (k - 1) / 2, lmax = k == p.i ? p.j : k;
    const i64 pk = i64(sk.sh->nprim());
    i64 nkept = 0, last_pr = -1;
    for (i64 l = 1; l <= lmax; ++l) {
        const i64 kl = krow + l;
        const double ee = qij + a_.qpair[kl - 1];
        const double s = -(thr + ee);
        if (s > dmx) continue;
        double w = 1.0;
        if (sym_.active() && !sym_.quartet(k, l, p.ij, kl, w)) continue;
        const auto& sl = eng_.shell(l);
        if (one_centre && sl.iat == sk.iat) {
            const i64 ltot = (si.l1 + sj.l1 - 2) + sk.l1 + sl.l1;
            const i64 lbig = std::max({si.l1, sj.l1, sk.l1, sl.l1});
            if (ltot % 2 != 0 || 2 * lbig > ltot) continue;
        }
        const double bj = b.coulomb(kl), bk = b.exchange(l);
        const bool stored =
            may_store && jk::belongs_on_files(ee,
                                              cost[z(p.costrow + jk::pair_type(sk.l1, sl.l1) - 1)] * pk *
                                                  p.pij * i64(sl.sh->nprim()),
                                              rec_);
        if (!in_store && !stored && s >= std::max(bj, bk)) continue;
        keep(nkept++, l, kl, w, s, bj, bk, stored, last_pr);
    }
    return nkept;
}

// The batch's weight, the same in both quartet loops.
inline double batch_scale(double w, double pair_kind, bool kk, bool ijkl) {
    return w / (pair_kind * (kk ? 2.0 : 1.0) * (ijkl ? 2.0 : 1.0));
}

// The quartets of the common build: every kept quartet computed in the engine's order and contracted by the
// routine of its shape, with nothing else live in the loop.
void jk_worker::quartets_plain(const bra_pair& p, i64 k, i64 nkept, quartet_shape& q) {
    const double ij_kind = p.kind, thr = a_.thrlog, cut = p.cut;
    const i64 lijk = (p.si->l1 + p.sj->l1 - 2) + eng_.shell(k).l1, ij = p.ij;
    const std::int64_t* const ipq = a_.ipq;
    double* const gint = gint_.data();
    // what the loop reads besides the quartets' records, as locals that the engine's calls leave alone
    const kept_quartet* const kept = kept_.data();
    const fock0_kernel* const kernels = kernels_.data();
    const fock_slice* const first = &sets_.first;
    const bool k_on = sw_.dok, j_on = sw_.doj;
    quartet_engine& eng = eng_;
    i64 nbatch = 0;
    for (i64 n = 0; n < nkept; ++n) {
        const kept_quartet& kq = kept[n];
        if (n + 2 < nkept) eng.prefetch(kept[n + 2].plan, false);
        if (n + 1 < nkept) eng.prefetch(kept[n + 1].plan, true);
        const i64 l = kq.l, kl = kq.kl;
        const auto& sl = eng.shell(l);
        const quartet_engine::turn& tu = *kq.plan.t;
        const i64 ltot = lijk + sl.l1;
        const double pc = jk::primitive_cut(std::max(kq.bj, kq.bk), thr, ltot);
        const double scale = batch_scale(kq.w, ij_kind, k == l, ij == kl);
        eng.batch_as_engine(kq.plan, scale, cut, pc, gint);
        q.turned = tu.turned;
        if (q.turned) q.stride = tu.stride;
        q.loff = sl.ioff;
        q.nl = sl.nc;
        q.iclass = ltot - 1;
        q.klblock = kq.klblock;
        kernels[sl.l1](gint, first, false, ipq, q, k_on && kq.s < kq.bk, j_on && kq.s < kq.bj);
        ++nbatch;
    }
    cnt.nbatch += nbatch;
}

// The quartets of every other build: each batch computed, taken into the in-core store, written to or read
// from the integral files (or passed over there when this build does not need it), and contracted.
void jk_worker::quartets(const bra_pair& p, i64 k, i64 lastl, i64 nkept, double* block, quartet_shape& q) {
    const basis_view& bas = *a_.basis;
    const double thr = a_.thrlog, dm = rec_.dmax1;
    const i64 lijk = (p.si->l1 + p.sj->l1 - 2) + eng_.shell(k).l1, ucols = p.ni * p.nj * eng_.shell(k).nc;
    double* const gint = gint_.data();
    for (i64 n = 0; n < nkept; ++n) {
        const kept_quartet& kq = kept_[z(n)];
        if (n + 2 < nkept) eng_.prefetch(kept_[z(n + 2)].plan, false);
        if (n + 1 < nkept) eng_.prefetch(kept_[z(n + 1)].plan, true);
        const i64 l = kq.l, kl = kq.kl;
        const auto& sl = eng_.shell(l);
        const quartet_engine::turn& tu = *kq.plan.t;
        const i64 ltot = lijk + sl.l1, nl = sl.nc, nint = ucols * nl;
        double bb = std::max(kq.bj, kq.bk);
        bool compute = true, write = false;
        if (block != nullptr) {
            // a quartet kept in core serves every later build, whatever the density of this one
            bb = dm;
        } else if (!kq.stored) {
            // kept by the screening
        } else if (rec_.direct == 1) {
            // the files gave out at an earlier quartet of this kl loop: from here on the batch is a direct
            // one, and the files are neither written nor read again
            if (kq.s >= bb) continue;
        } else if (m_.first) {
            bb = dm;
            write = true;
        } else if (kq.s >= bb) {
            getdmy(nint, rec_.direct, *a_.intfil, *a_.intbuf);
            ++cnt.nbextra;
            continue;
        } else {
            get(gint, nint, rec_.direct, *a_.intfil, *a_.intbuf);
            compute = rec_.direct == 1;
            if (!compute) ++cnt.nbread;
        }
        // the contraction of the gathered blocks reads the batch in the engine's order; the store, the files
        // and the full-matrix kernels take G(l, k, j, i)
        q.turned = false;
        if (compute) {
            const double pc = jk::primitive_cut(bb, thr, ltot);
            const double scale = batch_scale(kq.w, p.kind, k == l, p.ij == kl);
            if (dptwork_ != nullptr) {
                // the pgp batch has the permutational symmetry of an ordinary one; 2 pi^(5/2) is the
                // engine's to apply
                shellsdpt(gint, nint, p.i, p.j, k, l, std::max(p.cut, pc), bas, scale * dpt_two_pi_52,
                          *dptwork_);
            } else if (sw_.blocks && block == nullptr && !write) {
                eng_.batch_as_engine(kq.plan, scale, p.cut, pc, gint);
                q.turned = tu.turned;
                if (q.turned) q.stride = tu.stride;
            } else {
                eng_.batch(p.i, p.j, k, l, scale, p.cut, pc, gint);
            }
        }
        if (block != nullptr) {
            putcor(gint, block, sl.ioff, nl, ucols, lastl);
            cnt.nincore += nl * ucols;
        } else if (write) {
            put(gint, nint, rec_.direct, *a_.intfil, *a_.intbuf);
        }
        q.loff = sl.ioff;
        q.nl = nl;
        q.iclass = ltot - 1;
        q.klblock = kq.klblock;
        contract(gint, p, q, sl.l1, q.turned == tu.turned, sw_.dok && kq.s < kq.bk, sw_.doj && kq.s < kq.bj);
        ++cnt.nbatch;
    }
}

// The contraction of one batch: one matrix of one set by the routine of its shape (when the batch is in
// the order that routine was picked for), one or two matrices per set through fosim, three or more on
// the full matrices.
void jk_worker::contract(const double* g, const bra_pair& p, const quartet_shape& q, i64 l1, bool engine_turn,
                         bool lexch, bool lcoul) {
    const shloop_args& a = a_;
    if (one_matrix_ && engine_turn) {
        kernels_[z(l1)](g, &sets_.first, false, a.ipq, q, lexch, lcoul);
    } else if (sw_.blocks) {
        fosim(g, sets_, a.ipq, q, lexch, lcoul);
    } else {
        for (i64 d = 0; d < a.ndens; ++d) {
            const double* dd = a.dens + d * a.ncomp * a.ntri;
            double* ff = fock_ + d * a.ncomp * a.ntri;
            if (a.ncomp == 3 && a.ipar1)
                fock2(g, dd, dd + a.ntri, dd + 2 * a.ntri, ff, ff + a.ntri, ff + 2 * a.ntri, a.c2, a.b, a.ipq,
                      p.oj, q);
            else
                focker(g, dd, ff, a.acoup, a.bcoup, a.ncomp, a.ntri, a.ipq, p.oj, q, sw_.xf);
        }
    }
}

// The build's protocol and the close of its integral files.
void finish_build(shloop_args& a, const loop_plan& plan, const build_mode& m, const fock_counters& cnt,
                  const std::vector<i64>& per_worker) {
    thrrec& rec = *a.rec;
    const double t = cpu_seconds();
    std::ostream* const out = plan.silent_end ? nullptr : a.out;
    if (out != nullptr) {
        jk::build_tally tally;
        tally.threads = plan.threaded ? m.nwork : std::max<i64>(a.nthreads, 1);
        tally.batches_per_worker = per_worker;
        tally.npairs = cnt.npairs;
        tally.nbatch = cnt.nbatch;
        tally.nbread = cnt.nbread;
        tally.nbextra = cnt.nbextra;
        tally.npextra = cnt.npextra;
        tally.cpu_seconds = t - a.tcpu0;
        if (m.first) tally.wall_clock_since(m.wall0);
        jk::print_build_end(*out, tally);
        if (a.lcorbuf > 0 && m.first)
            *out << fstr("(a,i13)", " number of integrals kept in core memory :", cnt.nincore);
    }
    a.tcpu0 = t;
    // the dynamic loop closes a write pass only when the files are in use
    const bool files = a.intbuf != nullptr && a.intfil != nullptr && (!plan.dynamic || a.intbuf->maxbuf > 0);
    if (m.first && files) {
        putend(out, *a.intfil, *a.intbuf);
        if (a.intfil->nwritten > 0)
            write_intfile_key(*a.intfil,
                              {integral_file_key(a), rec.dmax1, a.intfil->nwritten, a.intfil->lastfile});
    }
    // A read pass over the files of an earlier run adds nothing to them; the next pass starts by closing
    // the file this one ended in.
    if (m.reusing && files) a.intfil->lastfile = a.intbuf->file;
    if (m.first) rec.state = 0;
}

// One build: its start and modes, the workers over the task list, their matrices and counters summed in
// worker order, the protocol.
void run_loop(shloop_args& a, fock_counters& cnt, const loop_plan& plan) {
    const jk_switches sw = switches_of(a);
    cnt = fock_counters{};
    const build_mode m = start_build(a, plan, sw);
    if (plan.dynamic) nexttask = 0;
    const kl_blocks klb = kl_blocks_of(a, sw);

    std::vector<std::unique_ptr<jk_worker>> workers(z(m.nwork));
    run_shares(m.nwork, [&](i64 me) {
        workers[z(me)] = std::make_unique<jk_worker>(a, sw, m, klb);
        workers[z(me)]->walk_pairs(me, plan.dynamic);
        workers[z(me)]->add_kl_blocks();
    });

    const i64 nmat = a.ncomp * a.ndens, ntri = a.ntri;
    std::vector<i64> per_worker(z(m.nwork), 0);
    for (i64 t = 0; t < m.nwork; ++t) {
        const jk_worker& wk = *workers[z(t)];
        if (m.nwork > 1) {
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
    // a task took as long as its slowest share
    if (a.bra_tasks != nullptr && a.task_seconds != nullptr) {
        const std::vector<i64>& tasks = *a.bra_tasks;
        for (std::size_t n = 0; n < tasks.size(); ++n) {
            double longest = 0.0;
            for (const auto& wk : workers)
                if (n < wk->task_seconds().size()) longest = std::max(longest, wk->task_seconds()[n]);
            if (tasks[n] >= 1 && std::size_t(tasks[n]) <= a.task_seconds->size())
                (*a.task_seconds)[z(tasks[n] - 1)] = longest;
        }
    }
    workers.clear();
    finish_build(a, plan, m, cnt, per_worker);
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
    // the threaded loop keeps no in-core store, and so its protocol has no in-core line
    c.corbuf = nullptr;
    c.lcorbuf = 0;
    run_loop(c, cnt, loop_plan{c.nthreads, true, false});
    a.tcpu0 = c.tcpu0;
}

void shloop_dynamic(shloop_args& a, bool parrun, fock_counters& cnt) {
    if (parrun) pa_start_counter();
    // several threads share the pairs: the integral files stay off for the rest of the run, also for a
    // later build that brings a buffer of its own
    if (a.nthreads > 1) {
        if (a.intbuf != nullptr) a.intbuf->maxbuf = 0;
        a.rec->direct = 1;
    }
    run_loop(a, cnt, loop_plan{1, false, true});
}

} // namespace qx
