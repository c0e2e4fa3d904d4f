#pragma once
// Expansion of the generators, S names and odd operators of a DKH term into strings of matrix letters,
// and the normal form that the numerical evaluation reads: markers B moved out, PQP inserted between two
// potential-like factors, P moved inward, fixed patterns collapsed to single letters and T and U names.
#include <cstdint>
#include <string>
#include <vector>

#include "relhamlib/dkh_algebra.hpp"
#include "relhamlib/dkh_tables.hpp"

namespace qx::dkh {

// ---- normal form, one term at a time ----
void removeb1(std::string& str, double& coeff);
void removeb2(std::string& str);
void insert_ri(std::string& str);
void movebraces(std::string& str);
void finalize(std::string& str, product_tables& t);
void finalize2(std::string& str, product_tables& t);
// All six steps in their order.
void normal_form(std::string& str, double& coeff, product_tables& t);

// The letters the numerical stage multiplies; a string with n of them needs n - 1 products.
std::int64_t matrix_letters(std::string_view str);

// ---- expansion ----
// Every W factor (highest order first) by its definition terms, then every O01 by BPV and -BVP, keeping
// the S and T usage counts.
std::vector<term> replace2(const term& in, const term_list& h, product_tables& t);
// The same after replacing every S name by its product, without touching any usage count.
std::vector<term> replace3(const term& in, const term_list& h, const product_tables& t);
// The S name of operator k at 1-based position pos replaced by its product.
void replace_sxxx(std::int64_t k, std::int64_t pos, std::string& str, const product_tables& t);
// The number of terms replace2 (s_names false) or replace3 (s_names true) makes of str, found without
// forming them: every factor expands on its own, so the count is the product of the factors' counts (a
// generator: the sum over its definition terms; O01: 2; an S name with s_names: its product's count).
// Counts above 10^18 come back as 10^18.
std::int64_t expansion_size(std::string_view str, const term_list& h, const product_tables& t, bool s_names);

} // namespace qx::dkh
