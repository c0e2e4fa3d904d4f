#pragma once
// The diagonal-type quartet (a b | c d) of one shell pair, a and c on the first shell's type, b and d on
// the second's, with the second copy of the pair placed and scaled on its own; reduced to its diagonal
// over the basis functions of both shells. Values leave out 2 pi^(5/2).
#include "intlib/bound_tables.hpp"
#include "intlib/eri_dispatch.hpp"
#include "intlib/eri_general.hpp"
#include "intlib/hermite_quartet.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Correlation factor handed through to the correlation-factor engine.
struct lcginfo {
    std::string corfacn = "xxx";
    std::int64_t nlcg = 0;
    std::vector<double> explcg, coflcg;
};

// Scratch of the quartet engines, made once by a caller for all its pairs: the general engine's work
// (its scratch yy of length myy) and the primitive-pair data of the first copy.
struct engine_work {
    std::int64_t myy = 1;
    std::unique_ptr<eri::asra_work> asra;
    eri::bra_pairs pairs;
    shell sha, shb; // the first copy's shells, reused from pair to pair
    hermite_work herm;
};
// Stops with `message` when the storage cannot be had.
void allocate_engine_work(engine_work& w, std::int64_t myy, std::string_view message);
// The largest scratch length of the general engine over the diagonal quartets of types up to ntypes.
std::int64_t diagonal_myy(std::int64_t ntypes);

// One copy of the pair: exponents and coefficients of both shells, their primitive counts and centres.
struct pair_copy {
    const double *expa = nullptr, *coefa = nullptr, *expb = nullptr, *coefb = nullptr;
    std::int64_t npa = 0, npb = 0;
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    double dist2 = 0.0; // |AB|^2 (first copy: set from the centres; second copy: used as given)
};

struct gvonr_args {
    double* x = nullptr; // Cartesian block X(d, c, b, a)
    std::int64_t nx = 0;
    double thresh = 0.0;
    std::int64_t la = 1, lb = 1, lc = 1, ld = 1; // from 1
    bool lsame = false;                          // the first copy is one-centre
    std::int64_t nca = 1, ncb = 1, nsa = 1, nsb = 1;
    double* w = nullptr;   // ncb*ncb*nsa
    double* out = nullptr; // nsb x nsa
    pair_copy* first = nullptr;
    const pair_copy* second = nullptr;
    const reduction_table* tab = nullptr;
    bool ldkern = false; // spherical basis: the dedicated (ds|ds) kernel is admitted
    engine_work* work = nullptr;
    std::int64_t intyp = 0;
    const lcginfo* lcg = nullptr;
};

// Fills X, W and OUT; sets first->dist2. Stops with "error in gvonr" when the ket types differ.
void gvonr(gvonr_args& g);

// The kernel a quartet of this type code goes to (for the dispatch rule): "s0000", "s2000", "s1111",
// "s2200", "asra" or "asrar12".
std::string_view gvonr_kernel(std::int64_t la, std::int64_t lb, std::int64_t lc, std::int64_t ld, bool ldkern,
                              std::int64_t intyp);

// The (p s | p s) kernel: X(b + 3(c-1)), b the direction of the p function of the second copy.
void s2000(const gvonr_args& g, bool bra_same_centre);

} // namespace qx
