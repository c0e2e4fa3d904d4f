/*
 * Supplies element data indexed by atomic number: symbols, masses, two radius sets, an output
 * order and a bond-order table. The global symbol record is built once at program start, and both
 * the pseudo-element table and the ordering are derived from it, so they need it constructed
 * first. The init functions write into storage that the caller owns and overwrite a general
 * default with specific values, which makes the order of their assignments matter. Lookups by
 * symbol go through the raw symbol list instead and therefore reach further than the global
 * record.
 */
#include "pxlib/elements.hpp"

#include <algorithm>
#include <cctype>

namespace qx::px {

namespace {

// Slot 0 is empty so that the index equals Z. make_elem copies up to nsym, while
// atomic_number_symbol searches as far as 109.
const char* const symbols[110] = {
    "",   "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga",
    "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag",
    "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu",
    "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au",
    "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am",
    "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt"};

// Brings a symbol to exactly two characters: \"C\" becomes \"C\" and a blank, and anything longer
// is cut. Comparisons and sorting rely on this fixed width.
std::string pad2(std::string s) {
    s.resize(2, ' ');
    return s;
}

// Fills both spellings and leaves the element counts in nelcnt at zero.
elem_record make_elem() {
    elem_record e;
    for (int z = 1; z <= nsym; ++z) {
        e.elemsym[z] = pad2(symbols[z]);
        std::string u = e.elemsym[z];
        for (char& c : u)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        e.elemsymu[z] = u;
    }
    return e;
}

const double masses[nelem + 1] = {
    0.0,      1.007947,    4.0026022, 6.9412,     9.0121823,  10.8117,    12.01078, 14.00672,
    15.99943, 18.99840325, 20.17976,  22.9897702, 24.30506,   26.9815382, 28.08553, 30.9737612,
    32.0655,  35.4532,     39.9481,   39.09831,   40.0784,    44.9559108, 47.8671,  50.94151,
    51.99616, 54.9380499,  55.8452,   58.9332009, 58.69342,   63.5463,    65.4094,  69.7231,
    72.641,   74.921602,   78.963,    79.9041,    83.7982,    85.46783,   87.621,   88.905852,
    91.2242,  92.906382,   95.942,    98.0,       101.072,    102.905502, 106.421,  107.86822,
    112.4118, 114.8183,    118.7107,  121.7601,   127.603,    126.904473, 131.2936, 132.905452,
    137.3277, 138.90552,   140.1161,  140.907652, 144.243,    145.0,      150.363,  151.9641,
    157.253,  158.925342,  162.5001,  164.930322, 167.2593,   168.934212, 173.043,  174.9671,
    178.492,  180.94791,   183.841,   186.2071,   190.233,    192.2173,   195.0782, 196.966552,
    200.592,  204.38332,   207.21,    208.980382, 209.0,      210.0,      222.0,    223.0,
    226.0,    227.0,       232.03811, 231.035882, 238.028913, 237.0,      244.0,    243.0,
    247.0,    247.0,       251.0,     252.0,      257.0,      258.0,      259.0,    262.0,
    261.0,    262.0,       266.0,     1.0};

} // namespace

// Initialized dynamically, so the initializer of a global in another source file cannot count on
// it being filled already.
elem_record elem = make_elem();

// The table is built at the first call and copies the symbols as they are then; later changes to
// elem do not reach it. The nine pseudo symbols take slots 99 to 107, so \"XX\" is 99 and \"TV\"
// is 107, which fills the array exactly.
const std::array<std::string, nelem + 1>& elemnt() {
    static const std::array<std::string, nelem + 1> table = [] {
        std::array<std::string, nelem + 1> t;
        for (int z = 1; z <= nsym; ++z)
            t[z] = elem.elemsymu[z];
        const char* pseudo[9] = {"XX", "FM", "MD", "CB", "++", " +", "--", " -", "TV"};
        for (int k = 0; k < 9; ++k)
            t[nsym + 1 + k] = pseudo[k];
        return t;
    }();
    return table;
}

// rad needs nelem + 1 slots, of which slot 0 is not written. The single values for 32 to 35 have
// to come after the loop that sets 18 to 51 to 1.9, or they would be lost; 54 and above keep 2.0.
void bondi_init(double* rad, int /*n*/) {
    for (int z = 1; z <= nelem; ++z)
        rad[z] = 2.0;
    const double first[18] = {0,    1.1,  1.4, 1.2, 1.75, 1.75, 1.7, 1.55, 1.52,
                              1.47, 1.54, 1.5, 1.4, 2.3,  2.2,  2.1, 2.0,  1.75};
    for (int z = 1; z <= 17; ++z)
        rad[z] = first[z];
    for (int z = 18; z <= 51; ++z)
        rad[z] = 1.9;
    rad[32] = 2.25;
    rad[33] = 2.03;
    rad[34] = 2.0;
    rad[35] = 1.85;
    rad[52] = 1.98;
    rad[53] = 1.98;
}

// Same layout as bondi_init, but with 2.22 for each element that is not set below, for example Z =
// 26.
void cosmorad_init(double* rad, int /*flag*/) {
    for (int z = 1; z <= nelem; ++z)
        rad[z] = 2.22;
    const double first[18] = {0,    1.3, 1.64, 1.57, 1.05, 2.05, 2.0,  1.83, 1.72,
                              1.72, 1.8, 1.8,  1.64, 2.15, 2.2,  2.11, 2.16, 2.05};
    for (int z = 1; z <= 17; ++z)
        rad[z] = first[z];
    rad[30] = 1.63;
    rad[32] = 2.7;
    rad[33] = 2.35;
    rad[34] = 2.2;
    rad[35] = 2.16;
    rad[50] = 2.55;
    rad[53] = 2.32;
    rad[82] = 2.36;
}

// iorder needs nsym + 1 slots and receives a permutation of 1 to 98. Slot 3 holds the first symbol
// of the alphabetical part, Ac, thus 89.
void iordel_init(int* iorder, int /*flag*/) {
    // Hill order: C, H, then the rest alphabetically; a blank sorts before any letter,
    // so a one-letter symbol precedes the two-letter symbols that start with it.
    int zs[nsym];
    int n = 0;
    for (int z = 1; z <= nsym; ++z)
        if (z != 6 && z != 1) zs[n++] = z;
    std::stable_sort(zs, zs + n, [](int a, int b) { return elem.elemsym[a] < elem.elemsym[b]; });
    iorder[1] = 6;
    iorder[2] = 1;
    for (int k = 0; k < n; ++k)
        iorder[k + 3] = zs[k];
}

double atomic_mass(int z) {
    return (z >= 1 && z <= nelem) ? masses[z] : 0.0;
}

// Clears the table before setting rows, so an element without a row yields 0 for every k. The list
// position is k: the row of carbon gives mbo(1, 6) = 2 and mbo(2, 6) = 4. Some entries are
// negative, and the sign is handed to the caller unchanged.
void mbo_init(mbo_table& mbo, int /*nelem_used*/) {
    mbo.v = {};
    auto row = [&](int z, std::array<int, 6> e) {
        for (int k = 1; k <= 6; ++k)
            mbo.v[z][k] = e[k - 1];
    };
    row(1, {1, 0, 0, 0, 0, 0});
    row(3, {1, 0, 0, 0, 0, 0});
    row(5, {0, 3, 3, 0, 0, 0});
    row(6, {2, 4, 4, 4, 0, 0});
    row(7, {3, -3, -3, 5, 0, 0});
    row(8, {2, 2, 0, 0, 0, 0});
    row(9, {1, 0, 0, 0, 0, 0});
    row(11, {1, 0, 0, 0, 0, 0});
    row(13, {0, 0, 3, 0, 0, 0});
    row(14, {0, 0, 0, 4, 0, 0});
    row(15, {0, -3, -3, 5, 5, 0});
    row(16, {2, -2, -4, -4, 0, 6});
    row(17, {1, 0, 0, 7, 0, 0});
    row(19, {1, 0, 0, 0, 0, 0});
    row(32, {0, 0, 0, 4, 0, 0});
    row(33, {3, 3, -3, 5, 5, 0});
    row(34, {2, -2, 4, -4, 0, -6});
    row(35, {1, 0, 0, 7, 0, 0});
    row(37, {1, 0, 0, 0, 0, 0});
    row(41, {0, 0, 0, 4, 0, 0});
    row(50, {0, 0, 0, 4, 0, 0});
    row(51, {3, 3, -3, 5, 5, 0});
    row(52, {2, -2, 4, -4, 0, -6});
    row(53, {1, 3, 5, 7, 0, 0});
    row(73, {0, 0, 0, 0, 0, 6});
    row(80, {0, 2, 3, 4, 0, 0});
    row(83, {0, 0, 3, 0, 0, 0});
}

// The search expects lower case: \"cl\" gives 17, while \"Cl\" matches nothing and gives -1.
// Direction 's' leaves symbol untouched when z is out of range, and any other direction changes
// neither argument.
void atomic_number_symbol(std::string& symbol, int& z, char direction) {
    if (direction == 'n') {
        std::string s = pad2(symbol);
        z = -1;
        for (int k = 1; k <= 109; ++k) {
            std::string t = pad2(symbols[k]);
            t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
            if (t == s) {
                z = k;
                return;
            }
        }
    } else if (direction == 's') {
        if (z >= 1 && z <= 109) {
            std::string t = pad2(symbols[z]);
            t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
            symbol = t;
        } else {
            z = -1;
        }
    }
}

} // namespace qx::px
