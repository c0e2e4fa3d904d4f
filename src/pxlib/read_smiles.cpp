// SMILES reader: one SMILES string becomes atoms, written hydrogens, charges, bonds (aromatic bonds
// with order -1), ring closures, cis/trans codes and tetrahedral parities.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "pxlib/elements.hpp"
#include "pxlib/readers.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

constexpr int buflen = 500;
constexpr unsigned char link_mark = 0xA7; // section sign of Latin-1: polymer link atom
constexpr int hydrogen_entry = 0;         // neighbour-list entry of a hydrogen or lone pair

struct smiles_parser {
    const std::string& molname;
    molecule& m;
    atom_marks& bracket;
    int iout;
    std::istream* in_;

    smiles_parser(const std::string& name, molecule& mol, atom_marks& marks, int out, std::istream* in)
        : molname(name), m(mol), bracket(marks), iout(out), in_(in) {}

    std::string buf;
    std::size_t pos = 0;
    int ring_atom[101] = {};  // open-ring table: atom that opened the ring, 0 = free
    int ring_order[101] = {}; // bond order pending at the ring's opening digit
    int ring_dir[101] = {};   // stereo mark written at the ring's opening digit
    int ndigits[maxat + 1] = {};
    bool closes_ring[maxat + 1] = {}; // the atom carries a digit that closed a ring
    std::vector<int> branch;
    std::vector<int> linked;
    int smark[maxat + 1][4] = {}; // stereo marks: slots 1, 2 and the count in slot 3
    int chir[maxat + 1] = {};     // 1 for '@', 2 for '@@'
    bool has_prev[maxat + 1] = {};
    // Neighbours of each atom in the order the SMILES names them: the preceding atom, hydrogens,
    // ring closures in digit order, then branches and the following atom. Pending ring closures
    // are held as -ring number until the ring closes.
    std::vector<int> order[maxat + 1];
    int total_charge = 0;
    int ncharged = 0;

    char at(std::size_t k) const { return k < buf.size() ? buf[k] : ' '; }
    std::string rest(std::size_t n = 4) const {
        return before_blank_run(buf.substr(std::min(pos, buf.size())), n);
    }

    bool fail(int code, const std::string& line) {
        write_line(iout, line);
        m.ierr = code;
        return false;
    }
    bool problem_reading() { return fail(20, (ld_line() << "SKIPPED: problem reading SMILES " << rest()).s); }
    std::string name_word() const { return up_to_first_blank(molname); }

    bool bonded(int a, int b) const {
        for (int k = 1; k <= m.nbo; ++k)
            if ((m.ibond[k][1] == a && m.ibond[k][2] == b) || (m.ibond[k][1] == b && m.ibond[k][2] == a))
                return true;
        return false;
    }
    // A ring closure or polymer link onto a pair that is already bonded (C1C1, C12CC12) would give
    // one pair two bonds, which no later stage and no reader of the unique SMILES accepts.
    bool second_bond() {
        return fail(20, (ld_line() << "SKIPPED: second bond between two atoms in SMILES " << rest()).s);
    }

    bool add_bond(int a, int b, int bond_order) {
        if (m.nbo >= maxbo) return problem_reading();
        ++m.nbo;
        m.ibond[m.nbo] = {0, a, b, bond_order};
        return true;
    }

    bool run();
    bool prepare();
    bool parse_bracket(int o, int& z, bool& aromatic, int& nh);
    bool ring_digit(int c, int r, int b, int sdir);
    void ring_mark(int x, int y, int dir);
    bool complete();
    void cis_trans();
    void parities();
    void charge_cleanup();
};

