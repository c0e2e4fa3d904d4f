#pragma once
// The catalogue of exchange-correlation functionals: a functional text of $dft becomes the functional
// number, the type switches and the route (own kernels, libxc or XCFun) in the DFT settings, with a short
// printed description; the reverse lookup from a number; the exact-exchange share of the Fock build.
#include "dftlib/dftpar.hpp"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Type switches of a catalogue row.
namespace fflag {
inline constexpr unsigned lda = 1, gga = 2, mgga = 4, hyb = 8, nohyb = 16, rsh = 32, lochyb = 64, libxcrsh = 128;
}

enum class xc_route { own, xcfun, libxc, lochyb };

struct catalogue_row {
    int row;
    std::vector<std::string_view> keywords;
    std::int64_t nfun;
    unsigned flags;
    xc_route route;
    std::string_view xcfun_name; // XCFun rows
    std::int64_t xcfun_mode;
    std::array<std::int32_t, 2> libxc; // libxc rows (second 0 for one functional)
    std::string_view title;            // empty: no title line
    std::vector<std::string_view> lines;
    std::string_view twin; // XCFun rows: the same functional without XCFun, when there is one
};

// The 64 rows in the order they are compared.
const std::vector<catalogue_row>& functional_catalogue();

// Where the numbers of a functional text stand, for the refusals: '$dft, the functional text "libxc 1"'.
std::string functional_place(std::string_view text);

// Clears islda, isgga, ishyb, ismgga, islochyb and isrsh.
void clear_type_switches(dftpar& d);

// FUNNAM: the functional text (blank padding does not matter) into nfun, switches and route. The XCFun
// and libxc routes may replace the text. An unknown text stops the run with "FUNNAM".
void funnam(std::string& text, dftpar& d, bool print, std::ostream& out);

// This build has no XCFun library: a functional text that needs it stops the run, after a line naming
// the same functional on the program's own kernels or on libxc where there is one. Other texts pass.
void refuse_without_xcfun(std::string_view text, std::ostream& out);

// FUNNUM: the canonical keyword, switches and description of a functional number.
void funnum(std::string& text, std::int64_t nfun, dftpar& d, bool print, std::ostream& out);

// EXCHFAC: the exact-exchange share of functional nfun (hfscal for the own-weight hybrids).
double exchfac(const dftpar& d, std::int64_t nfun, double hfscal);

} // namespace qx
