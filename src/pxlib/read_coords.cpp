// XYZ, connection-table, PDB-like, MOL2, OLF and car/.cosmo coordinate readers.
#include <cctype>
#include <cmath>

#include "pxlib/elements.hpp"
#include "pxlib/fields.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

// A bond's atom numbers: the later stages index their atom arrays by them, so a bond to an atom the file
// does not have makes the file unreadable.
bool atoms_of_the_file(int a, int b, int nat) {
    return a >= 1 && a <= nat && b >= 1 && b <= nat;
}

bool contains(const std::string& s, const char* t) {
    return s.find(t) != std::string::npos;
}

void rewind(std::istream& in) {
    in.clear();
    in.seekg(0);
}

// At most 85 leading blanks are removed (the line keeps its length).
void remove_leading_blanks(std::string& line) {
    for (int k = 0; k < 85 && !line.empty() && line[0] == ' '; ++k)
        line = line.substr(1) + ' ';
}

// The integer after "CHARGE=" on a title line: the first blank-separated token, read from its first
// character and the digits right after it when that character is a sign or a digit.
void title_charge(const std::string& line, int& charge) {
    std::size_t p = line.find("CHARGE=");
    if (p == std::string::npos) return;
    std::string tok;
    if (!ld_items(line.substr(p + 7)).next_word(tok) || tok.empty()) return;
    if (tok[0] != '+' && tok[0] != '-' && !std::isdigit(static_cast<unsigned char>(tok[0]))) return;
    std::size_t e = 1;
    while (e < tok.size() && std::isdigit(static_cast<unsigned char>(tok[e])))
        ++e;
    long v = 0;
    if (parse_int(tok.substr(0, e), v)) charge = static_cast<int>(v);
}

void line1_charge(const std::string& line, int& charge) {
    std::size_t p = line.find("CHARGE=");
    if (p == std::string::npos) return;
    int v = 0;
    if (ld_items(line.substr(p + 7)).next(v)) charge = v;
}

std::string upcase_first(std::string s) {
    if (!s.empty() && std::islower(static_cast<unsigned char>(s[0])))
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// The two lines that XYZ and connection-table files share: the counts (with an optional charge) and
// the title. False when the caller must return: a missing or unreadable line (nat = -1) or more atoms
// (or bonds) than the record holds (status 21).
bool read_counts(std::istream& in, int& nat, int* nbo, int maxn, int& charge, int& status) {
    std::string line;
    ld_items counts(line);
    // A negative count is no count: the file is unreadable, as one whose count is no number.
    if (!read_line(in, line, 200) || !(counts = ld_items(line)).next(nat) || (nbo && !counts.next(*nbo)) ||
        nat < 0 || (nbo && *nbo < 0)) {
        nat = -1;
        return false;
    }
    // The bond list has maxbo rows; a file stating more is refused like one with too many atoms.
    if (nat > maxn || (nbo && *nbo > maxbo)) {
        status = 21;
        return false;
    }
    line1_charge(line, charge);
    if (!read_line(in, line, 200)) {
        nat = -1;
        return false;
    }
    title_charge(line, charge);
    return true;
}

// The next atom line with its leading blanks removed; false (nat = -1) at the end of the file.
bool atom_line(std::istream& in, std::string& line, int& nat) {
    if (!read_line(in, line, 200)) {
        nat = -1;
        return false;
    }
    remove_leading_blanks(line);
    return true;
}

} // namespace

void read_xyz(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym, int& ntotcharge,
              int& status) {
    if (!read_counts(in, nat, nullptr, maxn, ntotcharge, status)) return;
    std::string line;
    for (int i = 1; i <= nat; ++i) {
        if (!atom_line(in, line, nat)) return;
        sym[i] = line.substr(0, 2);
        ld_items it(line.substr(2));
        double x = 0, y = 0, z = 0;
        if (!it.next(x) || !it.next(y) || !it.next(z)) {
            nat = -1;
            return;
        }
        xyz[i] = {0.0, x, y, z};
    }
}

