#include "utilmod/structure_io.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"

#include <ostream>
#include <vector>

namespace qx {

namespace {

struct nuclide {
    int z, a;
    double gamma; // 10^7 rad T^-1 s^-1
};

// Nuclear gyromagnetic ratios of the magnetic nuclides. The entries for 1H, 2H, 3H, 3He, 9Be, 13C, 15N,
// 19F, 31P and 53Cr are the suite's own reference values; the others are those of the table of nuclear
// spin properties in R. K. Harris, E. D. Becker, S. M. Cabral de Menezes, R. Goodfellow and P. Granger,
// "NMR nomenclature. Nuclear spin properties and conventions for chemical shifts (IUPAC Recommendations
// 2001)", Pure Appl. Chem. 73, 1795-1818 (2001), Table 1.
// Cross-check: gamma = mu mu_N / (I hbar) from the spins and magnetic moments of the Blue Obelisk Data
// Repository (isotopes.xml of the Debian package bodr 10) agrees within 2e-4 relative for 6Li, 7Li, 10B,
// 11B, 14N, 17O, 21Ne, 25Mg, 27Al, 29Si, 33S, 35Cl, 37Cl, 39K, 41K, 45Sc, 47Ti, 49Ti, 55Mn, 59Co, 61Ni,
// 65Cu, 67Zn, 69Ga, 71Ga, 73Ge, 75As, 79Br, 81Br, 83Kr, 89Y, 91Zr, 101Ru, 103Rh, 105Pd, 109Ag, 119Sn,
// 131Xe, 165Ho, 175Lu, 177Hf, 179Hf, 183W, 187Re, 187Os, 189Os, 195Pt, 199Hg, 201Hg, 203Tl, 205Tl, 209Bi
// (and the reference values above); in magnitude for 23Na, 43Ca, 99Ru and 117Sn, whose moments carry the
// wrong sign there. The remaining heavier nuclides differ by 1e-3 to 8e-2 from those moments, as ratios
// measured by NMR (shielding included) differ from moments of other determinations; 93Nb, 97Mo, 123Te,
// 125Te have no usable entry there, and 113In and 176Lu are listed there with the spin of an isomer.
constexpr nuclide table[] = {
    {1, 1, 26.7522208},   {1, 2, 4.10662919},   {1, 3, 28.5349865},   {2, 3, -20.3789473},
    {3, 6, 3.9371709},    {3, 7, 10.3977013},   {4, 9, -3.75966},     {5, 10, 2.8746786},
    {5, 11, 8.5847044},   {6, 13, 6.728286},    {7, 14, 1.9337792},   {7, 15, -2.7126189},
    {8, 17, -3.62808},    {9, 19, 25.1815},     {10, 21, -2.11308},   {11, 23, 7.0808493},
    {12, 25, -1.63887},   {13, 27, 6.9762715},  {14, 29, -5.3190},    {15, 31, 10.8394},
    {16, 33, 2.055685},   {17, 35, 2.624198},   {17, 37, 2.184368},
    {19, 39, 1.2500608},  {19, 41, 0.68606808}, {20, 43, -1.803069},  {21, 45, 6.5087973},
    {22, 47, -1.5105},    {22, 49, -1.51095},   {23, 51, 7.0455117},  {24, 53, -1.51518},
    {25, 55, 6.6452546},  {26, 57, 0.8680624},  {27, 59, 6.332},      {28, 61, -2.3948},
    {29, 63, 7.1117890},  {29, 65, 7.60435},    {30, 67, 1.676688},   {31, 69, 6.438855},
    {31, 71, 8.181171},   {32, 73, -0.9360303}, {33, 75, 4.596163},   {34, 77, 5.1253857},
    {35, 79, 6.725616},   {35, 81, 7.249776},   {36, 83, -1.03310},   {37, 85, 2.5927050},
    {37, 87, 8.786400},   {38, 87, -1.1639376}, {39, 89, -1.3162791}, {40, 91, -2.49743},
    {41, 93, 6.5674},     {42, 95, -1.751},     {42, 97, -1.788},     {43, 99, 6.046},
    {44, 99, -1.229},     {44, 101, -1.377},    {45, 103, -0.8468},   {46, 105, -1.23},
    {47, 107, -1.0889181}, {47, 109, -1.2518634}, {48, 111, -5.6983131}, {48, 113, -5.9609155},
    {49, 113, 5.8845},    {49, 115, 5.8972},    {50, 117, -9.58879},  {50, 119, -10.0317},
    {51, 121, 6.4435},    {51, 123, 3.4892},    {52, 123, -7.059098}, {52, 125, -8.5108404},
    {53, 127, 5.389573},  {54, 129, -7.452103}, {54, 131, 2.209076},  {55, 133, 3.5332539},
    {56, 135, 2.67550},   {56, 137, 2.99295},   {57, 139, 3.8083318}, {59, 141, 8.1907},
    {60, 143, -1.457},    {60, 145, -0.898},    {62, 147, -1.115},    {62, 149, -0.9192},
    {63, 151, 6.6510},    {63, 153, 2.9369},    {64, 155, -0.82132},  {64, 157, -1.0769},
    {65, 159, 6.431},     {66, 161, -0.9201},   {66, 163, 1.289},     {67, 165, 5.710},
    {68, 167, -0.77157},  {69, 169, -2.218},    {70, 171, 4.7288},    {70, 173, -1.3025},
    {71, 175, 3.0552},    {71, 176, 2.1684},    {72, 177, 1.086},     {72, 179, -0.6821},
    {73, 181, 3.2438},    {74, 183, 1.1282403}, {75, 185, 6.1057},    {75, 187, 6.1682},
    {76, 187, 0.6192895}, {76, 189, 2.10713},   {77, 191, 0.4812},    {77, 193, 0.5227},
    {78, 195, 5.8385},    {79, 197, 0.473060},  {80, 199, 4.8457916}, {80, 201, -1.788769},
    {81, 203, 15.5393338}, {81, 205, 15.6921808}, {82, 207, 5.58046}, {83, 209, 4.3750},
    {92, 235, -0.52},
};

std::vector<double> build() {
    std::vector<double> t(300 * 118, 0.0);
    for (const auto& n : table)
        t[std::size_t((n.z - 1) * 300 + (n.a - 1))] = n.gamma;
    // even-even nuclei have no spin: an entry for one is a typing error in the table (built once, before
    // any caller could hand a stream)
    for (int z = 2; z <= 118; z += 2)
        for (int a = 2; a <= 300; a += 2)
            if (t[std::size_t((z - 1) * 300 + (a - 1))] != 0.0)
                fio::output_stream() << lstr("problem in gyromaglist:", z, a);
    return t;
}

} // namespace

double gyromag(std::int64_t a, std::int64_t z) {
    static const std::vector<double> t = build();
    if (a < 1 || a > 300 || z < 1 || z > 118) return 0.0;
    return t[std::size_t((z - 1) * 300 + (a - 1))];
}

} // namespace qx
