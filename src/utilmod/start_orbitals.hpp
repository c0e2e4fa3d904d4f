#pragma once
// The orbitals a run starts from: read from the MO data groups, or a core-Hamiltonian guess when the
// group says "none", orthonormalised against the SAO overlap.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "pdummylib/mpiparam.hpp"
#include "utilmod/mo_groups.hpp"

namespace qx {

struct moget_args {
    std::int64_t parmode = 0;
    std::int64_t restart = 0; // -1 parallel restart from "mo_dump", 1 restart from dumped orbitals
    bool profile = false;
    std::int64_t unit = 0;
    std::string control = "control";
    std::int64_t nwosu = 0, nwomo = 0;
    mo_irreps irr;
    std::vector<std::int64_t> nocc;
    std::vector<std::int64_t> deg; // degeneracy per irrep (pair irreps of complex groups have 1)
    bool reducible_pairs = false;  // the point group has complex-conjugate pairs
    bool uhf = false, firstorder = false, companion = false, unform = false, skiportho = false;
    bool motz_override = false;
    const double* s = nullptr;   // packed overlap per irrep
    const double* h = nullptr;   // packed one-electron Hamiltonian per irrep
    // when h is null: makes it, called only when the core guess needs it
    std::function<const double*()> make_h;
    const double* occ = nullptr; // occupation array for the orbital diagram (may be null)
    std::int64_t ntot = 0;       // its first-column length
    std::string default_format = "(4d20.14)";
};

struct moget_result {
    std::vector<double> coef_a, eig_a, coef_b, eig_b;
    mo_lists lists_a, lists_b;
    std::string format;
    std::int64_t inone = 0; // a core guess was made (either spin)
    std::int64_t inone_a = 0, inone_b = 0;
    std::int64_t icompl = 0;
    std::int64_t avail = 1; // -1 when only the orbital diagram was asked for
    std::int64_t stop = 0;
};

void moget(const mpiparam& mpinodes, const moget_args& a, moget_result& r, std::ostream& out);

} // namespace qx
