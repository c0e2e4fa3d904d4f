// MOPAC files: internal to Cartesian coordinates, the geometry of input and archive files, and the
// jobs of an output file one by one.
#include <cmath>

#include "pxlib/elements.hpp"
#include "pxlib/fields.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

// Turns MOPAC geometries into Cartesian coordinates and element symbols, in arrays counted from 1,
// by two separate routes. read_mopdatarc reads one input or archive geometry, passes it through
// convtoxyz when the atoms are given by distance, angle and dihedral, and drops the dummy atoms
// last, because other atoms may refer to them. readmopout reads one job of an output file per
// call. Between calls the stream position, nsdf and the running line count in anamop1 carry the
// state, so a caller passes the same stream and nsdf back until nsdf returns as 0. Trouble is
// reported through the atom count, and in readmopout also through ierr.
anamop1_record anamop1;

namespace {

using vec3 = std::array<double, 3>;
vec3 sub(const vec3& a, const vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
vec3 cross(const vec3& a, const vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const vec3& a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
vec3 scaled(const vec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

bool contains(const std::string& s, const char* t) {
    return s.find(t) != std::string::npos;
}

} // namespace

// Works in place: on entry row i holds the distance to na, the angle at na towards nb and the
// dihedral towards nc; on return it holds x, y, z. A bad reference or coincident atoms set n to -1
// and leave geo partly converted, so its contents are then of no use.
void convtoxyz(int& n, coords& geo, const arr1<int, maxat>& na, const arr1<int, maxat>& nb,
               const arr1<int, maxat>& nc, int iout) {
    constexpr double deg = 0.017453292519943295;
    if (n < 1) return;
    for (int i = 2; i <= n; ++i) {
        // References must point to earlier atoms, since positions are built in ascending order and
        // a later row would still hold internal coordinates.
        if (na[i] < 1 || na[i] > i - 1) {
            n = -1;
            return;
        }
        if (i >= 3) {
            if (nb[i] < 1 || nb[i] > i - 1) {
                n = -1;
                return;
            }
            geo[i][2] *= deg;
        }
        if (i >= 4) {
            if (nc[i] < 1 || nc[i] > i - 1) {
                n = -1;
                return;
            }
            geo[i][3] *= deg;
        }
    }
    auto pos = [&](int i) { return vec3{geo[i][1], geo[i][2], geo[i][3]}; };
    auto set = [&](int i, const vec3& v) { geo[i] = {0.0, v[0], v[1], v[2]}; };
    set(1, {0, 0, 0});
    if (n >= 2) set(2, {geo[2][1], 0, 0});
    if (n >= 3) {
        const double r = geo[3][1], t = geo[3][2];
        // The angle is measured at the atom that na[3] names, so seen from atom 2 the x axis runs
        // backwards. With atom 2 at 1.5, r = 1 and 120 degrees, x is 1.5 + 0.5 = 2.0; measured at
        // atom 1 it would be -0.5.
        const double x = na[3] == 1 ? r * std::cos(t) : geo[2][1] - r * std::cos(t);
        set(3, {x, r * std::sin(t), 0.0});
    }
    for (int i = 4; i <= n; ++i) {
        const double r = geo[i][1], t = geo[i][2], f = geo[i][3];
        const vec3 a = pos(na[i]), b = pos(nb[i]), c = pos(nc[i]);
        const vec3 ab = sub(a, b);
        // The squared distance is compared, so the limit is 1e-8 in length. Without this stop the
        // division by the norm below would blow up; na equal to nb also ends here.
        if (ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2] < 1e-16) {
            write_line(iout, " ATOMS" + iw(nb[i], 4) + " AND" + iw(na[i], 4) + " ARE COINCIDENT");
            write_line(iout, " THIS IS A FATAL ERROR, RUN STOPPED IN convtoxyz");
            n = -1;
            return;
        }
        const vec3 e1 = scaled(ab, 1.0 / norm(ab)); // from B towards A
        // Normal of the plane through A, B and C. It vanishes when the three are in line or when B
        // and C coincide.
        vec3 nrm = cross(sub(b, c), e1);
        if (norm(nrm) < 1e-4) {
            // C on the A-B axis: any plane through the axis serves.
            vec3 trial = std::fabs(e1[0]) < 0.9 ? vec3{1, 0, 0} : vec3{0, 1, 0};
            // The trial axis is the one that is not nearly parallel to e1, so this product cannot
            // vanish.
            nrm = cross(trial, e1);
        }
        nrm = scaled(nrm, 1.0 / norm(nrm));
        const vec3 e2 = cross(nrm, e1);
        // Components along e1, e2 and the normal. An angle of 180 degrees gives d1 = r, straight
        // on beyond A; a dihedral of 0 puts the atom on the same side of the axis as C.
        const double d1 = -r * std::cos(t), d2 = r * std::sin(t) * std::cos(f),
                     d3 = r * std::sin(t) * std::sin(f);
        set(i, {a[0] + d1 * e1[0] + d2 * e2[0] + d3 * nrm[0], a[1] + d1 * e1[1] + d2 * e2[1] + d3 * nrm[1],
                a[2] + d1 * e1[2] + d2 * e2[2] + d3 * nrm[2]});
    }
    for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= 3; ++k)
            if (std::fabs(geo[i][k]) < 1e-5) geo[i][k] = 0.0;
}

namespace {

// Tokens of a geometry line: one blank is put in front, a token starts where a blank is followed by
// a non-blank; at most 10.
std::vector<std::string> geometry_tokens(const std::string& line) {
    const std::string s = pad_to(" " + line, 90);
    std::vector<std::string> t;
    for (std::size_t k = 1; k < s.size() && t.size() < 10; ++k)
        if (s[k - 1] == ' ' && s[k] != ' ') {
            std::size_t e = s.find(' ', k);
            t.push_back(s.substr(k, e == std::string::npos ? std::string::npos : e - k));
        }
    return t;
}

// A keyword or title line: a "CHARGE=" value must be an integer (it is not kept).
bool charge_ok(const std::string& line) {
    // Leaving out the first letter lets one search match both "charge=" and "Charge="; the second
    // handles capitals. A line without the keyword passes.
    std::size_t p = line.find("arge=");
    if (p == std::string::npos) p = line.find("ARGE=");
    if (p == std::string::npos) return true;
    int v = 0;
    return ld_items(line.substr(p + 5)).next(v);
}

} // namespace

// On entry nat = -1 asks for the final geometry of an archive file; other values start at the
// keyword lines. On return nat is the number of real atoms, -2 for unreadable input, maxn + 1 for
// too many atoms, or 0 when the conversion fails.
void read_mopdatarc(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym,
                    arr1<int, maxat>& ian, int iout) {
    std::string line;
    auto fail = [&] { nat = -2; };
    if (nat == -1) {
        do {
            if (!read_line(in, line, 90)) return fail();
        } while (!contains(line, "FINAL GEOMETRY OBTAINED"));
    }
    // Keyword lines: a "+" continues them, unless it is the sign after an "=".
    for (;;) {
        if (!read_line(in, line, 90)) return fail();
        if (!charge_ok(line)) return fail();
        std::string rest = line;
        bool more = false;
        for (;;) {
            // In "CHARGE=+1 PM6 +" the first plus follows "=" and is skipped; the search resumes
            // behind it, and the last plus asks for another keyword line.
            std::size_t p = rest.find('+');
            if (p == std::string::npos) break;
            if (p > 0 && rest[p - 1] == '=') {
                rest = rest.substr(p + 1);
                continue;
            }
            more = true;
            break;
        }
        if (!more) break;
    }
    if (!read_line(in, line, 90) || !charge_ok(line)) return fail(); // title
    if (!read_line(in, line, 90)) return fail();                     // comment
    if (!read_line(in, line, 90)) return fail();                     // first geometry line
    int mode = 0;                                                    // 1 numeric, 2 symbols
    for (int c = 0; c < 4; ++c)
        if (line[c] != ' ') {
            // Characters below ':' include the digits, so a first label such as "6" selects atomic
            // numbers and "C" selects symbols for the whole file.
            mode = line[c] < ':' ? 1 : 2;
            break;
        }
    if (mode == 0) return fail();
    arr1<int, maxat> na{}, nb{}, nc{};
    // Set when atom 2 has the short form of label, distance, flag and reference. Only then are the
    // last two of seven tokens on atom 3 references; otherwise they belong to a third value and
    // its flag.
    bool refs23 = false;
    int n = 0;
    for (int i = 1; i <= maxn; ++i) {
        const auto t = geometry_tokens(line);
        const int nt = static_cast<int>(t.size());
        if (nt == 0) break;
        if (mode == 1) {
            long z = 0;
            if (!parse_int(t[0], z)) return fail();
            ian[i] = static_cast<int>(z);
            sym[i] = "  ";
        } else {
            if (t[0] == "0") break;
            sym[i] = pad_to(t[0], 2);
        }
        // A label followed by pairs of value and flag: atom 2 needs one pair, atom 3 two and later
        // atoms three. Atom 1 may be a bare label and then stays at the origin.
        const int need = i == 1 ? 1 : i == 2 ? 3 : i == 3 ? 5 : 7;
        if (nt < need) return fail();
        xyz[i] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < std::min(nt / 2, 3); ++k)
            if (!parse_real(t[static_cast<std::size_t>(2 * k + 1)], xyz[i][k + 1])) {
                long l = 0;
                if (!parse_int(t[static_cast<std::size_t>(2 * k + 1)], l)) return fail();
                xyz[i][k + 1] = static_cast<double>(l);
            }
        auto ref = [&](int idx, int& r) {
            long v = 0;
            if (!parse_int(t[static_cast<std::size_t>(idx - 1)], v)) return false;
            r = static_cast<int>(v);
            return true;
        };
        if (i == 2 && nt == 4) {
            if (!ref(4, na[2])) return fail();
            refs23 = true;
        } else if (i == 3 && nt == 7) {
            if (refs23 && (!ref(6, na[3]) || !ref(7, nb[3]))) return fail();
        } else if (nt > 7) {
            // Tokens 8, 9 and 10 are na, nb and nc; those left out stay 0.
            if (!ref(8, na[i])) return fail();
            if (nt >= 9 && !ref(9, nb[i])) return fail();
            if (nt >= 10 && !ref(10, nc[i])) return fail();
        }
        if (i == 2 && nt < 7 && na[2] == 0) na[2] = 1;
        // Without written references atom 3 is attached to atom 2, with its angle taken towards
        // atom 1.
        if (i == 3 && nt < 7) {
            na[3] = 2;
            nb[3] = 1;
        }
        n = i;
        // The end of the stream or a blank line ends the geometry normally, keeping the atoms read
        // so far.
        if (!read_line(in, line, 90) || trim_right(line).empty()) break;
        // An atom line beyond the capacity: the molecule is refused as too large rather than read
        // without its last atoms.
        if (i == maxn && !(mode == 2 && geometry_tokens(line)[0] == "0")) {
            nat = maxn + 1;
            return;
        }
    }
    nat = n;
    // internal coordinates when both references are given with one sign (compared, not multiplied: a
    // reference read from a damaged file can be large enough to overflow the product)
    if ((na[2] > 0 && nb[3] > 0) || (na[2] < 0 && nb[3] < 0)) {
        // Cartesian files leave both references at 0 and skip this. A negative pair does come here
        // and is refused by the range check, which ends as nat = 0.
        convtoxyz(nat, xyz, na, nb, nc, iout);
        if (nat <= 0) {
            nat = 0;
            return;
        }
    }
    int kept = 0;
    for (int i = 1; i <= nat; ++i) {
        const bool dummy_atom = mode == 1 ? ian[i] == 107 : (sym[i] == "XX" || sym[i] == "xx");
        if (dummy_atom) continue;
        // kept never exceeds i, so moving rows down in place cannot overwrite one that is still to
        // be read.
        ++kept;
        sym[kept] = sym[i];
        ian[kept] = mode == 1 ? ian[i] : 0;
        xyz[kept] = xyz[i];
    }
    nat = kept;
    // Atomic numbers are handed on as symbols, so that numeric files get the same element checks and
    // bond perception as files with symbols.
    if (mode == 1)
        for (int i = 1; i <= nat; ++i) {
            sym[i] = ian[i] >= 1 && ian[i] <= nsym ? elem.elemsym[ian[i]] : std::string("  ");
            ian[i] = 0;
        }
}

