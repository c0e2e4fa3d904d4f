#pragma once
// Contraction of the integral batch of one shell quartet (ij|kl) into Coulomb and exchange contributions.
// The batch holds G(l, k, j, i), l fastest, already carrying the weights of coinciding shells and pairs and
// of symmetry; each value stands for all eight index permutations. The kl Coulomb term goes straight into
// the packed Fock-type matrix; the ij Coulomb terms and the exchange terms go into the gathered blocks and
// rows of the pair (see fock_gather.hpp), whose factors (4 on the Coulomb blocks, the exchange factor at
// the add) are applied there.
#include <array>
#include <cstdint>

namespace qx {

// Shells of one quartet: functions before shells i, k and l, and the four function counts.
struct quartet_shape {
    std::int64_t ioff = 0, koff = 0, loff = 0;
    std::int64_t ni = 1, nj = 1, nk = 1, nl = 1;
    std::int64_t iclass = 1; // sum of the four angular momenta plus 1 (1: four s shells)
    // Where the kl pair's nk x nl block (l fastest) starts in the pair-blocked copies dkl and fkl of the
    // slices; -1: the kl Coulomb term reads and adds the packed matrices dmat and fmat.
    std::int64_t klblock = -1;
    // The batch as the two-electron engine leaves it for a quartet it turned round (see engine_strides in
    // quartet_order.hpp): the functions of i, j, k and l step by stride[0 ... 3] words. false: G(l, k, j, i).
    // fock0, fock1, fock04, fock14 and fosim read either; the other kernels read G(l, k, j, i) only.
    bool turned = false;
    std::array<std::int64_t, 4> stride{};
};

// One matrix of a density set with the blocks of the current pair: the packed density and Fock-type
// matrices, the Coulomb density and Fock blocks (nj x ni) and the exchange rows of shells i and j, with the
// leading dimension ioff + ni.
struct fock_slice {
    const double* dmat = nullptr;
    double* fmat = nullptr;
    const double* dj = nullptr;
    double* fj = nullptr;
    const double* dki = nullptr;
    const double* dkj = nullptr;
    double* fki = nullptr;
    double* fkj = nullptr;
    // The density and the kl Coulomb sums by shell pair (see quartet_shape::klblock): one pass over the
    // pairs of the molecule touches them in storage order, where the packed rows would be met scattered.
    const double* dkl = nullptr;
    double* fkl = nullptr;
};

void fock0(const double* gint, const fock_slice& s, const std::int64_t* ipq, const quartet_shape& q,
           bool lexch, bool lcoul);
// The routine fock0 takes for quartets of the shape of q (its four counts and, when turned, its strides),
// for a caller that meets many quartets of one shape and picks it once: k(gint, &s, false, ipq, q, lexch,
// lcoul) is fock0(gint, s, ipq, q, lexch, lcoul).
using fock0_kernel = void (*)(const double*, const fock_slice*, bool, const std::int64_t*,
                              const quartet_shape&, bool, bool);
fock0_kernel fock0_for(const quartet_shape& q);
// Two matrices of one set; with twospin the Coulomb terms of both Fock matrices come from the first
// matrix's density and its Coulomb block, and the second Coulomb Fock block is not touched.
void fock1(const double* gint, const fock_slice& a, const fock_slice& b, const std::int64_t* ipq,
           const quartet_shape& q, bool lexch, bool lcoul, bool twospin);

// Four sets at once, one matrix each (fock04) or two (fock14, a and b as in fock1): the terms of fock0 or
// fock1 for every set, with each batch value and address read once for all of them.
void fock04(const double* gint, const fock_slice* s, const std::int64_t* ipq, const quartet_shape& q,
            bool lexch, bool lcoul);
void fock14(const double* gint, const fock_slice* a, const fock_slice* b, const std::int64_t* ipq,
            const quartet_shape& q, bool lexch, bool lcoul, bool twospin);

// Several density sets of ncomp (1 or 2) matrices at once, in groups of four through fock04 or fock14 and
// the sets left over one by one: first is the first matrix of the first set;
// the matrices of set d start (d - 1) ncomp ntri words further in dens and fock, its Coulomb blocks
// (d - 1) ncomp lj and its exchange rows (d - 1) ncomp lk words further; any other ncomp changes nothing.
struct fosim_sets {
    fock_slice first;
    std::int64_t ndens = 1, ncomp = 1, ntri = 0, lj = 0, lk = 0;
    bool twospin = false;
    std::int64_t lkl = 0; // words per matrix of the pair-blocked copies (first.dkl, first.fkl)
};
void fosim(const double* gint, const fosim_sets& sets, const std::int64_t* ipq, const quartet_shape& q,
           bool lexch, bool lcoul);
// The slice of matrix c (from 0) of set d (from 0).
fock_slice fosim_slice(const fosim_sets& sets, std::int64_t d, std::int64_t c);

// Copies the batch of shell l (nl values per column, ncol columns) into rows loff + 1 ... loff + nl of every
// column of an in-core block of ld rows; the other rows stay as they are.
void putcor(const double* batch, double* block, std::int64_t loff, std::int64_t nl, std::int64_t ncol,
            std::int64_t ld);

// A block stored in core by the first build, B(r, k', j', i') for r = 1 ... v (v rows, column (k', j', i')
// with k' fastest), contracted with all its l functions at once; ld = ioff + ni is the row length of the
// exchange rows. fockc1 treats the two matrices of a set, with twospin as in fock1.
void fockc0(const double* block, std::int64_t v, const fock_slice& s, const std::int64_t* ipq,
            std::int64_t ok, std::int64_t ni, std::int64_t nj, std::int64_t nk, std::int64_t ld, bool dok,
            bool doj);
void fockc1(const double* block, std::int64_t v, const fock_slice& a, const fock_slice& b,
            const std::int64_t* ipq, std::int64_t ok, std::int64_t ni, std::int64_t nj, std::int64_t nk,
            std::int64_t ld, bool dok, bool doj, bool twospin);

// Three full matrices of one set, no gathered blocks: 4J - K of d1 on f1, wj J and wk K of d2 and d3 on
// f2 and f3. joff is the functions before shell j.
void fock2(const double* gint, const double* d1, const double* d2, const double* d3, double* f1, double* f2,
           double* f3, double wj, double wk, const std::int64_t* ipq, std::int64_t joff,
           const quartet_shape& q);

// One set of ncomp blocks of ntri words, no gathered blocks: 4J - K of the closed density (block 0) on
// the closed Fock block, and on open Fock block m the sum over the open densities n of acoup(n, m) J and
// bcoup(n, m) K (coupling matrices of ncomp - 1 rows, column-major). Every exchange term is scaled by xf,
// the exchange factor of the build, as the exchange scatter of the gathered kernels scales theirs.
void focker(const double* gint, const double* dmat, double* fmat, const double* acoup, const double* bcoup,
            std::int64_t ncomp, std::int64_t ntri, const std::int64_t* ipq, std::int64_t joff,
            const quartet_shape& q, double xf = 1.0);

} // namespace qx
