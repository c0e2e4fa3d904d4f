#pragma once
// Two-electron integrals of relativistic direct perturbation theory: the pgp batch
//     w [ (grad i . grad j | k l) + (i j | grad k . grad l) ]
// of a contracted Cartesian shell quartet, the quartet engine hasra behind it (the four
// exponent-weighted blocks over the raised and lowered shells of the bra pair), and the vertical
// recursion steps frstlg, thrdlih and thrdlh that the engine runs per primitive quartet.
//
// Conventions: angular momenta are passed as labels l + 1; the Cartesian components of all degrees are
// numbered cumulatively from 1 (s, then the three p, ...), each degree in the order of MONOM, as the
// index tables of indgen number them. Blocks are stored with the component of d fastest, then c, then
// b', and a' slowest.
#include <array>
#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

// C(l) = (l+1)(l+2)(l+3)/6 components of all degrees up to l (0 for l < 0).
constexpr std::int64_t ncum_dpt(std::int64_t l) {
    return l < 0 ? 0 : (l + 1) * (l + 2) * (l + 3) / 6;
}

// 2 pi^(5/2), the factor the quartet engine leaves to its caller.
inline constexpr double dpt_two_pi_52 = 34.986836655249725;

// Components of all degrees up to 25: the length of one order block of the auxiliary table.
inline constexpr std::int64_t dpt_aux_block = 3276;

// The recursion work of one primitive quartet: the auxiliary table [e0|00]^(m) (blocks of dpt_aux_block
// per order) and the ket levels 1 to 4 (per order, per component of the level, one value per e). Levels
// from 5 on live in the engine's scratch. Sized by the caller for the largest quartet of its basis.
struct dpt_tables {
    std::vector<double> aux, ket[4], boys;
    std::int64_t le_max = 0, lf_max = 0;
    std::int64_t ld = dpt_aux_block; // values per order block of the current quartet (frstlg sets it)
    // Tables for quartets whose bra side reaches degree le and ket side lf.
    void size_for(std::int64_t le, std::int64_t lf);
};

// First order index of each ket order (set by hasra): at order m the ket recursion carries the e
// components from index range[m] (from 1) on.
using dpt_range = std::array<std::int64_t, 32>;

// Bra-side vertical recursion from the Boys values K s^(-1/2) F_m(T), m = 0 .. mmax: fills the auxiliary
// table for every e with |e| <= le at the orders 0 .. mmax - |e|. r2z = 1/(2 zeta), mrz = -eta/s.
void frstlg(const double pa[3], const double wp[3], double r2z, double mrz, std::int64_t le, std::int64_t lf,
            std::int64_t mmax, double t, double k, double rs, dpt_tables& tab);

// Ket-side vertical recursion with the electron-coupling term: the levels f = 1 .. lf at the orders
// 0 .. lf - f, each over the e of the range table up to degree le. r2e = 1/(2 eta), mre = -zeta/s,
// r2s = 1/(2 s). Levels from 5 on go to the scratch (ket_scratch_words(le, lf) values).
void thrdlih(const double qc[3], const double wq[3], double r2e, double mre, double r2s, const dpt_range& range,
             double* scratch, std::int64_t le, std::int64_t lf, dpt_tables& tab);

// Adds w [e0|f0]^(0) into acc(f, e) for every e of degrees elow .. elow + nlev and every f of degrees
// lc .. lc + ld: f is the fast index (leading dimension ldacc), both counted from the first component of
// their lowest degree. lc and ld are degrees here.
void thrdlh(double w, double* acc, std::int64_t ldacc, std::int64_t elow, std::int64_t nlev, std::int64_t lc,
            std::int64_t ld, std::int64_t le, std::int64_t lf, const dpt_tables& tab, const double* scratch);

// Scratch values the ket levels from 5 on take: (C(lf) - 10) C(le) (lf - 1) when lf >= 5, else 0.
std::int64_t ket_scratch_words(std::int64_t le, std::int64_t lf);

// Primitive-pair list of a shell pair (a b), a's primitives outer: only pairs with mu |A - B|^2 <= thr.
struct dpt_pairs {
    std::int64_t n = 0;
    std::vector<double> zeta, mu, px, py, pz, kab, rzeta, mbab, ratio; // mbab: 3 per pair, -beta (A - B)
    double mumin = 10000.0;
};
void dpt_pair_list(const shell& a, const shell& b, double thr, dpt_pairs& out);

