#pragma once
// Shell set-up and the routing of one shell quartet to a dedicated kernel or to the
// general engine, by the type code la1*1000 + lb1*100 + lc1*10 + ld1.
#include <cstdint>
#include <vector>

#include "intlib/eri_general.hpp"
#include "utilmod/basis_set.hpp"

namespace qx::eri {

// Per-shell arrays of the basis-set record (values 1-based as in the record; the
// arrays themselves indexed from 0 by shell - 1).
struct basis_shells {
    const std::int64_t* iatsh = nullptr;
    const std::int64_t* lqsh = nullptr;
    const std::int64_t* ipbas = nullptr;
    const std::int64_t* ishfst = nullptr;
    const std::int64_t* nfsta = nullptr;
    const std::int64_t* nfend = nullptr;
    const std::int64_t* nprimsh = nullptr;
    const std::int64_t* ncartsh = nullptr;
    const double* expbas = nullptr;
    const double* cofbas = nullptr;
    const double* xyzat = nullptr; // (3, natoms)
};

// The view of a basis-set record (which must outlive it) with the atomic coordinates xyz (3 per atom).
basis_shells basis_shells_of(const basis& b, const double* xyz);

// One unpacked shell.
struct shell_unpacked {
    std::int64_t ioff = 0, nc = 0, iat = 0, npr = 0, l1 = 0, nfs = 0, nfe = 0;
    double xyz[3] = {0, 0, 0};
    std::vector<double> exps, coefs;
};

// Primitive pairs of a bra shell pair: a's primitives outer, b's inner; a pair whose
// exponent argument exceeds bound is dropped.
void ijprim(double bound, bool lsame, const shell_unpacked& a, const shell_unpacked& b, bra_pairs& out);

void ishlls(std::int64_t s, shell_unpacked& out, const basis_shells& bas);
// Unpacks shell b and builds the bra pair (a, b); lsamab tells whether b sits on a's atom.
void ijshel(std::int64_t sb, double bound, const shell_unpacked& a, shell_unpacked& b, bool& lsamab,
            bra_pairs& pairs, const basis_shells& bas);

// Work of SHELLS: d's primitives and the general engine's storage.
struct shells_work {
    std::vector<double> expd, coefd;
    asra_work asra;
    explicit shells_work(std::int64_t myy = 0) : asra(myy) {}
};

// The switch that lets quartets with d shells use the dedicated kernels. No input sets it, so it
// stays off: the general engine then serves every quartet with a d or higher shell.
inline constexpr bool ldkern_default = false;

// Type code of a quartet after the ldkern rules (codes of 10000 and above go to ASRA).
std::int64_t quartet_type_code(std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1,
                               bool ldkern);
enum class quartet_route { s0000, s1000, s1010, sn2000, s1011, s1110, s1111, s2110, s2200, asra };
quartet_route route_of(std::int64_t itype);

// One quartet (ab|cd): shell c unpacked by the caller, shell d given by index; d's
// coefficients are multiplied by qscale.
void shells(double* gint, std::int64_t ngint, std::int64_t ishd, double qscale, double threxp, bool ldkern,
            std::int64_t nca, std::int64_t ncb, std::int64_t ncc, std::int64_t ncd, std::int64_t la1,
            std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, std::int64_t icd, bool lsamcd,
            const shell_unpacked& c, const bra_pairs& bra, const basis_shells& bas, shells_work& w);

// The twin of SHELLS for the nuclear-electronic loop: the same quartet, the same result.
inline void neoshells(double* gint, std::int64_t ngint, std::int64_t ishd, double qscale, double threxp,
                      bool ldkern, std::int64_t nca, std::int64_t ncb, std::int64_t ncc, std::int64_t ncd,
                      std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1,
                      std::int64_t icd, bool lsamcd, const shell_unpacked& c, const bra_pairs& bra,
                      const basis_shells& bas, shells_work& w) {
    shells(gint, ngint, ishd, qscale, threxp, ldkern, nca, ncb, ncc, ncd, la1, lb1, lc1, ld1, icd, lsamcd, c,
           bra, bas, w);
}

// Weights of the integral tasks by the types of their bra and ket shell pairs: cost(n, n),
// column-major, pair type x(x-1)/2 + y for l+1 values x >= y.
void icost_init(std::int64_t* cost, std::int64_t n);

} // namespace qx::eri
