// SD/MOL record reader (V2000 connection table) and the completion of the structure read.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "pxlib/elements.hpp"
#include "pxlib/fields.hpp"
#include "pxlib/readers.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

// Reads one line as a text of 200 characters; false at the end of the file.
bool read_record(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = pad_to(line, 200);
    return true;
}

// The text of a fixed field without its blanks, which an integer edit descriptor ignores.
std::string iw_field(const std::string& line, std::size_t start, std::size_t w) {
    std::string t;
    for (char c : start < line.size() ? line.substr(start, w) : std::string())
        if (c != ' ') t += c;
    return t;
}

// Integer edit descriptor iw: blanks are ignored, an empty field is 0.
bool read_iw(const std::string& line, std::size_t start, std::size_t w, int& v) {
    const std::string t = iw_field(line, start, w);
    if (t.empty()) {
        v = 0;
        return true;
    }
    long x = 0;
    if (!whole_number(t, x)) return false;
    v = static_cast<int>(x);
    return true;
}

// List-directed items of one line: blanks and commas separate them.
std::vector<std::string> ld_items(const std::string& s) {
    std::vector<std::string> r;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!cur.empty()) r.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) r.push_back(cur);
    return r;
}

// A number that does not fit an int is unreadable, as an integer read of it fails.
bool ld_int(const std::string& t, int& v) {
    long x = 0;
    if (!whole_number(t, x) || x < INT_MIN || x > INT_MAX) return false;
    v = static_cast<int>(x);
    return true;
}

// CAS registry number p1-p2-p3 with its check digit.
bool cas_number(const std::string& v, int& p1, int& p2, int& p3) {
    std::size_t d1 = v.find('-');
    if (d1 == std::string::npos || d1 + 3 >= v.size() || v[d1 + 3] != '-') return false;
    std::string a = v.substr(0, d1), b = v.substr(d1 + 1, 2), c = v.substr(d1 + 4);
    a.erase(0, a.find_first_not_of(' '));
    c = up_to_first_blank(c);
    if (!ld_int(a, p1) || !ld_int(b, p2) || !ld_int(c, p3)) return false;
    return true;
}

bool cas_check_digit_ok(int p1, int p2, int p3) {
    long num = static_cast<long>(p1) * 100 + p2;
    std::string d = std::to_string(num);
    if (d.size() > 8) return false;
    d = std::string(8 - d.size(), '0') + d;
    int sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += (8 - k) * (d[k] - '0');
    return sum % 10 == p3;
}

std::string name_from_value(std::string v) {
    v.erase(0, v.find_first_not_of(' '));
    std::size_t dbl = v.find("  ");
    for (std::size_t k = 0; k < v.size() && k < dbl; ++k)
        if (v[k] == ' ') v[k] = '_';
    // The full stop goes over the first blank (or the carriage return before it) and the text after it
    // stays.
    v = pad_to(v, 200);
    if (v.find('.') == std::string::npos) {
        std::size_t bl = v.find(' ');
        if (bl == std::string::npos) bl = v.size() - 1;
        if (bl > 0 && v[bl - 1] == '\r') --bl;
        v[bl] = '.';
    }
    return v;
}

struct sd_reader {
    const std::string& molname;
    molecule& m;
    std::istream& in;
    int iout;
    double zsum = 0.0;
    int ncharged = 0;
    int chgsum = 0;

    std::string header; // the data item whose value is the molecule name ("" none)

    std::string name_word() const { return up_to_first_blank(molname); }
    void msg(const std::string& s) { write_line(iout, s); }

    // The next line of the file; the count goes on over the records of one file.
    bool record(std::string& line) {
        if (!read_record(in, line)) return false;
        ++comsdf.lines_read;
        return true;
    }
    // Code 2 for a value of the line read last that is no value of a molecule: NaN where a coordinate
    // belongs is not a typing slip to pass over in silence, and the caller's error text says where it is.
    bool refused(const std::string& what) {
        m.ierr = 2;
        m.ierr_detail = "line " + std::to_string(comsdf.lines_read) + " of " + name_word() + ": " + what;
        return false;
    }

    void name_field();
    bool atoms_and_bonds();
    void data_lines(int nsdf_entry);
    void complete();
};