bool smiles_parser::prepare() {
    dummy.iclos = {};
    std::string name = pad_to(molname, 300);
    if (name.find("    ") == std::string::npos) {
        write_line(iout, (ld_line() << "SKIPPED: SMILES string too long ").s);
        buf = name.substr(4);
        return problem_reading();
    }
    if (name.find("smi:") != std::string::npos || name.find("SMI:") != std::string::npos) {
        buf = name.substr(4);
    } else {
        buf.clear();
        if (in_ == nullptr || !std::getline(*in_, buf)) return problem_reading();
        if (!buf.empty() && buf.back() == '\r') buf.pop_back();
    }
    buf = pad_to(buf, buflen);

    // Text after the SMILES: optionally the molecule name, never part of the SMILES.
    std::size_t i1 = buf.find(' ');
    std::size_t i2 = buf.find(std::string(10, ' '));
    if (i1 < i2) {
        if (pxdb.has("USESMINAM")) {
            buf[i2] = '.';
            std::string nm = buf.substr(i1, 200);
            nm.erase(0, nm.find_first_not_of(' '));
            for (std::size_t k = 0; k < nm.size(); ++k) {
                if (nm[k] != ' ') continue;
                if (k + 1 < nm.size() && nm[k + 1] == ' ') break;
                nm[k] = '_';
            }
            comsdf.sdfname = pad_to(nm, 200);
        }
        for (std::size_t k = i1; k < buf.size(); ++k)
            buf[k] = ' ';
    }
    if (buf.find('.') != std::string::npos)
        return fail(16, (ld_line() << "SKIPPED: SMILES with more than one molecules").s);
    for (std::size_t k; (k = buf.find("[H]")) != std::string::npos;)
        buf = buf.substr(0, k) + "H" + buf.substr(k + 3);
    buf = pad_to(buf, buflen);
    return true;
}

bool smiles_parser::parse_bracket(int o, int& z, bool& aromatic, int& nh) {
    bracket[o] = 1;
    char c1 = at(pos), c2 = at(pos + 1);
    aromatic = std::islower(static_cast<unsigned char>(c1)) != 0;
    std::string sym(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c1))));
    bool two = std::islower(static_cast<unsigned char>(c2)) != 0;
    sym += two ? c2 : ' ';
    z = 0;
    for (int k = 1; k <= 54; ++k)
        if (elem.elemsym[k] == sym) {
            z = k;
            break;
        }
    bool ok = false;
    if (z == 1 || z == 2) {
        ok = true;
        aromatic = false;
    } else if ((z >= 5 && z <= 20) || (z >= 32 && z <= 38) || z == 53 || z == 54) {
        ok = true;
    }
    if ((z == 3 || z == 4) && (o == 1 || pxdb.has("ALLOW_ALKALI"))) {
        ok = true;
        aromatic = false;
    }
    if ((z == 41 || z == 50) && pxdb.has("ALLOW_RARE")) {
        ok = true;
        aromatic = false;
    }
    if (!ok) return fail(17, (ld_line() << "SKIPPED: element unknown or not allowed " << sym).s);
    pos += two ? 2 : 1;

    // Tetrahedral mark: '@' is anticlockwise, '@@' clockwise, seen from the first neighbour.
    int nat_marks = 0;
    nh = 0;
    while (at(pos) == '@') {
        ++nat_marks;
        ++pos;
    }
    chir[o] = (nat_marks == 1 || nat_marks == 2) ? nat_marks : 0;
    if (at(pos) == 'H') {
        ++pos;
        nh = 1;
        if (at(pos) >= '0' && at(pos) <= '4') nh = at(pos++) - '0';
    }
    int q = 0, nsign = 0;
    bool plus_last = false;
    while (at(pos) == '+') {
        ++q;
        ++nsign;
        ++pos;
        plus_last = true;
    }
    while (at(pos) == '-') {
        --q;
        ++nsign;
        ++pos;
        plus_last = false;
    }
    if (nsign == 1 && at(pos) >= '1' && at(pos) <= '9') {
        q *= at(pos) - '0';
        ++pos;
        plus_last = false;
    }
    if (at(pos) == ']' && plus_last && !aromatic && (z == 7 || z == 15)) bracket[o] = 0;
    if (at(pos) != ']') return problem_reading();
    ++pos;
    general.ichg[o] = q;
    total_charge += q;
    if (q != 0) ++ncharged;
    for (int k = 0; k < nh; ++k)
        order[o].push_back(hydrogen_entry);
    return true;
}