void read_ctb(int& nat, int& nbo, int maxn, std::istream& in, bond_list& ibond, symbol_list& sym, int& charge,
              int& status) {
    if (!read_counts(in, nat, &nbo, maxn, charge, status)) return;
    std::string line;
    for (int i = 1; i <= nat; ++i) {
        if (!atom_line(in, line, nat)) return;
        sym[i] = line.substr(0, 2);
    }
    for (int k = 1; k <= nbo; ++k) {
        int a = 0, b = 0;
        if (!read_line(in, line, 200)) {
            nat = -1;
            return;
        }
        ld_items it(line);
        if (!it.next(a) || !it.next(b) || !atoms_of_the_file(a, b, nat)) {
            nat = -1;
            return;
        }
        // A connection table states no bond orders: they are left to the bond-order assignment (a
        // fixed single bond would make every unsaturated molecule impossible).
        ibond[k] = {0, a, b, -1};
    }
}

namespace {

// One atom record of a PDB-like line, or false when the line holds none.
bool pdb_atom(const std::string& line, double& x, double& y, double& z, std::string& name) {
    for (const char* skip : {"REMARK", "remark", "COMPND", "AUTHOR"})
        if (contains(line, skip)) return false;
    const std::size_t d = line.find('.');
    if (d == std::string::npos) return false;
    const std::size_t b = line.find(std::string(9, ' '));
    ld_items it(line);
    std::string rec, res;
    long serial = 0, n = 0;
    if (!it.next_chars(rec, 10) || !it.next(serial) || !it.next_chars(name, 2)) return false;
    if (b == std::string::npos || b >= d) {
        if (!it.next_chars(res, 10) || !it.next(n)) return false;
    } else {
        // Columns b+8 .. d-4 (1-based, b the 1-based start of the run) decide whether an integer
        // stands before the coordinates.
        const std::size_t b1 = b + 1, d1 = d + 1;
        bool blank = true;
        for (std::size_t c = b1 + 8; c + 4 <= d1; ++c)
            if (c - 1 < line.size() && line[c - 1] != ' ') blank = false;
        if (!blank && !it.next(n)) return false;
    }
    return it.next(x) && it.next(y) && it.next(z);
}

} // namespace

void read_pdb(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym) {
    nat = 0;
    std::string line;
    int lines = 0;
    while (lines < 1000 && read_line(in, line, 90)) {
        ++lines;
        double x = 0, y = 0, z = 0;
        std::string name;
        if (contains(line, "REMARK") || contains(line, "remark") || contains(line, "COMPND") ||
            contains(line, "AUTHOR") || !contains(line, "."))
            continue;
        if (!pdb_atom(line, x, y, z, name)) return; // a record that cannot be read ends the file
        if (++nat > maxn) return;
        if (std::isdigit(static_cast<unsigned char>(name[1]))) name[1] = ' ';
        sym[nat] = name;
        xyz[nat] = {0.0, x, y, z};
    }
    // Atom records beyond the 1000-line window would be lost: the molecule is refused as too large
    // rather than read in part.
    if (lines == 1000) {
        double x, y, z;
        std::string name;
        while (read_line(in, line, 90))
            if (pdb_atom(line, x, y, z, name)) {
                nat = maxn + 1;
                return;
            }
    }
}