void sd_reader::name_field() {
    if (!pxdb.has("USENAM=<")) return;
    std::string t = pxdb.keywords.substr(pxdb.keywords.find("USENAM=<") + 7, 40);
    std::size_t gt = t.find('>');
    if (gt == std::string::npos)
        msg((ld_line() << "NOTE: USENAM not accepted, missing >").s);
    else
        header = t.substr(0, gt + 1);
}

bool sd_reader::atoms_and_bonds() {
    std::string line;
    if (m.nsdf == 0) {
        comsdf.lines_read = 0;
        for (int k = 0; k < 3; ++k)
            if (!record(line)) return m.ierr = 2, false;
        if (!record(line)) return m.ierr = 2, false;
        for (auto [first, count, what] :
             {std::tuple{0, &m.nat, "atom count"}, std::tuple{3, &m.nbo, "bond count"}})
            if (!read_iw(line, first, 3, *count)) {
                const std::string field = iw_field(line, first, 3);
                if (nonfinite_real(field))
                    return refused(std::string("the ") + what + " \"" + field + "\" is not a finite number");
                return m.ierr = 2, false;
            }
    } else {
        m.nat = comsdf.nat_next;
        m.nbo = comsdf.nbo_next;
    }
    if (std::max(m.nat, m.nbo) > maxat) {
        msg((ld_line() << "SKIPPED: molecule too large! " << name_word()).s);
        m.ierr = 21;
        return true; // the record is still read to its end
    }
    // The counts line is the line read last, in this call or in the look-ahead of the one before.
    for (auto [count, what] : {std::pair{m.nat, "atom count"}, std::pair{m.nbo, "bond count"}})
        if (count < 0)
            return refused(std::string("the ") + what + " " + std::to_string(count) + " is negative");
    const bool single = m.nat == 1;
    for (int i = 1; i <= m.nat; ++i) {
        m.iatpar[i] = 0;
        general.ichg[i] = 0;
        if (!record(line)) return m.ierr = 2, false;
        auto it = ld_items(line);
        double x, y, z;
        int dmass = 0, code = 0, parity = 0;
        bool ok = it.size() >= 6 && parse_real(it[0], x) && parse_real(it[1], y) && parse_real(it[2], z) &&
                  ld_int(it[4], dmass) && ld_int(it[5], code);
        if (ok && !(it.size() >= 7 && ld_int(it[6], parity))) parity = 0;
        for (std::size_t c = 0; c < 3 && !ok && c < it.size(); ++c)
            if (nonfinite_real(it[c]))
                return refused(std::string(1, char('x' + c)) + " coordinate \"" + it[c] +
                               "\" is not a finite number");
        if (!ok) return m.ierr = 2, false;
        coord.xyz[i] = {0.0, x, y, z};
        zsum += z * z;
        std::string sym = pad_to(it[3], 2);
        if (dmass != 0) {
            msg((ld_line() << "WARNING: isotopes are ignored! " << before_blank_run(pad_to(molname, 300), 4))
                    .s);
            m.iwarn = 12;
        }
        if (parity == 1) m.iatpar[i] = 2;
        if (parity == 2) m.iatpar[i] = 1;
        m.ibster[i] = parity;
        int zz = 0;
        for (int k = 1; k <= nsym && zz == 0; ++k)
            if (elem.elemsym[k] == sym || elem.elemsymu[k] == sym) zz = k;
        static const int always[] = {1,  2,  5,  6,  7,  8,  9,  10, 13, 14, 15,
                                     16, 17, 18, 32, 33, 34, 35, 36, 53, 54, 86};
        static const int alkali[] = {3, 11, 19, 37, 55, 4, 12, 20, 38, 56};
        static const int rare[] = {41, 50, 73, 83};
        auto in_list = [zz](const auto& l) {
            return std::find(std::begin(l), std::end(l), zz) != std::end(l);
        };
        bool ok_el =
            zz > 0 && (in_list(always) || (in_list(alkali) && (pxdb.has("ALLOW_ALKALI") || single)) ||
                       (in_list(rare) && pxdb.has("ALLOW_RARE")));
        if (!ok_el) {
            msg((ld_line() << "SKIPPED: element unknown " << sym).s);
            m.ierr = 17;
            return true;
        }
        m.ian[i] = zz;
        if (code == 4) {
            msg((ld_line() << "SKIPPED: biradical not supported! " << name_word()).s);
            m.ierr = 32;
            return true;
        }
        // A charge beyond the connection table's -15 ... +15 would only overflow the sums: unreadable.
        if (!pxdb.has("SDFXYZ") && code != 0 && std::abs(4 - static_cast<long>(code)) > 15)
            return m.ierr = 2, false;
        if (!pxdb.has("SDFXYZ") && code != 0) {
            general.ichg[i] = 4 - code;
            chgsum += 4 - code;
            ++ncharged;
        }
        m.nhyd[i] = 0;
        m.ncon[i] = 0;
        for (int s = 1; s <= maxnb; ++s)
            m.icon[i][s] = 0;
    }
    if (zsum < 0.01) {
        msg((ld_line() << "WARNING: structure flat! ").s);
        m.iwarn = 1;
    }
    for (int k = 1; k <= m.nbo; ++k) {
        if (!record(line)) return m.ierr = 2, false;
        int a, b, t;
        if (!read_iw(line, 0, 3, a) || !read_iw(line, 3, 3, b) || !read_iw(line, 6, 3, t))
            return m.ierr = 2, false;
        if (a < 1 || a > m.nat || b < 1 || b > m.nat || a == b) return m.ierr = 2, false;
        m.ibond[k] = {0, a, b, t == 4 ? -1 : t};
        if (pxdb.has("DEBUG")) msg((ld_line() << "DEBUG: bond" << k << a << b << t).s);
    }
    // Every atom must be reached from atom 1 over the bonds.
    if (m.nat > 0) {
        std::vector<int> mark(m.nat + 1, 0);
        mark[1] = 1;
        for (bool changed = true; changed;) {
            changed = false;
            for (int k = 1; k <= m.nbo; ++k) {
                int a = m.ibond[k][1], b = m.ibond[k][2];
                if (mark[a] != mark[b]) {
                    mark[a] = mark[b] = 1;
                    changed = true;
                }
            }
        }
        if (pxdb.has("DEBUG"))
            for (int i = 1; i <= m.nat; ++i)
                msg((ld_line() << "DEBUG: connect" << i << mark[static_cast<std::size_t>(i)]).s);
        if (std::count(mark.begin() + 1, mark.end(), 0) > 0) {
            msg((ld_line() << "WARNING: atoms not connected! " << name_word()).s);
            m.ierr = 22;
        }
    }
    return true;
}