// A '/' or '\' at a ring digit marks the ring bond, read from the atom that carries the digit:
// "C/1" is the bond from C to its ring partner. The mark is stored as a chain mark from x to a
// following atom y would be, so a ring-closure bond gives the same cis/trans code as the same
// bond written in the chain.
void smiles_parser::ring_mark(int x, int y, int dir) {
    for (auto [atom, value] : {std::pair{y, x * 1000 + dir}, std::pair{x, -(y * 1000 + dir)}}) {
        if (smark[atom][3] >= 2) {
            m.iwarn = 13;
            continue;
        }
        smark[atom][++smark[atom][3]] = value;
    }
}

bool smiles_parser::ring_digit(int c, int r, int b, int sdir) {
    if (r < 1 || r > 100) return problem_reading();
    if (ndigits[c] >= 3) return fail(29, (ld_line() << "SKIPPED: too many ring indices on atom").s);
    int slot = ++ndigits[c];
    dummy.iclos[c][3] = -std::min(slot, 2);
    if (ring_atom[r] == 0) {
        ring_atom[r] = c;
        ring_order[r] = b;
        ring_dir[r] = sdir;
        if (slot <= 2) dummy.iclos[c][slot] = -r;
        order[c].push_back(-r);
        return true;
    }
    int a = ring_atom[r];
    if (a == c) return problem_reading();
    if (bonded(c, a)) return second_bond();
    int bo = (m.ian[c] < 0 && m.ian[a] < 0) ? -1 : std::max(b, ring_order[r]);
    if (!add_bond(c, a, bo)) return false;
    ring_atom[r] = 0;
    closes_ring[c] = true;
    if (sdir != 0)
        ring_mark(c, a, sdir);
    else if (ring_dir[r] != 0)
        ring_mark(a, c, ring_dir[r]);
    ring_dir[r] = 0;
    if (slot <= 2) dummy.iclos[c][slot] = a;
    for (int s = 1; s <= 2; ++s)
        if (dummy.iclos[a][s] == -r) dummy.iclos[a][s] = c;
    order[c].push_back(a);
    std::replace(order[a].begin(), order[a].end(), -r, c);
    return true;
}

