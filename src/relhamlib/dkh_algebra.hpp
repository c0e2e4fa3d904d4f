#pragma once
// Symbolic Douglas-Kroll-Hess algebra: the DKH Hamiltonian of a requested order written as sums of
// operator strings (products of three-character symbols such as E00, E01, O01 and the generators W01 ...)
// with real coefficients, built by successive unitary transformations U = 1 + a1 W + a2 W^2 + ...
//
// A stop of this module prints its lines on standard output and throws qx::fatal, so that the program
// ends with a non-zero status.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx::dkh {

inline constexpr std::int64_t maxorder = 22;
inline constexpr std::int64_t maxlength = 90;
inline constexpr std::int64_t maxoperators = 10000;
inline constexpr std::int64_t maxuops = 1000;
inline constexpr std::int64_t maxwops = 1000; // W definitions over all transformations, and the odd list
inline constexpr std::int64_t maxtransformations = 11;
inline constexpr double zero_coeff = 1e-14;  // a coefficient below this counts as zero
inline constexpr double merge_coeff = 1e-18; // a merged coefficient below this is dropped at once

// Prints text (holding its own line ends) on standard output and ends the run.
[[noreturn]] void dkh_stop(std::string_view text);
// Ends the run with a stop text: the text goes to standard error, as the stop itself reports it, and
// nothing more to standard output (what a caller printed before stays there). what: the fatal's message
// (the stop text when empty).
[[noreturn]] void dkh_stop_text(std::string_view text, std::string_view what = {});

// ---- string utilities ----
// Decimal value of the first leng characters of s, each of which must be a digit.
std::int64_t char2int(std::int64_t leng, std::string_view s);
std::string int2char2(std::int64_t n);
std::string int2char3(std::int64_t n);

// A string cut around an embedded term: the characters before and behind it.
struct cut_string {
    std::int64_t reslengl = 0;
    std::int64_t reslengr = 0;
    std::string resl;
    std::string resr;
};
// Cuts the string of used length operleng around the termleng characters starting at p (1-based).
cut_string store_reschar(std::int64_t operleng, std::string_view str, std::int64_t p, std::int64_t termleng);
// Writes characters 1 to operleng of target as left rest + term + right rest (a length mismatch stops).
void concatenate(std::int64_t operleng, std::string& target, std::int64_t reslengl, std::string_view resl,
                 std::int64_t termleng, std::string_view term, std::int64_t reslengr, std::string_view resr);
bool equalstring(const cut_string& a, const cut_string& b);

// ---- terms ----
// One summand: its string holds exactly the used characters (its length is the used length).
struct term {
    std::string str;
    std::int64_t order = 0;
    std::int64_t parity = 0;
    double coeff = 0.0;
    std::int64_t leng() const { return static_cast<std::int64_t>(str.size()); }
};

// The Hamiltonian term list, grouped by ascending order, and the generator definitions.
struct term_list {
    std::vector<term> op; // opcounter = op.size()
    std::array<std::int64_t, maxorder + 1> ordercounter{};
    std::vector<term> wops; // "B[" odd string "]", order = transformation number
    std::array<std::int64_t, maxtransformations + 1> wcounter{}; // slots 1 to 11
    std::int64_t opcounter() const { return static_cast<std::int64_t>(op.size()); }
    std::int64_t nwops() const { return static_cast<std::int64_t>(wops.size()); }
};

// One term of U_i: the power k of W_i.
struct uop {
    term t;
    std::int64_t power = 0;
};

// ---- parametrisations ----
using dkh_coefficients = std::array<double, maxorder>; // index k-1 holds a_k
// Coefficients of the codes other than "EXP" (the order limits of SQR, MCW and OPT stop the run).
void other_param(dkh_coefficients& dkhcoef, std::int64_t dkhorder, std::string_view code);
// The coefficients of any code: a_k = 1/k! for "EXP", else other_param.
dkh_coefficients make_dkhcoef(std::int64_t dkhorder, std::string_view code);

// ---- term-list products and sort ----
void u_operators(std::int64_t dkhorder, const std::vector<uop>& u, term_list& h);
void operators_u(std::int64_t i, std::int64_t ntrans, std::int64_t dkhorder, const std::vector<uop>& u,
                 term_list& h);
void sort_op_memo(std::int64_t dkhorder, term_list& h);

// ---- transformation sequence ----
// Clears the lists and enters E00 + E01 + O01.
void initialize1(term_list& h);
// W_i's definitions (appended to h.wops), the odd list and the terms of U_i.
void build_u(std::int64_t i, std::int64_t dkhorder, term_list& h, std::vector<term>& oddlist,
             std::vector<uop>& u, const dkh_coefficients& dkhcoef);
void simplify1(std::int64_t i, std::int64_t ntrans, std::int64_t dkhorder, term_list& h);
void simplify2(std::int64_t i, term_list& h, const std::vector<term>& oddlist);
void simplify3(std::int64_t dkhorder, term_list& h);
// The commutator merge of term f (W before E00) and term g (E00 before W), 0-based positions in h.op.
void replace1(std::int64_t o, std::int64_t f, std::int64_t g, term_list& h, const cut_string& rest,
              const std::vector<term>& oddlist);
// The even DKH Hamiltonian of dkhorder with its W definitions (its start line on out).
term_list get_dkhstring(std::int64_t dkhorder, std::string_view code, std::ostream& out);

// ---- symbolic driver pieces ----
// Banner and request lines of a construction.
void output1(std::int64_t dkhorder, std::string_view code, double clight, std::ostream& out);
// Returns only when the second header line of dkhops.36 was made for this order (or a higher one) and code.
void ordertest(std::int64_t dkhorder, std::string_view code, std::string_view header);

} // namespace qx::dkh