// ierr becomes 0 only when the job's coordinates and its closing "MOPAC DONE" were read. nsdf is
// the number of jobs before this one; it is raised by one when another job follows and set to 0
// when none does or reading breaks off.
void readmopout(int& nat, int& /*nbo*/, coords& xyz, symbol_list& sym, std::istream& in, int& nsdf,
                const std::string& molname, int& ierr) {
    std::string line;
    auto get = [&](bool count = true) {
        if (!read_line(in, line, 120)) return false;
        if (count) ++anamop1.moplines;
        return true;
    };
    anamop1.mopchg = 0;
    anamop2.mopheat = 0.0;
    ierr = 1;
    const std::string name = molname.substr(0, std::min<std::size_t>(200, molname.size()));
    const bool cosmo_name = contains(name, "_cosmo");
    auto end_of_file = [&] { nsdf = 0; };
    for (;;) {
        if (!get()) return end_of_file();
        if (contains(line, "CARTESIAN COORDINATES")) break;
        std::size_t p = line.find("CHARGE=");
        if (p != std::string::npos) {
            int q = 0;
            if (ld_items(line.substr(p + 7, 2)).next(q)) anamop1.mopchg = q;
        }
    }
    // Four lines on from the heading, line holds the first row of the atom table.
    for (int k = 0; k < 4; ++k)
        if (!get()) return end_of_file();
    int taken = 0;
    nat = 0;
    for (;;) {
        long num = 0;
        if (!fixed_int(line, 1, 6, num) || num < 1) {
            nat = 0; // an atom number that names no slot: nothing usable in this table
            break;
        }
        // Rows are counted apart from the atom numbers, so a table that repeats numbers still
        // meets the capacity limit.
        ++taken;
        if (num > maxat) {
            nat = maxat + 1; // refused as too large, never written past the symbol list
            break;
        }
        nat = static_cast<int>(num);
        std::string s = columns(line, 15, 2);
        if (s[0] == ' ') s = std::string(1, s[1]) + ' ';
        sym[nat] = s;
        if (!get()) return end_of_file();
        // Atom numbers end in column 6, so a blank there marks the end of the table.
        if (line[5] == ' ') break;
        if (taken >= maxat) {
            // A table that goes on past the capacity is refused, not read in part.
            nat = maxat + 1;
            break;
        }
    }
    if (nsdf == 0) {
        anamop1.mopnat1 = nat;
        anamop1.mopfile = pad_to(molname, 120);
    }
    anamop1.mopclus = nsdf + 1;
    const bool analysis = pxdb.has("ANAMOPOUT");
    // With ANAMOPOUT set, a job counts as successful only after one of the marker texts below has
    // been seen; otherwise reaching the end is enough.
    bool success = !analysis;
    bool done = false;
    while (!done) {
        if (!get()) return end_of_file();
        if (analysis &&
            (contains(line, "released") || contains(line, " - default") || contains(line, " reoptim"))) {
            if (!get(false)) return end_of_file();
            if (cosmo_name) {
                std::size_t p = line.find("icluster=");
                std::string t = p != std::string::npos ? line.substr(p + 9) : line.substr(15);
                int c = 0;
                if (ld_items(t).next(c)) anamop1.mopclus = c;
            }
            ++anamop1.moplines;
            success = true;
        }
        // A job that closes without a "FINAL HEAT" line leaves ierr at 1, yet the check for a
        // following job still runs.
        if (contains(line, "MOPAC DONE")) break;
        if (!contains(line, "FINAL HEAT")) continue;
        auto after_eq = [&](double& v) {
            std::size_t p = line.find('=');
            if (p != std::string::npos) ld_items(line.substr(p + 1)).next(v);
        };
        after_eq(anamop2.mopheat);
        for (;;) {
            if (!get()) return end_of_file();
            anamop2.mopdiel = 0.0;
            if (contains(line, "CORE-CORE")) after_eq(anamop2.mopcore);
            if (contains(line, "ELECTRONIC E")) after_eq(anamop2.mopelec);
            if (contains(line, "DIELEC")) after_eq(anamop2.mopdiel);
            if (contains(line, "AREA")) after_eq(anamop2.moparea);
            std::size_t p = line.find("SUM  ");
            if (p == std::string::npos) continue;
            ld_items it(line.substr(p + 4));
            double v[4] = {0, 0, 0, 0};
            if (it.next(v[0]) && it.next(v[1]) && it.next(v[2]) && it.next(v[3])) anamop2.mopsum = v[3];
            break;
        }
        anamop2.mopxyzline = static_cast<double>(anamop1.moplines + 7);
        for (int k = 0; k < 6; ++k)
            if (!read_line(in, line, 120)) return end_of_file();
        for (int i = 1; i <= std::min(nat, maxat); ++i) {
            double x = 0, y = 0, z = 0;
            if (!read_line(in, line, 120) || !fixed_real(line, 31, 10, 4, x) ||
                !fixed_real(line, 41, 10, 4, y) || !fixed_real(line, 51, 10, 4, z))
                return end_of_file();
            xyz[i] = {0.0, x, y, z};
        }
        anamop1.moplines += nat + 6;
        do {
            if (!get()) return end_of_file();
        } while (!contains(line, "MOPAC DONE"));
        if (success) ierr = 0;
        anamop1.mopjobs = nsdf + 1;
        done = true;
    }
    // This line already belongs to the next job, so it is counted here; the next call will not see
    // it again.
    if (!read_line(in, line, 120) || trim_right(line).empty()) {
        nsdf = 0;
        return;
    }
    ++anamop1.moplines;
    ++nsdf;
}

} // namespace qx::px
