#pragma once
// General quartet engine of contracted two-electron repulsion integrals over
// Cartesian Gaussian shells (any quartet up to i functions on every shell).
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "intlib/eri_transfers.hpp"

namespace qx::eri {

// Bra primitive-pair data of one shell pair (a, b): one entry per kept primitive pair. The arrays lie
// one after the other in a single block of the pair (the quartet loops meet a new pair at nearly every
// quartet, and one block is fewer cache lines and one allocation instead of ten).
struct bra_pairs {
    std::int64_t nabpr = 0;
    double *zetab = nullptr, *expab = nullptr, *pabx = nullptr, *paby = nullptr, *pabz = nullptr;
    double *prefab = nullptr, *rzetab = nullptr;
    double* ratab = nullptr;               // -beta zeta / alpha
    double *aab = nullptr, *bab = nullptr; // 3 per pair: alpha(A-B) and beta(B-A)
    double expabmin = 10000.0;
    double abvec[3] = {0, 0, 0}; // A - B
    double absq = 0;
    // Room for n pairs (at least one); the values are not kept.
    void resize(std::int64_t n);
    // The whole block of the pair's arrays and its length in words.
    const double* block() const { return block_.data(); }
    std::int64_t block_words() const { return static_cast<std::int64_t>(block_.size()); }

    bra_pairs() = default;
    bra_pairs(const bra_pairs& o) { *this = o; }
    bra_pairs(bra_pairs&& o) noexcept { *this = std::move(o); }
    bra_pairs& operator=(const bra_pairs& o);
    bra_pairs& operator=(bra_pairs&& o) noexcept;
    ~bra_pairs() = default;

  private:
    static constexpr std::int64_t words_per_pair = 14;
    std::int64_t room_ = 0; // pairs the arrays are laid out for
    std::vector<double> block_;
    void point(std::int64_t n);
    void take_values(const bra_pairs& o);
};

// Work storage of the general engine. One set per thread; nothing is shared between calls.
struct asra_work {
    std::vector<double> vrr, wcoup, pavec, ket, acc, fbuf, aux;
    std::vector<double> bra_rows;   // the fixed bra recursion's rows of orders
    transfer_work transfers;        // scratch of the transfers
    std::vector<std::int64_t> offf; // offsets of the stored ket levels
    std::vector<double> yy;         // scratch whose length ASRASTAT gives (myy)
    std::int64_t myy = 0;
    explicit asra_work(std::int64_t myy_words = 0)
        : yy(static_cast<std::size_t>(myy_words)), myy(myy_words) {}
};

// Ket pair input: shells c and d with d's coefficients carrying the scale factor.
struct ket_pair {
    const double* expc = nullptr;
    const double* coefc = nullptr;
    const double* expd = nullptr;
    const double* coefd = nullptr;
    std::int64_t nprc = 0, nprd = 0;
    double cdmid[3] = {0, 0, 0}, cdhalf[3] = {0, 0, 0}, cdvec[3] = {0, 0, 0};
    double cdsq = 0;
    // The values of the primitive pairs that do not hang on the coefficients, made once for the shell
    // pair (ket_prim_words each, c outer, d inner; see ket_prim_fill), or null: made for every quartet.
    const double* prim = nullptr;
};
inline constexpr int ket_prim_words = 13;

// Primitive pair (ic, jd) of the ket: eta, 1/eta, kappa, exp(-kappa), Q, Q - C, Q - D (with the sign
// conventions of the low-l kernels) into out.
inline void ket_prim_fill(const ket_pair& k, std::int64_t ic, std::int64_t jd, double* out) {
    const double g = k.expc[ic], d = k.expd[jd];
    const double eta = g + d, reta = 1.0 / eta, kappa = (k.cdsq * g) * d * reta;
    out[0] = eta;
    out[1] = reta;
    out[2] = kappa;
    out[3] = std::exp(-kappa);
    const double t = (g - d) * reta;
    for (int i = 0; i < 3; ++i) {
        out[4 + i] = k.cdmid[i] + t * k.cdhalf[i];
        out[7 + i] = -d * reta * k.cdvec[i];
        out[10 + i] = g * reta * k.cdvec[i];
    }
}

// Operator selection of the correlation-factor variant.
struct corfac {
    std::int64_t intyp = 0;
    std::string corfacn = "xxx";
    std::int64_t nlcg = 0;
    const double* explcg = nullptr;
    const double* coflcg = nullptr;
};

// Length of the scratch yy for a quartet of shell types la1 ... ld1 (each l+1).
void asrastat(std::int64_t& myy, std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1);

// One contracted quartet (ab|cd) into gint(ncd, ncc, ncb, nca), values divided by 2 pi^(5/2)
// (the scale factor in d's coefficients restores it).
void asra(double* gint, std::int64_t ngint, double threxp, const ket_pair& ket, std::int64_t la1,
          std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, const bra_pairs& bra, std::int64_t nca,
          std::int64_t ncb, std::int64_t ncc, std::int64_t ncd, asra_work& w);

// The same over the operator that cf selects (kind 0: 1/r12).
void asrar12(double* gint, std::int64_t ngint, double threxp, const ket_pair& ket, std::int64_t la1,
             std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, const bra_pairs& bra, std::int64_t nca,
             std::int64_t ncb, std::int64_t ncc, std::int64_t ncd, asra_work& w, const corfac& cf);

// A correlation-factor name compared over its three characters, trailing blanks not counting.
bool corfac_name_is(const std::string& name, const char* want);

// Auxiliaries a_m (m = 0 ... mmax) of a correlation-factor operator times E sqrt(s), into fbuf;
// the first step of the correlation-factor engine before the bra recursion.
void firstlr12_aux(double* fbuf, double T, double rho, double E, double s, std::int64_t mmax,
                   const corfac& cf, std::vector<double>& scratch);

// First step of the general engine for one primitive quartet: Boys values E sqrt(s) F_m(T),
// m = 0 ... lab+lcd, in fbuf and the bra recursion up to lab in vrr(2300, .), columns
// mfirst ... lab+lcd+1 (order m in column m+1); with lcd = 0 the order-0 values of the
// levels la ... lab are added into consecutive words of gint. hbuf gets k/(2 zeta).
void firstl(double* vrr, double* gint, std::int64_t ngint, const double pa[3], const double wp[3], double r2z,
            double ms, double T, double E, double s, double* fbuf, double* hbuf, std::int64_t la,
            std::int64_t lab, std::int64_t lcd, std::int64_t mfirst);

} // namespace qx::eri
