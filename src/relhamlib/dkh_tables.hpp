#pragma once
// The product operators of the symbolic DKH algebra: the S operators (two generators, a generator and O01,
// or two generators around E01), the T operators (an S product between two P) and the U operators (two or
// three matrix letters), and the substitution of S names into the generator definitions and the terms.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "relhamlib/dkh_algebra.hpp"

namespace qx::dkh {

inline constexpr std::int64_t s_entries = 144;
inline constexpr std::int64_t u_entries = 136;

// All counts are 1-based: entry k of a table is index k.
struct product_tables {
    std::int64_t scounter = 0;
    std::array<std::string, s_entries + 1> sname, sstring; // sstring: 9 characters, blank-padded
    std::array<std::int64_t, s_entries + 1> sleng{}, sfactor1{}, sfactor2{}, sorder{}, sterms{}, sexpterms{},
        susage{};
    std::vector<std::int64_t> wsusage_store; // maxwops rows of s_entries + 1 columns
    std::int64_t& wsusage(std::int64_t i, std::int64_t k) {
        return wsusage_store[static_cast<std::size_t>((i - 1) * (s_entries + 1) + k)];
    }

    std::array<std::string, s_entries + 1> tname, tstring; // tstring: 11 characters, blank-padded
    std::array<std::int64_t, s_entries + 1> tleng{}, tterms{}, tusage{}, tmult{};

    std::int64_t ucounter = 0;
    std::array<std::string, u_entries + 1> uname, ustring; // ustring: 3 characters, blank-padded
    std::array<std::int64_t, u_entries + 1> uleng{}, uusage{}, umult{};
};

void s_create(product_tables& t, const term_list& h);
void t_create(product_tables& t);
void u_create(product_tables& t);

// mode 1: the body of W definition term index; mode 2: Hamiltonian term index. ne01 = number of E01.
void substitute_term(std::int64_t mode, std::int64_t index, std::int64_t ne01, std::string& str,
                     product_tables& t);

struct s_counts {
    std::int64_t used = 0;
    std::int64_t usage = 0;
    std::int64_t weighted = 0;
};
// The whole substitution stage over the W definitions and the terms from list position 3 on.
s_counts subs_dkhstring(term_list& h, product_tables& t);

} // namespace qx::dkh
