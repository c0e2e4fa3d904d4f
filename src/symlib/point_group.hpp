#pragma once
// The point group of a run: the Schoenflies symbol from $symmetry (or given), its generators (standard
// orientation or $generators), the closure to all operations with the generation record and inverses,
// and the real irreducible representations with labels, characters and representation matrices.
//
// Matrices are 3x3, 9 values column-major (xx, yx, zx, xy, yy, zy, xz, yz, zz). Operation 1 is the
// identity; the closure order numbers the operations for every symmetry table of the run.
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/mpiparam.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct point_group {
    // group fields
    std::string symbol = "    "; // 4 characters, lower case, blank-padded
    char family = '?';
    char suffix = '?';
    std::int64_t naxis = 0;
    double thrsym = 1.0e-8;
    std::int64_t iprint = -1;
    std::int64_t ngen = 0;
    std::vector<double> gen; // 9 x 3
    std::int64_t ntrans = 0;
    std::vector<double> symop; // 9 x order
    std::vector<std::int64_t> ifac1, ifac2, invop;
    // irrep fields
    std::int64_t nsym = 0;
    std::vector<std::string> irlab; // 4 characters each
    std::vector<std::int64_t> irdim;
    std::int64_t nrepdim = 0, nrepsq = 0, iepair = 0;
    std::vector<std::int64_t> ircdim, irdeg;
    std::vector<double> chars;  // ntrans x nsym
    std::vector<double> repmat; // ntrans x nrepsq
    std::vector<double> reprow; // ntrans x nrepdim

    // Element e (1..9) of operation k (1..ntrans).
    double op(std::int64_t k, std::int64_t e) const {
        return symop[static_cast<std::size_t>(9 * (k - 1) + e - 1)];
    }
    double chr(std::int64_t k, std::int64_t i) const {
        return chars[static_cast<std::size_t>((i - 1) * ntrans + k - 1)];
    }
};

using type_mpiparam::mpiparam;

// Symmetry set-up entry: symbol "????" reads $symmetry, "!!!!" reads it silently, anything else is the
// symbol itself. thrsym receives the threshold read from $symmetry. Stops the run on failure.
void getsym(point_group& group, std::string_view symbol, double& thrsym, std::int64_t silent,
            std::string_view controlfile, const mpiparam& process, std::ostream& out);

void defgrp(point_group& group, std::string_view controlfile, const mpiparam& process,
            std::string_view symbol, double& thrsym, std::int64_t& iprint, std::int64_t& ierr,
            std::int64_t silent, std::ostream& out);

// Splits a 4-character symbol into family, suffix and axis order (with the cs/ch/ci normalisation).
void grpsmb(std::string_view symbol, char& family, char& suffix, std::int64_t& naxis, std::int64_t iprint,
            std::ostream& out);

// Group order; a combination without order stops the run.
void getntrans(char family, std::int64_t naxis, char suffix, std::int64_t& ntrans);

// Standard generators into gen (9 x 3); may change suffix (h to v for the family i).
void getgen(char family, std::int64_t naxis, char& suffix, double* gen, std::int64_t& ngen,
            std::int64_t& ierr, std::int64_t iprint, std::ostream& out);

// Generators from $generators of the control file.
void readgen(std::string_view controlfile, const mpiparam& process, char family, char suffix,
             std::int64_t naxis, double* gen, std::int64_t& ngen, std::ostream& out);

// Closure of ngen generators to at most maxops operations.
void group(const double* gen, std::int64_t ngen, double* symop, std::int64_t& ntrans, std::int64_t maxops,
           double thrsym, std::int64_t* invop, std::int64_t* ifac1, std::int64_t* ifac2, std::int64_t& ierr,
           std::int64_t iprint, std::ostream& out);

// The image R r of a point under one operation R, a 3 x 3 matrix stored by columns (as symop holds each).
inline void apply_symop(const double* R, const double* r, double* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = R[i] * r[0] + R[3 + i] * r[1] + R[6 + i] * r[2];
}

// The distinct images of point under ntrans operations (at most maxn), averaged over the operations that
// give each image. images and work hold 3 x maxn reals.
void gcoord(const double* point, double* images, const double* symop, std::int64_t ntrans, double thr,
            std::int64_t& nimage, std::int64_t maxn, double* work, std::int64_t& ierr, std::ostream& out);

// ---- irreducible representations ----
void defrep(point_group& group, std::int64_t iprint, std::int64_t silent, std::ostream& out);
void getnsym(char family, std::int64_t naxis, char suffix, std::int64_t& nsym, std::ostream& out);
void getrep(char family, std::int64_t naxis, char suffix, std::int64_t& nsym, std::vector<std::string>& irlab,
            std::vector<std::int64_t>& irdim, std::int64_t capacity, std::int64_t& nrepsq,
            std::int64_t& nrepdim, std::int64_t silent, std::ostream& out);
void repout(std::int64_t nsym, const std::int64_t* irdim, const std::vector<std::string>& irlab,
            std::int64_t ntrans, std::int64_t level, const double* chars, const double* reprow,
            std::ostream& out);

} // namespace qx
