#pragma once
// The expectation value <S*S> of a converged open-shell or unrestricted determinant (occupations may be
// fractional), with the per-irrep occupation and idempotency table of the protocol and the $ssquare group.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The irreps of the SAO basis: label (4 characters), SAOs n and degeneracy g of each.
struct sqeval_irreps {
    std::vector<std::string> labels;
    std::vector<std::int64_t> n, deg;
};

struct sqeval_line {
    std::string label;
    double alpha = 0, beta = 0, trace = 0; // g*N_alpha, g*N_beta, (g*tr(SDSD)/2 - N)/2 of the irrep
};

struct sqeval_result {
    std::vector<sqeval_line> lines; // irreps with SAOs only
    double alpha = 0, beta = 0, trace = 0;
    double fractional = 0; // sum over the orbitals of g/2 (na^2 + nb^2 - na - nb)
    double s2 = 0;         // ((A - B)/2)^2 + Q - 2 O
};

// occ: per orbital the alpha occupations, the beta ones from occ + ioffb; orbitals per irrep as the SAOs.
// s and d: the overlap and the total density D_alpha + D_beta as packed triangles per irrep with SAOs.
sqeval_result sqeval(const double* occ, std::int64_t ioffb, const double* s, const double* d,
                     const sqeval_irreps& irr);

// The protocol block of the result.
std::string sqeval_print(const sqeval_result& r);

// The SCF's call: computes, prints on standard output and writes $ssquare into the control file
// (program: the writing program's name).
void sqeval(const double* occ, std::int64_t ioffb, const double* s, const double* d, const sqeval_irreps& irr,
            std::string_view control, std::string_view program, std::ostream& out);

} // namespace qx
