#pragma once
// Triglycine (NH2-Gly-Gly-Gly-COOH, 24 atoms), an extended chain of standard peptide geometry: the one
// geometry of the benchmarks that time a small peptide (the integral comparison and the analyses).
#include <array>
#include <string>

namespace bench_gly3 {

struct atom_angstrom {
    const char* el;
    double x, y, z;
};

inline constexpr std::array<atom_angstrom, 24> atoms = {
    {{"N", -5.812, 0.428, 0.000},  {"C", -4.650, -0.461, 0.000},  {"C", -3.372, 0.356, 0.000},
     {"O", -3.380, 1.583, 0.000},  {"N", -2.230, -0.353, 0.000},  {"C", -0.953, 0.335, 0.000},
     {"C", 0.200, -0.650, 0.000},  {"O", 0.010, -1.865, 0.000},   {"N", 1.430, -0.120, 0.000},
     {"C", 2.620, -0.957, 0.000},  {"C", 3.890, -0.125, 0.000},   {"O", 3.900, 1.090, 0.000},
     {"O", 5.020, -0.855, 0.000},  {"H", -5.790, 1.030, 0.815},   {"H", -5.790, 1.030, -0.815},
     {"H", -4.690, -1.108, 0.882}, {"H", -4.690, -1.108, -0.882}, {"H", -2.270, -1.365, 0.000},
     {"H", -0.880, 0.975, 0.882},  {"H", -0.880, 0.975, -0.882},  {"H", 1.530, 0.886, 0.000},
     {"H", 2.600, -1.602, 0.882},  {"H", 2.600, -1.602, -0.882},  {"H", 5.800, -0.270, 0.000}}};

// 100 electrons: 50 doubly occupied orbitals
inline constexpr int ndocc = 50;

} // namespace bench_gly3