void sd_reader::data_lines(int nsdf_entry) {
    m.nsdf = ~nsdf_entry;
    comsdf.sdfname = std::string(200, ' ');
    bool first_chg = true;
    std::string line;
    for (int n = 0; n < 100000; ++n) {
        if (!record(line)) return;
        if (line.compare(0, 4, "$$$$") == 0 || (!line.empty() && line[0] == '\x1a')) {
            // Look ahead: counts of the next record (a 0x1A line counts as its first header line).
            int skip = line[0] == '\x1a' ? 2 : 3;
            std::string h;
            for (int k = 0; k < skip; ++k)
                if (!record(h)) return;
            if (!record(h)) return;
            int na = 0, nb = 0;
            if (!read_iw(h, 0, 3, na) || !read_iw(h, 3, 3, nb)) return;
            comsdf.nat_next = na;
            comsdf.nbo_next = nb;
            m.nsdf = nsdf_entry + 1;
            if (pxdb.has("DEBUG")) msg((ld_line() << "DEBUG: nsdf,msdf" << m.nsdf << nsdf_entry).s);
            return;
        }
        if (line.find("<TOTAL_CHARGE>") != std::string::npos) {
            std::string v;
            if (!record(v)) return;
            double x;
            auto it = ld_items(v);
            // A charge beyond every integer makes the item unreadable, as an unreadable charge line.
            if (!it.empty() && parse_real(it[0], x) && !nearest_int(x, general.nchgsum)) {
                refused("the total charge \"" + it[0] + "\" is no integer charge");
                return;
            }
            if (!it.empty() && nonfinite_real(it[0])) {
                refused("the total charge \"" + it[0] + "\" is not a finite number");
                return;
            }
            continue;
        }
        if (std::size_t p = line.find("CHG"); p != std::string::npos) {
            auto it = ld_items(line.substr(p + 3));
            int cnt = 0;
            // A count of more pairs than the line holds is unreadable. An unreadable charge line ends the
            // reading there: no look-ahead, so the caller takes no further record from the file.
            if (it.empty() || !ld_int(it[0], cnt) || cnt < 0 ||
                static_cast<std::size_t>(cnt) > (it.size() - 1) / 2) {
                m.ierr = 2;
                return;
            }
            if (first_chg) {
                for (int i = 1; i <= maxat; ++i)
                    general.ichg[i] = 0;
                chgsum = 0;
                ncharged = 0;
                first_chg = false;
            }
            ncharged += cnt;
            for (int k = 0; k < cnt; ++k) {
                int a = 0, q = 0;
                // The connection table's charges run from -15 to +15; larger ones would only
                // overflow the sums.
                if (!ld_int(it[1 + 2 * k], a) || !ld_int(it[2 + 2 * k], q) || a < 1 || std::abs(q) > 15) {
                    m.ierr = 2;
                    return;
                }
                if (a > maxat) {
                    msg((ld_line() << "SKIPPED: molecule too large! " << name_word()).s);
                    if (m.ierr == 0) m.ierr = 21;
                    break;
                }
                // A charge on an atom the record does not have cannot be placed.
                if (a > m.nat) {
                    m.ierr = 2;
                    return;
                }
                if (pxdb.has("SDFXYZ")) q = 0;
                general.ichg[a] += q;
                chgsum += q;
            }
            continue;
        }
        bool cas_line = line.find("CAS") != std::string::npos || line.find("cas") != std::string::npos;
        bool name_line = !header.empty() && line.find(header) != std::string::npos;
        if (cas_line || name_line) {
            std::string v;
            if (!record(v)) return;
            int p1, p2, p3;
            if (cas_number(trim_right(v), p1, p2, p3)) {
                if (!cas_check_digit_ok(p1, p2, p3)) {
                    msg((ld_line() << "WARNING: inconsistent CAS-No. in SDF file").s);
                } else if (name_line) {
                    std::string a = std::to_string(p1);
                    if (a.size() < 6)
                        a = (pxdb.has("NOCASFILL") ? std::string() : std::string(6 - a.size(), '0')) + a;
                    std::string b = std::to_string(p2);
                    if (b.size() < 2) b = "0" + b;
                    comsdf.sdfname = pad_to(a + "-" + b + "-" + std::to_string(p3) + ".", 200);
                }
            } else if (name_line) {
                comsdf.sdfname = name_from_value(trim_right(v));
            } else {
                comsdf.sdfname = std::string(200, ' ');
            }
        }
    }
}

