#pragma once
// Angular-momentum transfers (horizontal recursions) of the two-electron engines: from the functions of
// shells la ... la+lb on one centre to the products of shells la and lb on two.
#include <cstdint>
#include <vector>

namespace qx::eri {

// Scratch of the transfers; one set per thread.
struct transfer_work {
    std::vector<double> ketout, s1, s2;
};

// The transfers of one contracted quartet: acc holds, for every ket function f of shells lc ... lc+ld
// (rows) the bra functions e of shells la ... la+lb (nEr words each); gint gets the block
// (a b|c d), a slowest, d fastest. acc is only read.
void transfer_block(std::vector<double>& acc, std::int64_t nEr, int la, int lb, int lc, int ld,
                    std::int64_t nK, const double ab[3], const double cd[3], double* gint, transfer_work& w);

// Angular-momentum transfer on a block of vectors: in holds, for every function e of
// shells la ... la+lb (running index from nfcum(la)+1), one vector of vlen words;
// out gets (a b| for a of shell la, b of shell lb (a-major, b fastest), each vlen words. in and out must
// not overlap (words of out may be written twice, with the same value).
void hrr_vectors(const double* in, std::int64_t vlen, int la, int lb, const double ab[3], double* out,
                 std::vector<double>& s1, std::vector<double>& s2);

// in[r * ldin + c] (nrow rows of ncol words, ldin >= ncol apart) to out[c * nrow + r]; in and out must not
// overlap.
void transpose_rows(const double* in, std::int64_t nrow, std::int64_t ncol, std::int64_t ldin, double* out);

// Bra transfer in place on gint(kfirst:klast, bfirst:...), ket index contiguous.
void transl(double* gint, double* yy, std::int64_t nyycol, std::int64_t kfirst, std::int64_t klast,
            std::int64_t bfirst, std::int64_t blast, std::int64_t ylast, double abx, double aby, double abz,
            std::int64_t la, std::int64_t lb);
// Ket transfer within each bra column bfirst ... blast; (lc, ld) = (0, 1) and (1, 2) go to gout.
void transr(double* gint, double* gout, double* yy, std::int64_t nyycol, std::int64_t kfirst,
            std::int64_t klast, std::int64_t bfirst, std::int64_t blast, std::int64_t ylast,
            std::int64_t idum, double cdx, double cdy, double cdz, std::int64_t lc, std::int64_t ld);

} // namespace qx::eri
