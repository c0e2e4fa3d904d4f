#pragma once
// The one-electron operator loop by keyword over all symmetry-unique shell pairs of a basis, with the
// Cartesian-to-spherical transformation of a shell-pair block and the stand-alone kinetic-energy matrix.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "intlib/oneint_kernels.hpp"
#include "intlib/stv.hpp"

namespace qx {

// Transforms the Cartesian block s (ncb rows for shell B, nca columns for shell A, column-major) into the
// basis-function block d (nb x na): d = Tb^T s Ta. A side whose power count l + 1 is at most 2 (s, p) is
// taken unchanged. tb and ta are ncb x nb and nca x na (leading dimensions ncb and nca); w holds at least
// ncb * na reals.
void lp2caoao(const double* s, std::int64_t ncb, std::int64_t nca, double* d, std::int64_t nb,
              std::int64_t na, std::int64_t powb, std::int64_t powa, const double* tb, const double* ta,
              double* w);

// The symmetry of the shells as the loop reads it. With nop = 1 nothing else is read.
struct paloop_symmetry {
    std::int64_t nop = 1;
    std::int64_t ldimage = 0;           // leading dimension of the image table (at least nop)
    std::vector<std::int64_t> image;    // shell onto which operation k maps shell s at (s-1)*ldimage + k-1
    std::vector<std::int64_t> shellrep; // highest shell index of the orbit of each shell
    std::vector<std::int64_t> pairrep;  // highest pair index of the orbit of each pair i(i-1)/2 + j
    std::int64_t orbit_size = 1;        // largest number of shells related by symmetry
};

struct paloop_input {
    bool spherical = false;         // results over real-spherical functions
    std::int64_t storage = 0;       // 0 packed triangle, 1 sequential blocks
    double thr = 27.63102111592855; // exponent threshold of the pair and primitive tests
    std::array<double, 3> origin{}; // origin of the position operators, point of "nef"
    double nef_extra = 0.0;         // "nef": the charge Z_C of the point
    // combination record of "sfints", "dipvelsy", "angmomsy": ncomb columns of 3 coefficients
    std::int64_t ncomb = 0;
    std::vector<double> q;
    // "aaints", "aalints": the SAO layer, the field vector and the origin flag of the field record
    const sao_layer* sao = nullptr;
    std::array<double, 3> field{};
    bool field_origin = false;
    std::vector<double> screen; // screening exponent of each shell; empty: the smallest exponent
};

// The operator matrix of one keyword ("overlap ", "kinetic ", "diplen  ", "dipvel  ", "angmom  ", "qudlen  ",
// "qudvelen", "sfints  ", "dipvelsy", "angmomsy", "nef     ", "aaints  ", "aalints ") in r (ld values per
// component, ncomp components), zeroed first. offsets (one per pair index) receive the start of every stored
// block in storage mode 1; count the number of stored values.
void paloop(std::string_view keyword, std::vector<double>& r, std::int64_t ld, std::int64_t ncomp,
            const basis_view& basis, const paloop_symmetry& sym, const paloop_input& in,
            std::vector<std::int64_t>& offsets, std::int64_t& count);

// The kinetic-energy matrix over the Cartesian functions as a packed lower triangle (k zeroed first, then
// every representative, non-negligible pair assigned with the weight 1/count of the operations keeping it).
void tonly(std::vector<double>& k, const basis_view& basis, const paloop_symmetry& sym, double thr,
           const std::vector<double>& screen);

} // namespace qx