void read_ml2(int& nat, int& nbo, int maxn, std::istream& in, coords& xyz, bond_list& ibond, symbol_list& sym,
              int& ntotcharge, int& noh, int& status, int iout) {
    std::string line;
    auto fail = [&] { nat = -1; };
    do {
        if (!read_line(in, line, 90)) return fail();
    } while (!contains(line, "@"));
    if (!read_line(in, line, 90) || !read_line(in, line, 90)) return fail();
    {
        ld_items it(line);
        if (!it.next(nat) || !it.next(nbo)) return fail();
    }
    do {
        if (!read_line(in, line, 90)) return fail();
    } while (!(contains(line, "@") && contains(line, "ATOM")));
    if (nat > maxn) {
        status = 21;
        return;
    }
    // The bond list has maxbo rows: a file stating more bonds is refused, not read past its end.
    if (nbo > maxbo) return fail();
    noh = 1;
    double qsum = 0.0;
    int nq = 0;
    for (int k = 1; k <= nat; ++k) {
        if (!read_line(in, line, 90)) return fail();
        const std::size_t d = line.find('.');
        if (d == std::string::npos || d < 2) return fail();
        std::size_t p = std::string::npos;
        for (std::size_t c = d - 2 + 1; c-- > 0;)
            if (line[c] == ' ') {
                p = c;
                break;
            }
        if (p == std::string::npos) return fail();
        const std::string s = pad_to(line.substr(p), 90);
        ld_items it(s);
        double x = 0, y = 0, z = 0;
        std::string type;
        if (!it.next(x) || !it.next(y) || !it.next(z) || !it.next_chars(type, 2)) return fail();
        if (type[1] == '.') type[1] = ' ';
        sym[k] = type;
        xyz[k] = {0.0, x, y, z};
        if (type == "H ") noh = 0;
        const std::size_t run = s.find(std::string(21, ' '));
        if (run != std::string::npos && run > 0) {
            const std::size_t e = run - 1; // 0-based last character of the line's text
            std::size_t q = std::string::npos;
            for (std::size_t c = e + 1; c-- > 0;)
                if (s[c] == ' ') {
                    q = c;
                    break;
                }
            if (q != std::string::npos) {
                const std::string field = s.substr(q + 1, e - q);
                std::string tok;
                if (contains(field, ".") && ld_items(field).next_word(tok) && !tok.empty() &&
                    (tok[0] == '+' || tok[0] == '-' || tok[0] == '.' ||
                     std::isdigit(static_cast<unsigned char>(tok[0])))) {
                    double v = 0;
                    if (parse_real(tok, v)) {
                        qsum += v;
                        ++nq;
                    }
                }
            }
        }
    }
    do {
        if (!read_line(in, line, 90)) return fail();
    } while (!(contains(line, "@") && contains(line, "BOND")));
    for (int i = 1; i <= nbo; ++i) {
        if (!read_line(in, line, 90)) return fail();
        ld_items it(line, &in, 90);
        int num = 0, a = 0, b = 0;
        std::string type;
        if (!it.next(num) || !it.next(a) || !it.next(b) || !it.next_chars(type, 2)) return fail();
        if (!atoms_of_the_file(a, b, nat)) return fail();
        int order = 0;
        if (type == "ar")
            order = -1;
        else if (type == "am")
            order = 1;
        else {
            long v = 0;
            if (!parse_int(trim_right(type), v)) return fail();
            order = static_cast<int>(v);
        }
        ibond[i] = {0, a, b, order};
    }
    if (nq > 0 && noh == 0) {
        if (!nearest_int(qsum, ntotcharge)) return fail();
        write_line(iout, (ld_line() << "NOTE: charge read from ml2" << ntotcharge).s);
    }
}