void sd_reader::complete() {
    // 1. Bonds to hydrogen go behind all other bonds, each group keeping its order.
    std::stable_partition(m.ibond.begin() + 1, m.ibond.begin() + 1 + m.nbo,
                          [&](const arr1<int, 3>& b) { return m.ian[b[1]] != 1 && m.ian[b[2]] != 1; });
    const int nread = m.nbo;
    // 2. Link markers and hydrogen folding.
    std::vector<arr1<int, 3>> kept, dropped;
    int nmark = 0, end1 = 0, end2 = 0;
    for (int k = 1; k <= nread; ++k) {
        auto b = m.ibond[k];
        int a = b[1], c = b[2];
        if (m.ipolz > 0 && (m.ian[a] == m.ipolz || m.ian[c] == m.ipolz)) {
            int marker = m.ian[a] == m.ipolz ? a : c;
            int partner = marker == a ? c : a;
            ++nmark;
            if (end1 == 0)
                end1 = partner;
            else if (end2 == 0)
                end2 = partner;
            m.ian[marker] = 1;
            dropped.push_back(b);
        } else if (m.ian[a] == 1 || m.ian[c] == 1) {
            for (auto [x, h] : {std::pair{a, c}, std::pair{c, a}}) {
                if (m.ian[h] != 1) continue;
                ++m.nhyd[x];
                if (7 - m.nhyd[x] >= 1) m.icon[x][7 - m.nhyd[x]] = h;
            }
            dropped.push_back(b);
        } else {
            kept.push_back(b);
        }
    }
    bool kept_in_front = false;
    auto restore = [&] {
        // The kept bonds at the front may have had their orders raised meanwhile (opposite charges,
        // moved oxygen charges): take them from there, not from the copies made while sorting.
        if (kept_in_front)
            for (std::size_t k = 0; k < kept.size(); ++k)
                kept[k] = m.ibond[static_cast<int>(k) + 1];
        int k = 0;
        for (auto& b : kept)
            m.ibond[++k] = b;
        for (auto& b : dropped)
            if (k < maxbo) m.ibond[++k] = b;
        m.nbo = k;
    };
    // 3. Link bond.
    if (nmark != 0 && nmark != 2) {
        msg((ld_line() << "SKIPPED: number of polymer bonds not equal 2").s);
        m.ierr = 61;
        restore();
        return;
    }
    if (nmark == 2) {
        general.lpolymer = 1;
        kept.push_back({0, end1, end2, 1});
    }
    // 4. Kept bonds first.
    m.nhtot = static_cast<int>(dropped.size()) - nmark;
    const int nkept = static_cast<int>(kept.size());
    for (int k = 0; k < nkept; ++k)
        m.ibond[k + 1] = kept[k];
    kept_in_front = true;
    if (m.nat + m.nhtot == 0) {
        msg((ld_line() << "SKIPPED: no atoms found! " << name_word()).s);
        m.ierr = 23;
        restore();
        return;
    }
    // Only the hydrogen molecule is taken without a heavy atom.
    if (m.nhtot == m.nat || (m.hydrogens_only() && m.nat != 2)) {
        msg((ld_line() << "SKIPPED: only hydrogens! " << name_word()).s);
        m.ierr = 24;
        restore();
        return;
    }
    // 5. Neighbour lists of the heavy-atom graph.
    m.add_bond_neighbours(nkept);
    // 6. Neighbour order of stereocentres.
    const bool flat = zsum < 0.01;
    auto swap12 = [&](int i) {
        std::swap(m.icon[i][1], m.icon[i][2]);
        std::swap(m.ibcon[i][1], m.ibcon[i][2]);
    };
    // The parity of a record counts its neighbours in ascending atom order, a hydrogen (or the free
    // place of a three-neighbour centre) last; the parity kept belongs to the stored order, so it is
    // reversed when the bond lines list the neighbours in an odd permutation of ascending order.
    auto odd_order = [&](int i) {
        int inversions = 0;
        for (int s = 1; s <= std::min(m.ncon[i], maxnb); ++s)
            for (int t = s + 1; t <= std::min(m.ncon[i], maxnb); ++t)
                if (m.icon[i][s] > m.icon[i][t]) ++inversions;
        return inversions % 2 == 1;
    };
    for (int i = 1; i <= m.nat; ++i) {
        if (!flat) {
            if (m.iatpar[i] > 0 && odd_order(i)) m.iatpar[i] = 3 - m.iatpar[i];
            if (m.ncon[i] > 2 && m.ncon[i] + m.nhyd[i] == 4) {
                double r[4][3];
                for (int s = 1; s <= 3; ++s)
                    for (int d = 0; d < 3; ++d)
                        r[s][d] = coord.xyz[m.icon[i][s]][d + 1] - coord.xyz[i][d + 1];
                double cx = r[1][1] * r[2][2] - r[1][2] * r[2][1];
                double cy = r[1][2] * r[2][0] - r[1][0] * r[2][2];
                double cz = r[1][0] * r[2][1] - r[1][1] * r[2][0];
                if (cx * r[3][0] + cy * r[3][1] + cz * r[3][2] < 0.0) {
                    swap12(i);
                    if (m.iatpar[i] > 0) m.iatpar[i] = 3 - m.iatpar[i];
                }
            }
        } else if (m.ibster[i] > 0) {
            if (m.ncon[i] != 3 && m.ncon[i] != 4) {
                msg((ld_line() << "SKIPPED: wrong stereo definition " << name_word()).s);
                m.ierr = 33;
                restore();
                return;
            }
            // Exchanging the first two neighbours makes the stored order count like ascending order.
            if (odd_order(i)) swap12(i);
        }
    }
    // 7. Opposite charges on bonded atoms become a bond order.
    auto& ch = general.ichg;
    for (int k = 1; k <= nkept; ++k) {
        int a = m.ibond[k][1], c = m.ibond[k][2];
        if (ch[a] * ch[c] < 0) {
            ++m.ibond[k][3];
            for (int x : {a, c}) {
                ch[x] += ch[x] > 0 ? -1 : 1;
                if (ch[x] == 0) --ncharged;
            }
        }
    }
    // 8. Charge placement.
    if (!pxdb.has("LOCCH")) {
        for (int i = 1; i <= m.nat; ++i) {
            if (m.ian[i] != 8 || ch[i] != -1 || m.ncon[i] < 1) continue;
            int x = m.icon[i][1];
            if (x < 1 || m.ian[x] > 18) continue;
            // As in the SMILES reader: only a centre with a multiple bond to a hetero atom takes it.
            bool multiple = false;
            for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s)
                if (m.ibond[m.ibcon[x][s]][3] >= 2 && m.ian[m.icon[x][s]] != 6) multiple = true;
            if (!multiple) continue;
            ch[i] = 0;
            if (ch[x] != 0) --ncharged;
            --ch[x];
            ++m.ibond[m.ibcon[i][1]][3];
        }
    }
    if (general.ntotcharge != 99) {
        for (int i = 1; i <= maxat; ++i)
            ch[i] = 0;
    } else if (ncharged > 0) {
        msg((ld_line() << "WARNING: charges in molecule! " << name_word()).s);
    } else if (chgsum > 1) {
        msg((ld_line() << "WARNING: molecule zwitterionic! " << name_word()).s);
        m.iwarn = 90;
    }
    // 9. Cis/trans codes from the coordinates.
    for (int k = 1; k <= maxbo; ++k)
        m.ibster[k] = 0;
    for (int k = 1; k <= nkept; ++k) {
        int a = m.ibond[k][1], c = m.ibond[k][2];
        if (m.ibond[k][3] != 2 || m.ncon[a] * m.ncon[c] <= 3 || m.ncon[a] + m.nhyd[a] <= 2 ||
            m.ncon[c] + m.nhyd[c] <= 2)
            continue;
        auto other = [&](int x, int not_this) {
            for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s)
                if (m.icon[x][s] != not_this) return m.icon[x][s];
            return 0;
        };
        int x = other(a, c), y = other(c, a);
        double u[3], w[3], uu = 0, ww = 0, cc = 0;
        for (int d = 0; d < 3; ++d) {
            u[d] = coord.xyz[x][d + 1] - coord.xyz[a][d + 1];
            w[d] = coord.xyz[y][d + 1] - coord.xyz[c][d + 1];
            uu += u[d] * u[d];
            ww += w[d] * w[d];
            cc += u[d] * w[d];
        }
        if (uu > 0.0 && ww > 0.0) cc /= std::sqrt(uu) * std::sqrt(ww);
        m.ibster[k] = cc <= static_cast<double>(-0.2f) ? 2 : 1;
    }
    // 10. All bonds read stay in the list behind the kept ones.
    restore();
}

} // namespace

void readsdf(const std::string& molname, molecule& m, std::istream& in, int iout) {
    m.ierr = 0;
    m.ierr_detail.clear();
    m.iwarn = 0;
    const int nsdf_entry = m.nsdf;
    sd_reader r{molname, m, in, iout, 0.0, 0, 0, std::string()};
    r.name_field();
    if (!r.atoms_and_bonds()) return;
    const int code = m.ierr;
    m.ierr = 0;
    r.data_lines(nsdf_entry);
    if (m.ierr == 2) return; // an unreadable data line outranks what the tables found
    if (code != 0) {
        m.ierr = code;
        return;
    }
    if (m.ierr != 0) return;
    r.complete();
}

} // namespace qx::px
