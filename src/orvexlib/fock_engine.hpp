#pragma once
// The quartet engine of the J/K builds: the Cartesian two-electron integrals of one canonical shell quartet
// (ij|kl) on the shells of a basis, with the bra pairs it has made kept for the quartets that follow. It
// knows nothing of densities, screening or Fock matrices; the shell-quartet loops of the electrons' J/K build
// and of the electron-nucleus coupling ask it for batches.
#include "intlib/eri_dispatch.hpp"
#include "orvexlib/quartet_order.hpp"
#include "utilmod/shells.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace qx::jk {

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

} // namespace qx::jk