namespace {

// Atom number of an identifier "a<g>_<r>" from its table, or -1 when it lies outside the table.
int olf_slot(const std::string& text) {
    std::size_t p = text.find("\"a");
    if (p == std::string::npos) return -1;
    p += 2;
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return -1;
    int g = text[p] - '0';
    ++p;
    if (p < text.size() && text[p] != '_') {
        if (!std::isdigit(static_cast<unsigned char>(text[p]))) return -1;
        g = 10 * g + (text[p] - '0');
        ++p;
    }
    if (p >= text.size() || text[p] != '_') return -1;
    std::size_t q = text.find('"', p + 1);
    if (q == std::string::npos) return -1;
    long r = 0;
    if (!ld_items(text.substr(p + 1, q - p - 1)).next(r)) return -1;
    if (g > 19 || r < 0 || r > 221) return -1;
    return g * 222 + static_cast<int>(r) + 1;
}

bool quoted_real(const std::string& line, const char* marker, double& v) {
    std::size_t p = line.find(marker);
    if (p == std::string::npos) return false;
    std::size_t a = line.find('"', p);
    if (a == std::string::npos) return false;
    std::size_t b = line.find('"', a + 1);
    if (b == std::string::npos) return false;
    return ld_items(line.substr(a + 1, b - a - 1)).next(v);
}

} // namespace

void read_olf(int& nat, int& nbo, int maxn, std::istream& in, coords& xyz, symbol_list& sym, bond_list& ibond,
              olf_values& olfval) {
    nat = 0;
    nbo = 0;
    std::array<int, 4441> table{};
    std::string line;
    while (read_line(in, line, 190)) {
        if (!contains(line, "atom") || !contains(line, "element") || !contains(line, "active = \"true\""))
            continue;
        if (++nat > maxn) return;
        std::size_t e = line.find("element");
        std::size_t q = line.find('"', e);
        std::string s = q == std::string::npos ? std::string("  ") : pad_to(line.substr(q + 1, 2), 2);
        if (s[1] == '"') s[1] = ' ';
        sym[nat] = s;
        std::size_t idp = line.find("id =");
        const int slot = idp == std::string::npos ? -1 : olf_slot(line.substr(idp));
        // An identifier outside the table cannot be looked up by the bonds: the file is refused.
        if (slot < 0) {
            nat = -1;
            return;
        }
        table[slot] = nat;
        double x = 0, y = 0, z = 0;
        if (!read_line(in, line, 190) || !quoted_real(line, "x =", x) || !quoted_real(line, "y =", y) ||
            !quoted_real(line, "z =", z)) {
            nat = -1;
            return;
        }
        xyz[nat] = {0.0, x, y, z};
    }
    rewind(in);
    int h = 0;
    bool have = read_line(in, line, 190);
    while (have) {
        if (!contains(line, "bond") || !contains(line, "atom0")) {
            have = read_line(in, line, 190);
            continue;
        }
        std::size_t p0 = line.find("atom0 ="), p1 = line.find("atom1 =");
        int s0 = p0 == std::string::npos ? -1 : olf_slot(line.substr(p0));
        int s1 = p1 == std::string::npos ? -1 : olf_slot(line.substr(p1));
        int a = s0 > 0 ? table[s0] : 0, b = s1 > 0 ? table[s1] : 0;
        if (a == 0 || b == 0) {
            have = read_line(in, line, 190);
            continue;
        }
        if (++nbo > maxn) return;
        ibond[nbo] = {0, a, b, -1};
        olfval[nbo][1] = 0.0;
        if (sym[a] == "H " || sym[b] == "H ") {
            have = read_line(in, line, 190);
            continue;
        }
        ++h;
        olfval[h][1] = 0.0;
        const char* marker = "rotation angle = \"";
        have = false;
        for (int k = 0; k < 12; ++k) {
            if (!read_line(in, line, 190)) {
                nat = -1;
                return;
            }
            std::size_t p = line.find(marker);
            if (p == std::string::npos) {
                have = true; // the closing tag: not looked at again
                break;
            }
            std::size_t e2 = line.find('"', p + 18);
            double v = 0;
            if (!ld_items(line.substr(p + 18, e2 == std::string::npos ? std::string::npos : e2 - p - 18))
                     .next(v)) {
                nat = -1;
                return;
            }
            olfval[h][k + 2] = v;
            olfval[h][1] = k + 1;
        }
        have = read_line(in, line, 190);
    }
}

