#pragma once
// The orbital files of the LMO layout (lmos, lalp, lbet, cso_al, cso_be and the $natural orbitals group):
// one text block of records, each a record line with the orbital's value and function count followed by
// its coefficients in "(4d20.14)". One writer, one reader and a record counter serve every file of it.
//
// Orbitals are handed over the Cartesian functions, ncart x n column-major. The AO functions are given to
// writer and reader through the same expansion: t (ncart x nao, column-major) holds AO function k over the
// Cartesian functions in column k, in the basis record's function order. Using one map on both sides keeps
// the order of the written AO coefficients and the order the reader takes them in the same, whatever word
// the group line carries.
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

struct lmo_write_options {
    bool cartesian = false; // coefficients as they are ("CAO basis", "ncaos=" records)
    bool one_irrep = true;  // AO records as one irrep ("a", "nsaos=") or without one ("-", "naos=")
};

// Writes n orbitals (values and ncart x n coefficients) to path, replacing its content. Unless
// opt.cartesian, each orbital is written over the nao AO functions of t: the coefficients a with t a = c
// in the least-squares sense (exact for orbitals in the span of the AO functions).
void wlmo(const std::string& path, const std::string& group, const std::string& title, std::int64_t n,
          std::int64_t nao, std::int64_t ncart, const std::vector<double>& values,
          const std::vector<double>& coef, const std::vector<double>& t, const lmo_write_options& opt = {});

// What rlmo read.
struct lmo_read_result {
    std::int64_t norb = 0;      // records read
    std::vector<double> values; // one per record
    std::vector<double> coef;   // (ncomp ncart) x capacity, column-major; columns past norb zero
};

// Reads one group of orbitals from path: the first line is the group line when keyword is blank, else
// the first line beginning with keyword (trailing blanks not compared). Records over AO functions are
// expanded with t (ncart x nao). A missing keyword, a record whose function count differs from the
// caller's (ncomp ncart, or ncomp nao) and more records than capacity stop the run; a missing file is
// reported by the unit pool, which stops the run.
lmo_read_result rlmo(const std::string& path, std::int64_t capacity, std::int64_t nao, std::int64_t ncart,
                     std::int64_t ncomp, const std::string& keyword, const std::vector<double>& t);

// Number of orbital records of each file (0 for a file that cannot be opened), counted up to its "$end"
// line; largest is the larger of the first and the last file's counts.
struct lmo_counts {
    std::vector<std::int64_t> count;
    std::int64_t largest = 0;
};
lmo_counts gnlmos(const std::vector<std::string>& paths);

} // namespace qx