bool smiles_parser::run() {
    if (!prepare()) return false;
    m.nat = 0;
    m.nbo = 0;
    m.nhtot = 0;
    if (buf.compare(0, 3, "HH ") == 0) {
        m.nat = 2;
        m.nhtot = 2;
        m.ian[1] = m.ian[2] = 1;
        m.nhyd[1] = 1;
        m.ncon[1] = 0;
        return true;
    }
    int p = 0;    // previous atom
    int b = 0;    // pending bond order (none before the first atom)
    int sdir = 0; // pending stereo mark direction
    for (;;) {
        int o = m.nat + 1;
        if (o > maxat) return fail(21, (ld_line() << "SKIPPED: molecule too large! " << name_word()).s);
        m.nat = o;
        m.iatpar[o] = m.ncon[o] = m.nhyd[o] = 0;
        general.ichg[o] = 0;
        smark[o][1] = smark[o][2] = smark[o][3] = 0;
        order[o].clear();
        chir[o] = 0;
        bracket[o] = 0;
        int h_before = 0;
        if (o == 1 && at(pos) == 'H') {
            ++pos;
            h_before = 1;
            order[o].push_back(hydrogen_entry);
        }
        if (sdir != 0 && p > 0) {
            smark[o][1] = p * 1000 + sdir;
            smark[o][3] = 1;
        }
        if (p > 0 && at(pos) == 'H') {
            // A hydrogen written as an atom belongs to the atom before it.
            ++m.nhyd[p];
            ++m.nhtot;
            m.nat = o - 1;
            ++pos;
            order[p].push_back(hydrogen_entry);
        } else {
            if (p > 0) {
                if (!add_bond(p, o, b)) return false;
                if (sdir != 0) {
                    if (smark[p][3] < 2) {
                        smark[p][++smark[p][3]] = -(o * 1000 + sdir);
                    } else {
                        m.iwarn = 13;
                    }
                }
                sdir = 0;
                order[p].push_back(o);
                order[o].push_back(p);
                has_prev[o] = true;
            }
            int z = 0, nh = 0;
            bool aromatic = false;
            char c = at(pos);
            if (c == '[') {
                ++pos;
                if (!parse_bracket(o, z, aromatic, nh)) return false;
            } else if (c == 'C' && at(pos + 1) == 'l') {
                z = 17;
                pos += 2;
            } else if (c == 'B' && at(pos + 1) == 'r') {
                z = 35;
                pos += 2;
            } else if (const char* f = c != '\0' ? std::strchr("CNOPSFIB", c) : nullptr; f != nullptr) {
                const int zs[8] = {6, 7, 8, 15, 16, 9, 53, 5};
                z = zs[f - "CNOPSFIB"];
                ++pos;
            } else if (const char* g = c != '\0' ? std::strchr("cnops", c) : nullptr; g != nullptr) {
                const int zs[5] = {6, 7, 8, 15, 16};
                z = zs[g - "cnops"];
                aromatic = true;
                ++pos;
            } else {
                return fail(31, (ld_line() << "SKIPPED: unresolved atom in smiles" << buf).s);
            }
            m.ian[o] = aromatic ? -z : z;
            if (aromatic && p > 0 && m.ian[p] < 0) m.ibond[m.nbo][3] = -1;
            m.nhyd[o] = nh + h_before;
            m.nhtot += nh + h_before;
            p = o;
            b = 1;
        }
        // Bond symbols, branches and ring digits up to the next atom or the end.
        for (;;) {
            char c = at(pos);
            unsigned char uc = static_cast<unsigned char>(c);
            if (c == '-')
                b = 1;
            else if (c == '=')
                b = 2;
            else if (c == '#')
                b = 3;
            else if (c == ':')
                b = -1;
            else if (c == '/')
                sdir = 1;
            else if (c == '\\')
                sdir = 2;
            else if (c == '(')
                branch.push_back(p);
            else if (c == ')') {
                if (branch.empty()) return problem_reading();
                p = branch.back();
                branch.pop_back();
            } else if (c >= '0' && c <= '9') {
                if (!ring_digit(p, c == '0' ? 100 : c - '0', b, sdir)) return false;
                b = 1;
                sdir = 0;
            } else if (c == '%') {
                char d1 = at(pos + 1), d2 = at(pos + 2);
                if (!std::isdigit(static_cast<unsigned char>(d1)) ||
                    !std::isdigit(static_cast<unsigned char>(d2))) {
                    ++pos;
                    return problem_reading();
                }
                pos += 2;
                if (!ring_digit(p, (d1 - '0') * 10 + (d2 - '0'), b, sdir)) return false;
                b = 1;
                sdir = 0;
            } else if (uc == link_mark) {
                linked.push_back(p);
            } else if (c == ' ') {
                return complete();
            } else {
                break;
            }
            ++pos;
        }
    }
}