void read_car(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym, double& etot,
              double& ediel, int& ntotcharge) {
    std::string line;
    if (nat != -99) {
        for (int k = 0; k < 4; ++k)
            if (!read_line(in, line, 90)) {
                nat = -1;
                return;
            }
        nat = 0;
        while (read_line(in, line, 90)) {
            if (line.compare(0, 3, "end") == 0) return;
            double x = 0, y = 0, z = 0;
            if (!fixed_real(line, 6, 15, 9, x) || !fixed_real(line, 21, 15, 9, y) ||
                !fixed_real(line, 36, 15, 9, z))
                return;
            if (nat == maxn) {
                // One atom more than the capacity: refused as a whole, not read in part.
                nat = maxn + 1;
                return;
            }
            ++nat;
            xyz[nat] = {0.0, x, y, z};
            sym[nat] = upcase_first(columns(line, 72, 2));
        }
        return;
    }

    bool gaussian = false;
    for (;;) {
        if (!read_line(in, line, 90)) {
            nat = -1;
            return;
        }
        if (contains(line, "$coord_rad") || contains(line, "$coordinates xyz")) break;
        if (contains(line, "Gaussian")) gaussian = true;
    }
    const bool xyz_section = contains(line, "$coordinates xyz");
    if (!xyz_section && !read_line(in, line, 90)) {
        nat = -1;
        return;
    }
    constexpr double bohr = 0.529177; // the factor of this file's writer
    nat = 0;
    for (;;) {
        if (!read_line(in, line, 90)) break;
        ld_items it(line, &in, 90);
        std::string s;
        double x = 0, y = 0, z = 0;
        int num = 0;
        bool ok = false;
        if (xyz_section)
            ok = it.next_chars(s, 2) && it.next(x) && it.next(y) && it.next(z);
        else if (!gaussian)
            ok = it.next(num) && it.next(x) && it.next(y) && it.next(z) && it.next_chars(s, 2);
        else {
            int z_at = 0;
            ok = it.next(num) && it.next(x) && it.next(y) && it.next(z) && it.next(z_at) && z_at >= 1 &&
                 z_at <= nsym;
            if (ok) s = elem.elemsym[z_at];
        }
        if (!ok) break;
        if (nat == maxn) {
            nat = maxn + 1; // more atoms than the capacity: refused, not read in part
            return;
        }
        ++nat;
        xyz[nat] = {0.0, x * bohr, y * bohr, z * bohr};
        sym[nat] = upcase_first(s);
    }
    rewind(in);
    const char* emark = gaussian ? "Total energy corrected" : "Total energy + OC corr";
    const char* dmark = gaussian ? "Dielectric energy" : "Diel. energy + OC corr. ";
    for (;;) {
        if (!read_line(in, line, 90)) {
            nat = -1;
            return;
        }
        if (contains(line, emark)) {
            if (contains(line, "=")) {
                if (!fixed_real(line, 38, 17, 10, etot)) {
                    nat = -1;
                    return;
                }
            } else {
                if (!read_line(in, line, 90) || !fixed_real(line, 48, 17, 10, etot)) {
                    nat = -1;
                    return;
                }
            }
        }
        if (contains(line, dmark)) {
            if (!fixed_real(line, 38, 17, 10, ediel)) {
                nat = -1;
                return;
            }
            break;
        }
    }
    rewind(in);
    do {
        if (!read_line(in, line, 90)) {
            nat = -1;
            return;
        }
    } while (!contains(line, "$screening_charge"));
    {
        if (!read_line(in, line, 90)) {
            nat = -1;
            return;
        }
        ld_items it(line, &in, 90);
        std::string name, eq;
        double q = 0;
        if (!it.next_word(name) || !it.next_chars(eq, 2) || !it.next(q)) {
            nat = -1;
            return;
        }
        if (!nearest_int(-q, ntotcharge)) {
            nat = -1;
            return;
        }
    }
    etot *= 627.51;
    ediel *= 627.51;
}

} // namespace qx::px