// One shell of the ket pair as hasra reads it.
struct dpt_ket_shell {
    const double* expo = nullptr;
    const double* coef = nullptr;
    std::int64_t nprim = 0;
    std::array<double, 3> centre{};
};

// Per-call work of hasra that does not depend on the quartet's size beyond the basis: PA and alpha per
// pair, the transfer buffers.
struct hasra_work {
    std::vector<double> pa, alpha, s1, s2;
};

// The four blocks of a contracted quartet (a b | c d): 1 (a+1, b+1 | c d) weighted 4 alpha beta, always;
// 2 (a+1, b-1 | c d) weighted 2 alpha when lb >= 1; 3 (a-1, b+1 | c d) weighted 2 beta when la >= 1;
// 4 (a-1, b-1 | c d) weighted 1 when both. A block that is not present is not touched. Each block array
// must hold max(#e, n(a') n(b')) max(#f, n(c) n(d)) values (#e, #f the components of the degree ranges
// la' .. la'+lb' and lc .. lc+ld). Values are without the factor 2 pi^(5/2). Stops with
// "insufficient scratch memory in <hasra>" when lscr is below hasra_need.
struct hasra_quartet {
    std::int64_t la1 = 1, lb1 = 1, lc1 = 1, ld1 = 1;
    std::array<double, 3> ab{}, cd{}; // A - B, C - D
    double cd2 = 0.0;                 // |C - D|^2
    dpt_ket_shell c, d;
    const dpt_pairs* pairs = nullptr;
};
void hasra(double* const blocks[4], double thr, const hasra_quartet& q, dpt_tables& tab, hasra_work& work,
           double* scratch, std::int64_t lscr);

// The engine behind hasra, for any set of blocks with shifted degrees: block k is the quartet
// (a+da, b+db | c+dc, d+dd) weighted per primitive quartet by its exponent weight (alpha, beta, gamma,
// delta the exponents of a, b, c, d), in the layout of hasra's blocks. At most eight blocks; scratch must
// hold shifted_need values.
enum class dpt_weight { one, four_ab, two_a, two_b, four_ac, two_c, four_bd, two_d };
struct shifted_block {
    int da = 0, db = 0, dc = 0, dd = 0;
    dpt_weight weight = dpt_weight::one;
    double* out = nullptr;
};
std::int64_t shifted_need(const hasra_quartet& q, const shifted_block* blocks, int nblocks);
void shifted_quartet(const shifted_block* blocks, int nblocks, double thr, const hasra_quartet& q,
                     dpt_tables& tab, hasra_work& work, double* scratch);

// The scratch hasra asks for (labels l + 1).
std::int64_t hasra_need(std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1);

// The scratch length of the quartet engine for the labels a, b, c, d (the rule of the batch loop).
void hasrastat(std::int64_t& length, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d);

// Adds Sum_x [a_x b_x B4(a-1x, b-1x) - a_x B3(a-1x, b+1x) - b_x B2(a+1x, b-1x) + B1(a+1x, b+1x)] into
// out(a, b, c, d), a fastest. la1, lb1 are labels; nc, nd the Cartesian counts of c and d. A block of a
// lowered s shell is not read (pass null).
void formpgp(const double* b4, const double* b3, const double* b2, const double* b1, std::int64_t la1,
             std::int64_t lb1, std::int64_t nc, std::int64_t nd, double* out);

// The work of shellsdpt for one basis: tables, scratch, blocks, both pair lists. The index tables of
// indgen are brought up to the degrees the basis needs.
struct shellsdpt_work {
    dpt_tables tab;
    hasra_work hw;
    std::vector<double> blocks[4], scratch, inter;
    dpt_pairs ij, kl;
    std::int64_t ls = 0, lb = 0;
    explicit shellsdpt_work(const basis_view& basis);
};

// The sizes of the batch loop for a basis whose highest label is r: lb bounds a block, ls the scratch.
void shellsdpt_sizes(std::int64_t r, std::int64_t& lb, std::int64_t& ls);

// The pgp batch of the quartet (i j | k l) of shells of the basis (from 1), element (i, j, k, l) at
// il + nl (ik + nk (ij + nj ii)), times w (w carries 2 pi^(5/2)). thr: logarithmic primitive threshold.
void shellsdpt(double* batch, std::int64_t n, std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l,
               double thr, const basis_view& basis, double w, shellsdpt_work& work);

} // namespace qx