bool smiles_parser::complete() {
    // A digit opened on an atom that also closes rings and never closed again (c122, c132: a digit
    // written twice or one too many) is a typing error in a ring system, not a ring.
    for (int r = 1; r <= 100; ++r)
        if (ring_atom[r] != 0 && closes_ring[ring_atom[r]])
            return fail(20, (ld_line() << "SKIPPED: ring bond left open in SMILES " << name_word()).s);
    if (!linked.empty()) {
        int a = linked[0];
        int c = linked.size() >= 2 ? linked[1] : 1;
        // The link joins the first marked atom to the second, or to atom 1: an atom marked twice,
        // or atom 1 marked alone, would be bonded to itself.
        if (a == c)
            return fail(
                20, (ld_line() << "SKIPPED: polymer link of an atom to itself in SMILES " << name_word()).s);
        if (bonded(a, c)) return second_bond();
        if (!add_bond(a, c, 1)) return false;
        general.lpolymer = 1;
    }
    // Neighbour lists in bond order.
    for (int i = 1; i <= m.nat; ++i)
        m.ncon[i] = 0;
    m.ibster.fill(0);
    for (int k = 1; k <= m.nbo; ++k) {
        int a = m.ibond[k][1], c = m.ibond[k][2];
        for (int x : {a, c}) {
            if (m.ncon[x] >= maxnb)
                return fail(20, (ld_line() << "SKIPPED: more than 6 neighbors in SMILES " << rest()).s);
            ++m.ncon[x];
        }
        m.icon[a][m.ncon[a]] = c;
        m.icon[c][m.ncon[c]] = a;
    }
    // Written hydrogens take neighbour places too: [CH4] with three neighbours has seven.
    for (int i = 1; i <= m.nat; ++i)
        if (m.ncon[i] + m.nhyd[i] > maxnb)
            return fail(20, (ld_line() << "SKIPPED: more than 6 neighbors in SMILES " << rest()).s);
    cis_trans();
    for (int i = 1; i <= m.nat; ++i) {
        m.ian[i] = std::abs(m.ian[i]);
        m.ncon[i] = 0;
        for (int s = 1; s <= maxnb; ++s)
            m.icon[i][s] = m.ibcon[i][s] = 0;
    }
    for (int k = 1; k <= m.nbo; ++k) {
        int a = m.ibond[k][1], c = m.ibond[k][2];
        ++m.ncon[a];
        m.icon[a][m.ncon[a]] = c;
        m.ibcon[a][m.ncon[a]] = k;
        ++m.ncon[c];
        m.icon[c][m.ncon[c]] = a;
        m.ibcon[c][m.ncon[c]] = k;
    }
    parities();
    const int nchg_written = total_charge;
    charge_cleanup();
    if (ncharged > 0) {
        write_line(iout, (ld_line() << "WARNING: charges in molecule! " << name_word() << ncharged).s);
        m.iwarn = 90;
    }
    if (nchg_written != 0) {
        write_line(iout, (ld_line() << "WARNING: molecule charged! " << name_word()).s);
        m.iwarn = 90 + nchg_written;
    }
    general.nchgsum = nchg_written;
    return true;
}

void smiles_parser::cis_trans() {
    // Direction and reference neighbour of the last mark of atom x. For the first atom of the
    // double bond a direction counts as written when the neighbour comes first ("F/C="), for the
    // second when the neighbour follows ("=C/F"); the other way round it is reversed. Written in a
    // chain the first atom never has a following-neighbour mark of that kind and the second never
    // a preceding one, but a ring-closure bond gives either atom either kind.
    auto last_mark = [&](int x, bool first_atom, int& dir, int& ref) {
        int n = smark[x][3];
        dir = 0;
        ref = 0;
        int prev_dir = 0;
        for (int s = 1; s <= n && s <= 2; ++s) {
            int v = smark[x][s];
            int d = std::abs(v) % 1000;
            int eff = v < 0 ? 3 - d : d;
            if (s > 1 && eff == prev_dir && eff != 0) m.iwarn = 13;
            prev_dir = eff;
            dir = (v < 0) == first_atom ? 3 - d : d;
            ref = std::abs(v) / 1000;
        }
    };
    for (int k = 1; k <= m.nbo; ++k) {
        m.ibster[k] = 0;
        if (m.ibond[k][3] != 2) continue;
        int a = m.ibond[k][1], c = m.ibond[k][2];
        int da, ra, dc, rc;
        last_mark(a, true, da, ra);
        last_mark(c, false, dc, rc);
        if (da == 0 && dc == 0) {
            m.ibster[k] = 3;
            continue;
        }
        if (da == 0 || dc == 0) {
            m.iwarn = 13;
            continue;
        }
        int code = da == dc ? 2 : 1;
        for (auto [x, other, ref] : {std::tuple{a, c, ra}, std::tuple{c, a, rc}}) {
            int seen = 0;
            for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s) {
                int y = m.icon[x][s];
                if (y == other) continue;
                if (++seen == 2 && y == ref) code = 3 - code;
            }
        }
        m.ibster[k] = code;
    }
}

