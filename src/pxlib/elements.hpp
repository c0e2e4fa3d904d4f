#pragma once
// Element tables of the perception library, indexed by atomic number Z (1-based).
#include <array>
#include <string>

namespace qx::px {

constexpr int nelem = 107; // elements of the radius, mass and bond-order tables
constexpr int nsym = 98;   // elements with a symbol in record elem

// Record elem: element symbols and the element counts of the current molecule.
struct elem_record {
    std::array<std::string, nsym + 1> elemsym;  // mixed case, 2 characters, index Z
    std::array<std::string, nsym + 1> elemsymu; // upper case
    std::array<int, 103> nelcnt{};              // index 1..102; slot 1 = folded hydrogens
};
extern elem_record elem;

// Symbol table of the .cosmo molecule reader: 98 upper-case symbols and 9 pseudo elements.
const std::array<std::string, nelem + 1>& elemnt();

void bondi_init(double* rad, int n); // rad[1..107]
void cosmorad_init(double* rad, int flag);
void iordel_init(int* iorder, int flag); // iorder[1..98]
double atomic_mass(int z);               // 0 outside 1..107

// Maximum-bond-order table mbo(k, Z), k = 1..6; 0 outside the table.
struct mbo_table {
    std::array<std::array<int, 7>, nelem + 1> v{};
    int operator()(int k, int z) const {
        if (k < 1 || k > 6 || z < 1 || z > nelem) return 0;
        return v[z][k];
    }
};
void mbo_init(mbo_table& mbo, int nelem_used);

// Converter between lower-case symbols ("c ", "cl") and Z = 1..109.
// direction 'n': symbol -> z (-1 when unknown); 's': z -> symbol (z = -1 when out of range).
void atomic_number_symbol(std::string& symbol, int& z, char direction);

} // namespace qx::px
