#pragma once
// Dedicated kernels of the lowest-angular-momentum shell quartets. Each leaves the
// contracted integrals, divided by 2 pi^(5/2), in the common block layout
// out(nd, nc, nb, na), and sets every word of its quartet type.
#include <cstdint>

#include "intlib/eri_general.hpp"

namespace qx::eri {

void s0000(double* out, std::int64_t ngint, double threxp, const ket_pair& k, const bra_pairs& b); // (ss|ss)
void s1000(double* out, std::int64_t ngint, double threxp, const ket_pair& k, const bra_pairs& b); // (ps|ss)
void s1010(double* out, std::int64_t ngint, double threxp, const ket_pair& k, const bra_pairs& b); // (ps|ps)
// (pp|ss), or (ds|ss) when la1 = 3
void sn2000(double* out, std::int64_t ngint, double threxp, const ket_pair& k, std::int64_t la1,
            const bra_pairs& b);
// (ps|pp), or (dp|ss) when la1 = 3
void s1011(double* out, std::int64_t ngint, double threxp, const ket_pair& k, std::int64_t la1,
           const bra_pairs& b);
// (pp|ps), or (ds|ps) when la1 = 3
void s1110(double* out, std::int64_t ngint, double threxp, const ket_pair& k, std::int64_t la1,
           const bra_pairs& b);
void s1111(double* out, std::int64_t ngint, double threxp, const ket_pair& k, const bra_pairs& b); // (pp|pp)
// (dp|ps) when lb1 = 2, (ds|pp) when lb1 = 1
void s2110(double* out, std::int64_t ngint, double threxp, const ket_pair& k, std::int64_t lb1,
           const bra_pairs& b);
// (dd|ss) when lb1 = 3, (ds|ds) when lb1 = 1
void s2200(double* out, std::int64_t ngint, double threxp, const ket_pair& k, std::int64_t lb1,
           const bra_pairs& b);

} // namespace qx::eri
