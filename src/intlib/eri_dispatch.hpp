#pragma once
// Shell set-up and the routing of one shell quartet to a dedicated kernel or to the
// general engine, by the type code la1*1000 + lb1*100 + lc1*10 + ld1.
#include <cstdint>
#include <vector>

#include "intlib/eri_general.hpp"
#include "utilmod/shells.hpp"

namespace qx::eri {

// One shell as the quartet loops hold it: the view's shell with its atom and its place among the
// Cartesian functions of the basis (nothing is copied; the view must outlive it).
struct shell_unpacked {
    const shell* sh = nullptr;
    std::int64_t ioff = 0;         // Cartesian functions of the basis before the shell
    std::int64_t nc = 0;           // its Cartesian functions
    std::int64_t iat = 0;          // its atom (from 1)
    std::int64_t l1 = 0;           // l + 1
    std::int64_t s = 0;            // its number (from 1)
    std::int64_t nfs = 0, nfe = 0; // first and last running index of its components (eri_tables)
};

// Primitive pairs of a bra shell pair: a's primitives outer, b's inner; a pair whose
// exponent argument exceeds bound is dropped.
void ijprim(double bound, bool lsame, const shell& a, const shell& b, bra_pairs& out);

// Shell s (from 1) of the basis.
void ishlls(std::int64_t s, shell_unpacked& out, const basis_view& bas);
// Unpacks shell b and builds the bra pair (a, b); lsamab tells whether b sits on a's atom.
void ijshel(std::int64_t sb, double bound, const shell_unpacked& a, shell_unpacked& b, bool& lsamab,
            bra_pairs& pairs, const basis_view& bas);

// Work of SHELLS: d's coefficients with the quartet's factor, and the general engine's storage.
struct shells_work {
    std::vector<double> coefd;
    ket_pair ket; // the ket pair of the quartet
    asra_work asra;
    // The primitive-pair values of the ket pairs met so far (shells_args::keep_ket_pairs), for one basis:
    // where pair (c, d) starts in prim (-1: not yet made; four bytes, so that the table of a large basis
    // stays in cache).
    const basis_view* kept_for = nullptr;
    std::int64_t kept_ns = 0; // shells of that basis
    std::vector<std::int32_t> kept_at;
    std::vector<double> prim;
    explicit shells_work(std::int64_t myy = 0) : asra(myy) {}
};

// The switch that lets quartets with d shells use the dedicated kernels. No input sets it; it is on
// because the d-shell kernels keep every recursion term (their Cartesian values are those of the general
// engine to round-off) and beat the general engine on every quartet type they own.
inline constexpr bool ldkern_default = true;

// Type code of a quartet after the ldkern rules (codes of 10000 and above go to ASRA), and its route;
// inline, as every quartet passes through them.
inline std::int64_t quartet_type_code(std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1,
                                      bool ldkern) {
    std::int64_t itype = la1 * 1000 + lb1 * 100 + lc1 * 10 + ld1;
    const bool high = la1 > 9 || lc1 > 9;
    if (ldkern) {
        if (high) itype += 10000;
    } else if (!(la1 <= 2 && lb1 <= 2 && lc1 <= 2 && ld1 <= 2)) {
        itype += 10000;
        if (high) itype += 10000;
    }
    return itype;
}

enum class quartet_route { s0000, s1000, s1010, sn2000, s1011, s1110, s1111, s2110, s2200, asra };
inline quartet_route route_of(std::int64_t itype) {
    switch (itype) {
    case 1111:
        return quartet_route::s0000;
    case 2111:
        return quartet_route::s1000;
    case 2121:
        return quartet_route::s1010;
    case 2211:
    case 3111:
        return quartet_route::sn2000;
    case 2122:
    case 3211:
        return quartet_route::s1011;
    case 2221:
    case 3121:
        return quartet_route::s1110;
    case 2222:
        return quartet_route::s1111;
    case 3122:
    case 3221:
        return quartet_route::s2110;
    case 3131:
    case 3311:
        return quartet_route::s2200;
    default:
        return quartet_route::asra;
    }
}

// One quartet (ab|cd) of the basis: the bra pair as ijshel made it, shell c unpacked, shell d by its
// number. The block gint(ncd, ncc, ncb, nca) receives the integrals times weight; ngint is its length.
struct shells_args {
    double* gint = nullptr;
    std::int64_t ngint = 0;
    const shell_unpacked* a = nullptr; // the bra pair's shells (types and sizes)
    const shell_unpacked* b = nullptr;
    const bra_pairs* bra = nullptr;
    const shell_unpacked* c = nullptr;
    std::int64_t d = 0;   // shell d (from 1)
    double weight = 1.0;  // factor on the block, for instance a symmetry weight
    double threxp = 1e30; // primitive quartets with a larger exponent argument are dropped
    bool ldkern = ldkern_default;
    const basis_view* basis = nullptr;
    shells_work* work = nullptr;
    // The work keeps the primitive-pair values of every ket pair it meets (for the dedicated kernels),
    // for the basis of the call; a caller sets it only when the basis stays as it is while the work lives.
    bool keep_ket_pairs = false;
};
void shells(const shells_args& q);

// What the four shell types of a quartet, in the engine's order, decide for shells: the route and the
// block's shape. A caller that meets many quartets of one class makes it once (class_of) and hands each
// quartet to shells_in_class with what changes from one quartet to the next.
struct quartet_class {
    quartet_route route = quartet_route::asra;
    std::int64_t la1 = 1, lb1 = 1, lc1 = 1, ld1 = 1; // l + 1 of a, b, c, d
    std::int64_t nca = 1, ncb = 1, ncc = 1, ncd = 1; // their Cartesian functions
    std::int64_t ngint = 1;                          // nca ncb ncc ncd
};
quartet_class class_of(std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1,
                       bool ldkern = ldkern_default);
// The work keeps ket pairs for the shells of bas from now on (the table is made afresh for another
// basis, or one of another shell count at the same place).
void keep_ket_pairs_for(const basis_view& bas, shells_work& w);
// One quartet of class cls, as shells does it: the bra pair as ijshel made it, shells c and d unpacked.
// ket is the place (c - 1) ns + d - 1 of the pair among the kept ket pairs of the basis the work keeps
// them for (keep_ket_pairs_for), or -1: none kept. The weight and the primitive quartets' cut come as
// arguments of their own: kept beside the pointers in the record, the compiler packs the two into one
// vector load of values it has just stored apart, a load that waits for both stores.
struct class_quartet {
    double* gint = nullptr;
    const bra_pairs* bra = nullptr;
    const shell_unpacked* c = nullptr;
    const shell_unpacked* d = nullptr;
    std::int64_t ket = -1;
};
void shells_in_class(const quartet_class& cls, const class_quartet& q, double weight, double threxp,
                     shells_work& w);

// The twin of SHELLS for the nuclear-electronic loop: the same quartet, the same result.
inline void neoshells(const shells_args& q) {
    shells(q);
}

// Weights of the integral tasks by the types of their bra and ket shell pairs: cost(n, n),
// column-major, pair type x(x-1)/2 + y for l+1 values x >= y.
void icost_init(std::int64_t* cost, std::int64_t n);

} // namespace qx::eri