void smiles_parser::parities() {
    for (int j = 1; j <= m.nat; ++j) {
        if (chir[j] == 0) continue;
        std::vector<int> l = order[j];
        if (std::any_of(l.begin(), l.end(), [](int v) { return v < 0; })) continue;
        if (l.size() == 3 && std::count(l.begin(), l.end(), hydrogen_entry) == 0)
            l.insert(l.begin() + (has_prev[j] ? 1 : 0), hydrogen_entry); // lone pair
        if (l.size() != 4 || std::count(l.begin(), l.end(), hydrogen_entry) > 1) continue;
        std::vector<int> t;
        for (int s = 1; s <= std::min(m.ncon[j], maxnb); ++s)
            t.push_back(m.icon[j][s]);
        if (t.size() < 4) t.push_back(hydrogen_entry);
        std::vector<int> ls = l, ts = t;
        std::sort(ls.begin(), ls.end());
        std::sort(ts.begin(), ts.end());
        if (ls != ts || std::adjacent_find(ts.begin(), ts.end()) != ts.end()) continue;
        // Parity of the permutation that takes the written order to the stored order.
        int swaps = 0;
        for (int x = 0; x < 4; ++x)
            for (int y = x + 1; y < 4; ++y) {
                auto px = std::find(t.begin(), t.end(), l[x]) - t.begin();
                auto py = std::find(t.begin(), t.end(), l[y]) - t.begin();
                if (px > py) ++swaps;
            }
        m.iatpar[j] = swaps % 2 == 0 ? chir[j] : 3 - chir[j];
    }
}

bool has_multiple_bond(const molecule& m, int x) {
    for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s)
        if (m.ibond[m.ibcon[x][s]][3] >= 2 && m.ian[m.icon[x][s]] != 6) return true;
    return false;
}

void smiles_parser::charge_cleanup() {
    auto& q = general.ichg;
    auto opposite_pass = [&] {
        for (int k = 1; k <= m.nbo; ++k) {
            int a = m.ibond[k][1], c = m.ibond[k][2];
            if (m.ibond[k][3] > 0 && q[a] * q[c] < 0) {
                ++m.ibond[k][3];
                for (int x : {a, c}) {
                    q[x] += q[x] > 0 ? -1 : 1;
                    if (q[x] == 0) --ncharged;
                }
            }
        }
    };
    opposite_pass();
    if (!pxdb.has("LOCCH")) {
        auto min_order = [&](int x) {
            int mn = 99;
            for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s)
                mn = std::min(mn, m.ibond[m.ibcon[x][s]][3]);
            return mn;
        };
        if (m.nat >= 2) {
            for (int i = 1; i <= m.nat; ++i) {
                bool oxygen = m.ian[i] == 8 && q[i] == -1;
                bool sulfur = m.ian[i] == 16 && q[i] == -1 && m.ncon[i] == 1;
                if (!(oxygen || sulfur) || m.ncon[i] < 1) continue;
                int x = m.icon[i][1];
                if (min_order(x) < 1) continue;
                // Only a centre that already has a multiple bond to a hetero atom (carboxylate,
                // sulfonate, phosphate) takes the charge over; moved onto the carbon of an alkoxide it
                // would cost that carbon two of its hydrogens, onto a phenolate or enolate carbon it
                // would break the ring or chain it belongs to.
                if (!has_multiple_bond(m, x)) continue;
                if (q[x] != 0) --ncharged;
                q[i] = 0;
                q[x] -= 1;
                ++m.ibond[m.ibcon[i][1]][3];
            }
        }
        for (int k = 1; k <= m.nbo; ++k) {
            if (m.ibond[k][3] != 1) continue;
            int a = m.ibond[k][1], c = m.ibond[k][2];
            int n = 0, y = 0;
            if (m.ian[c] == 7 && q[c] == -1) {
                n = c;
                y = a;
            } else if (m.ian[a] == 7 && q[a] == -1) {
                n = a;
                y = c;
            }
            if (n == 0) continue;
            bool aromatic_bond = false;
            for (int s = 1; s <= std::min(m.ncon[y], maxnb); ++s)
                if (m.ibond[m.ibcon[y][s]][3] == -1) aromatic_bond = true;
            if (!aromatic_bond) continue;
            if (q[y] != 0) --ncharged;
            q[n] = 0;
            q[y] -= 1;
            m.ibond[k][3] = 2;
        }
        opposite_pass();
    }
}

} // namespace

void read_smiles(const std::string& molname, molecule& m, std::istream* in, atom_marks& bracket, int iout) {
    m.ierr = 0;
    bracket.fill(0);
    smiles_parser p(molname, m, bracket, iout, in);
    p.run();
}

} // namespace qx::px
