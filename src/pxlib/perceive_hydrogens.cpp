// Hydrogen folding, polymer closure, nitro repair, hydrogen addition and neighbour order.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "pxlib/fields.hpp"
#include "pxlib/perceive.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

namespace qx::px::detail {

flow perceiver::fold_hydrogens() {
    const int nbo_old = m.nbo;
    int kept = 0;
    int end[2] = {0, 0};
    npolymer = 0;
    std::vector<arr1<int, 3>> bonds;
    for (int k = 1; k <= nbo_old; ++k) {
        auto b = m.ibond[k];
        bool marker = false;
        for (int e = 1; e <= 2 && m.ipolz > 0; ++e) {
            int x = b[e], y = b[3 - e];
            if (m.ian[x] == m.ipolz) {
                m.ian[x] = 1;
                if (npolymer < 2) end[npolymer] = y;
                ++npolymer;
                marker = true;
                break;
            }
        }
        if (marker) continue;
        int a = b[1], c = b[2];
        if (m.ian[a] != 1 && m.ian[c] != 1) {
            bonds.push_back(b);
            ++kept;
            continue;
        }
        // The heavy atom counts the hydrogen and keeps it in its next slot from 6 down; the hydrogen
        // atom keeps its heavy atom in slot 1 and no count, as the SD reader leaves it.
        for (auto [x, y] : {std::pair{a, c}, std::pair{c, a}}) {
            if (m.ian[x] == 1) {
                m.icon[x][1] = y;
                continue;
            }
            ++m.nhyd[x];
            if (7 - m.nhyd[x] >= 1) m.icon[x][7 - m.nhyd[x]] = y;
        }
    }
    if (npolymer != 0 && npolymer != 2) {
        msg((ld_line() << "SKIPPED: number of polymer bonds not equal 2").s);
        m.ierr = 61;
        return flow::stop;
    }
    if (npolymer == 2) {
        if (kept + 1 > maxbo) {
            m.ierr = 27;
            return flow::stop;
        }
        bonds.push_back({0, end[0], end[1], 1});
        general.lpolymer = 1;
    }
    m.nbo = static_cast<int>(bonds.size());
    for (int k = 0; k < m.nbo; ++k)
        m.ibond[k + 1] = bonds[k];
    if (m.nat * m.nhtot != 4) m.nhtot = nbo_old - kept - npolymer;
    for (int i = 1; i <= m.nat; ++i)
        m.ncon[i] = 0;
    if (m.nat + m.nhtot == 0) {
        msg((ld_line() << "SKIPPED: no atoms found! " << name_word()).s);
        m.ierr = 23;
        return flow::stop;
    }
    if (m.nat == 2 && m.ian[1] == 1 && m.ian[2] == 1) {
        m.nhtot = 2;
        msg((ld_line()
             << "WARNING: Tentative treatment of H2 enabled! May cause problems with some functionality.")
                .s);
        general.nKekule = 1;
        m.nhyd[1] = 1;
        m.nhyd[2] = 0;
        m.nbo = 0;
        m.ncon[1] = 0;
        m.icon[1][6] = 2;
        accepted_single = true;
        return flow::next;
    }
    // Hydrogens bonded in a chain fold into fewer counts than atoms, but make no molecule either.
    if (m.nhtot >= m.nat || m.hydrogens_only()) {
        msg((ld_line() << "SKIPPED: only hydrogens! " << name_word()).s);
        m.ierr = 24;
        return flow::stop;
    }
    m.add_bond_neighbours(m.nbo);
    return flow::next;
}

// A lone atom that the hydrogen addition leaves to the single-atom handling of the charge stage: an
// ion that already has a noble-gas shell (Na+, Cl-), and an element that a SMILES can only write in
// brackets, where it gets no hydrogens either (a neutral Na becomes the ion, not NaH). A lone atom of
// the organic subset still gets its hydrogens (C is methane, O water).
bool perceiver::lone_without_hydrogens(int i) const {
    if (m.nat != 1) return false;
    const int z = m.ian[i];
    static const int organic[] = {5, 6, 7, 8, 9, 15, 16, 17, 35, 53};
    const bool in_subset = std::find(std::begin(organic), std::end(organic), z) != std::end(organic);
    return !in_subset || noble_gas_shell(z - general.ichg[i]);
}

namespace {

using vec3 = std::array<double, 3>;

vec3 unit(const vec3& a) {
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return n > 0 ? vec3{a[0] / n, a[1] / n, a[2] / n} : vec3{0, 0, 0};
}
vec3 at(int i) {
    return {coord.xyz[i][1], coord.xyz[i][2], coord.xyz[i][3]};
}
vec3 minus(const vec3& a, const vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const vec3& a, const vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Coordinates of the n hydrogens h0, h0+1, ... just added to atom i, 1.0 A from it: opposite the
// neighbours for one hydrogen, else along the trigonal or tetrahedral directions of a frame built
// on the first neighbour.
void place_hydrogens(molecule& m, int i, int h0, int n) {
    const vec3 x = at(i);
    const int nn = std::min(m.ncon[i], maxnb);
    auto put = [&](int h, const vec3& d) { coord.xyz[h] = {0.0, x[0] + d[0], x[1] + d[1], x[2] + d[2]}; };
    const int z = m.ian[i];
    if (!(n > 1 || (n == 1 && z != 6 && nn == 1))) {
        vec3 s{0, 0, 0};
        for (int k = 1; k <= nn; ++k) {
            vec3 e = unit(minus(x, at(m.icon[i][k])));
            for (int c = 0; c < 3; ++c)
                s[c] += e[c];
        }
        vec3 u = nn == 0 ? vec3{1, 0, 0} : unit(s);
        if (dot(u, u) == 0.0) u = {1, 0, 0};
        put(h0, u);
        return;
    }
    const vec3 u = nn == 0 ? vec3{1, 0, 0} : unit(minus(x, at(m.icon[i][1])));
    // The reference atom fixes the plane of the frame.
    int ref = 0;
    const int owner = nn == 1 ? m.icon[i][1] : i;
    if (nn >= 1) {
        for (int k = 1; k <= std::min(m.ncon[owner], maxnb) && ref == 0; ++k) {
            const int o = m.icon[owner][k];
            if (o != i && o != m.icon[i][1]) ref = o;
        }
        if (ref == 0) {
            const int o = m.icon[owner][6];
            if (o > 0 && o != i && o != m.icon[i][1] && (o < h0 || o >= h0 + n)) ref = o;
        }
    }
    vec3 v{0, 0, 0};
    if (ref > 0) {
        const vec3 r = minus(at(ref), x);
        const double p = dot(r, u);
        v = unit({r[0] - p * u[0], r[1] - p * u[1], r[2] - p * u[2]});
    }
    if (dot(v, v) == 0.0) {
        // No reference atom (or one on the axis): any direction perpendicular to u.
        const vec3 t = std::fabs(u[0]) < 0.9 ? vec3{1, 0, 0} : vec3{0, 1, 0};
        const double p = dot(t, u);
        v = unit({t[0] - p * u[0], t[1] - p * u[1], t[2] - p * u[2]});
    }
    const vec3 w{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const int g = z < 31 ? (z + 18 - 20) % 8 : (z - 20) % 8;
    const int c = m.ncon[i] + m.nhyd[i];
    std::vector<vec3> dirs;
    auto comb = [&](double a, double b, double cw) {
        return vec3{a * u[0] + b * v[0] + cw * w[0], a * u[1] + b * v[1] + cw * w[1],
                    a * u[2] + b * v[2] + cw * w[2]};
    };
    if (c + g == 7) {
        const double s3 = std::sqrt(3.0) / 2;
        dirs = {comb(-1, 0, 0), comb(0.5, s3, 0), comb(0.5, -s3, 0)};
    } else {
        const double a = 1.0 / 3, b = 2 * std::sqrt(2.0) / 3, b2 = std::sqrt(2.0) / 3,
                     c3 = std::sqrt(2.0 / 3);
        dirs = {comb(-1, 0, 0), comb(a, b, 0), comb(a, -b2, c3), comb(a, -b2, -c3)};
    }
    for (int k = 0; k < n && k < static_cast<int>(dirs.size()); ++k)
        put(h0 + k, dirs[dirs.size() - 1 - static_cast<std::size_t>(k)]);
}

// Takes hydrogen atom h out of the molecule: its bonds leave the bond list, the atoms after it move
// down by one, and every atom and bond number above it follows.
void remove_hydrogen_atom(perceiver& p, int h) {
    molecule& m = p.m;
    for (int k = m.nbo; k >= 1; --k) {
        if (m.ibond[k][1] != h && m.ibond[k][2] != h) continue;
        for (int j = k; j < m.nbo; ++j) {
            m.ibond[j] = m.ibond[j + 1];
            m.ibster[j] = m.ibster[j + 1];
            dummy.bratio[j] = dummy.bratio[j + 1];
            dummy.bsearch[j] = dummy.bsearch[j + 1];
            general.kekbo[j] = general.kekbo[j + 1];
            general.bofrac[j] = general.bofrac[j + 1];
        }
        m.ibond[m.nbo] = {};
        m.ibster[m.nbo] = 0;
        --m.nbo;
        for (int i = 1; i <= m.nat; ++i)
            for (int s = 1; s <= std::min(m.ncon[i], maxnb); ++s)
                if (m.ibcon[i][s] > k) --m.ibcon[i][s];
    }
    for (int i = h; i < m.nat; ++i) {
        m.nhyd[i] = m.nhyd[i + 1];
        m.ian[i] = m.ian[i + 1];
        m.ncon[i] = m.ncon[i + 1];
        m.icon[i] = m.icon[i + 1];
        m.ibcon[i] = m.ibcon[i + 1];
        m.iatpar[i] = m.iatpar[i + 1];
        m.ihyb[i] = m.ihyb[i + 1];
        general.ichg[i] = general.ichg[i + 1];
        general.chgcode[i] = general.chgcode[i + 1];
        general.kekchg[i] = general.kekchg[i + 1];
        general.hybf[i] = general.hybf[i + 1];
        dummy.iclos[i] = dummy.iclos[i + 1];
        coord.xyz[i] = coord.xyz[i + 1];
        p.checkmark[i] = p.checkmark[i + 1];
        p.bracket[i] = p.bracket[i + 1];
        p.sym[i] = p.sym[i + 1];
    }
    const int last = m.nat--;
    m.nhyd[last] = m.ian[last] = m.ncon[last] = m.iatpar[last] = m.ihyb[last] = 0;
    m.icon[last] = {};
    m.ibcon[last] = {};
    general.ichg[last] = general.chgcode[last] = general.kekchg[last] = 0;
    general.hybf[last] = 0.0;
    dummy.iclos[last] = {};
    coord.xyz[last] = {};
    p.checkmark[last] = p.bracket[last] = 0;
    p.sym[last].clear();
    for (int i = 1; i <= m.nat; ++i)
        for (int& x : m.icon[i])
            if (x > h) --x;
    for (int k = 1; k <= m.nbo; ++k)
        for (int e = 1; e <= 2; ++e)
            if (m.ibond[k][e] > h) --m.ibond[k][e];
}

} // namespace

flow perceiver::protonate() {
    std::string t = pxdb.keywords.substr(pxdb.keywords.find("PROT={") + 6);
    const std::size_t close = t.find('}');
    if (close != std::string::npos) t = t.substr(0, close) + ",";
    std::vector<long> atoms;
    for (std::size_t comma; (comma = t.find(',')) != std::string::npos;) {
        long v = 0;
        if (!ld_items(t.substr(0, comma)).next(v)) {
            throw stop_error("ERROR: unreadable protonation list");
        }
        atoms.push_back(v);
        t = t.substr(comma + 1);
    }
    if (atoms.size() > 1) {
        msg((ld_line() << "ERROR: Only one protonation or deprotonation is allowed").s);
        throw stop_error("ERROR: Only one protonation or deprotonation is allowed");
    }
    if (atoms.empty()) return flow::next;
    const long n = atoms[0];
    if (n < 1 || n > m.nat || m.ian[n] <= 1) throw stop_error("ERROR: protonation atom not in the molecule");
    if (pxdb.has("DPROT={")) {
        ++m.nhyd[n];
        ++m.nhtot;
    } else if (m.nhyd[n] > 0) {
        const int slot = 7 - m.nhyd[n];
        if (slot >= 1 && slot > std::min(m.ncon[n], maxnb)) m.icon[n][slot] = 0;
        --m.nhyd[n];
        --m.nhtot;
    }
    return flow::next;
}

flow perceiver::prepare_atoms() {
    if (m.nat == 1) {
        int z = m.ian[1];
        if (z == 2 || z == 10 || z == 18 || z == 36 || z == 54 || z == 86) {
            accepted_single = true;
            return flow::next;
        }
    }
    // A nitro group drawn with single bonds to two OH groups.
    for (int i = 1; i <= m.nat; ++i) {
        if (m.ian[i] != 7 || m.ncon[i] != 3 || m.nhyd[i] != 0) continue;
        bool singles = true;
        int nox = 0;
        for (int s = 1; s <= 3; ++s) {
            if (m.ibond[m.ibcon[i][s]][3] != 1) singles = false;
            int o = m.icon[i][s];
            if (m.ian[o] == 8 && m.ncon[o] == 1) ++nox;
        }
        if (!singles || nox < 2) continue;
        msg((ld_line() << "NOTE: wrong nitro representation corrected").s);
        // The hydrogens written as atoms go with the oxygens' hydrogens: left in the list they would
        // be counted and written as atoms of their own.
        std::vector<int> atoms;
        for (int s = 1; s <= 3; ++s) {
            int o = m.icon[i][s];
            if (m.ian[o] != 8 || m.ncon[o] != 1) continue;
            for (int k = 1; k <= m.nhyd[o] && 7 - k > std::min(m.ncon[o], maxnb); ++k) {
                const int h = m.icon[o][7 - k];
                m.icon[o][7 - k] = 0;
                if (h > 0 && h <= m.nat && m.ian[h] == 1) atoms.push_back(h);
            }
            m.nhtot -= m.nhyd[o];
            m.nhyd[o] = 0;
            m.ibond[m.ibcon[i][s]][3] = 2;
        }
        std::sort(atoms.rbegin(), atoms.rend());
        for (int h : atoms) {
            remove_hydrogen_atom(*this, h);
            if (h < i) --i;
        }
    }
    if (!implicit_h) return flow::next;

    m.nhtot = 0;
    for (int i = 1; i <= m.nat; ++i)
        if (m.ian[i] == 1) ++m.nhtot;
    m.nhtot -= npolymer;

    arr1<int, maxat> hslots{}; // hydrogen slots used from slot 6 downwards
    for (int i = 1; i <= m.nat; ++i)
        if (m.ian[i] > 1 && general.lsmiles == 0) hslots[i] = m.nhyd[i];
    auto add_h_atom = [&](int i) -> bool {
        if (m.nat + 1 > maxat || m.nbo + 1 > maxbo) {
            msg((ld_line() << "SKIPPED: molecule too large in hydrogen addition").s);
            m.ierr = 21;
            return false;
        }
        int h = ++m.nat;
        m.ian[h] = 1;
        m.ncon[h] = 0;
        m.nhyd[h] = 0;
        m.icon[h] = {};
        m.ibcon[h] = {};
        m.icon[h][1] = i;
        general.ichg[h] = 0;
        ++m.nbo;
        m.ibond[m.nbo] = {0, i, h, 1};
        int slot = 6 - hslots[i]++;
        if (slot > std::min(m.ncon[i], maxnb)) m.icon[i][slot] = h;
        ++m.nhtot;
        return true;
    };

    const int nheavy_end = m.nat; // added hydrogens need no loop of their own
    for (int i = 1; i <= nheavy_end; ++i) {
        const int z = m.ian[i];
        if (z <= 1) continue;
        if (debug())
            msg((ld_line() << "DEBUG: atomloop" << i << z << m.ncon[i] << checkmark[i] << m.nhtot
                           << general.ichg[i] << m.nhyd[i])
                    .s);
        if (general.lsmiles == 1 && m.nhyd[i] > 0) {
            for (int k = 0; k < m.nhyd[i]; ++k) {
                if (!add_h_atom(i)) return flow::stop;
            }
        }
        if (bracket[i] != 0 || lone_without_hydrogens(i)) continue;
        int v = m.nhyd[i], u = 0;
        int last_order = 0;
        for (int s = 1; s <= std::min(m.ncon[i], maxnb); ++s) {
            int o = m.ibond[m.ibcon[i][s]][3];
            last_order = o;
            if (o > 0)
                v += o;
            else
                ++u;
        }
        const int c = m.ncon[i] + m.nhyd[i];
        if (general.nsetcharge != 99 || (u > 2 && z > 6)) {
            if (debug()) msg((ld_line() << "DEBUG: 3 undefbonds, go to 58").s);
            continue;
        }
        if (u == 1) {
            msg((ld_line() << "SKIPPED: single aromatic bond").s);
            m.ierr = 25;
            return flow::stop;
        }
        if (u >= 2) {
            int w = v + u;
            if (z == 6 && w <= 3) ++w;
            if (z == 7 && u == 2 && v % 2 == 0) ++w;
            if (z == 15 && v % 2 == 0) ++w;
            if (z == 15 && v == 1 && u == 3) ++w;
            if (z == 16 && v % 2 == 1) ++w;
            v = w;
        }
        if (m.nhyd[i] != 0) continue;
        const int f = 6 - c;
        const int zq = z - general.ichg[i];
        int nadd = -1;
        int last_entry = last_order;
        for (int a = 0; a <= f; ++a) {
            const int k = c + a;
            if (k < 1) continue; // no entry for an atom without any connection
            const int e = mbo(k, zq);
            last_entry = e;
            int allowed = -1;
            if (z == 6 && k == 1) {
                if (v > 0) continue;
                allowed = 0;
            } else if (e > 0) {
                if (v <= e) allowed = e;
            } else if (e < 0) {
                int ae = -e;
                if (ae >= v)
                    allowed = ae;
                else if (ae + 2 >= v)
                    allowed = ae + 2;
                else if ((e == -1 || e == -2) && ae + 4 >= v)
                    allowed = ae + 4;
            } else {
                allowed = 0;
            }
            if (allowed >= 0 && v + a == allowed) {
                nadd = a;
                break;
            }
        }
        if (nadd < 0) {
            if (std::abs(last_entry) >= c) {
                ld_line l;
                l << "SKIPPED: error in hydrogen addition " << i << z << m.ncon[i] << m.nhyd[i];
                for (int s = 1; s <= std::min(m.ncon[i], maxnb); ++s)
                    l << m.ibond[m.ibcon[i][s]][3];
                msg(l.s);
                m.ierr = 26;
                return flow::stop;
            }
            continue;
        }
        if (debug() && nadd > 0) msg((ld_line() << "DEBUG: iadd" << i << nadd).s);
        const int first_new = m.nat + 1;
        for (int a = 0; a < nadd; ++a) {
            if (!add_h_atom(i)) return flow::stop;
            ++m.nhyd[i];
        }
        if (nadd > 0 && pxdb.has("ADDHCO")) place_hydrogens(m, i, first_new, nadd);
    }
    // Heavy neighbours in ascending order; every exchange reverses a parity. A cis/trans code is
    // relative to the first neighbour other than the double-bond partner at each end, so it is
    // reversed at every end whose first such neighbour the sorting changes.
    auto first_other = [&](int x, int partner) {
        for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s)
            if (m.icon[x][s] != partner) return m.icon[x][s];
        return 0;
    };
    std::vector<std::array<int, 3>> marked; // bond, first other neighbour of atom 1, of atom 2
    for (int k = 1; k <= m.nbo; ++k)
        if (m.ibster[k] == 1 || m.ibster[k] == 2)
            marked.push_back(
                {k, first_other(m.ibond[k][1], m.ibond[k][2]), first_other(m.ibond[k][2], m.ibond[k][1])});
    for (int i = 1; i <= m.nat; ++i) {
        int n = std::min(m.ncon[i], maxnb);
        for (bool again = true; again;) {
            again = false;
            for (int s = 1; s < n; ++s)
                if (m.icon[i][s] > m.icon[i][s + 1]) {
                    std::swap(m.icon[i][s], m.icon[i][s + 1]);
                    std::swap(m.ibcon[i][s], m.ibcon[i][s + 1]);
                    if (m.iatpar[i] > 0) m.iatpar[i] = 3 - m.iatpar[i];
                    again = true;
                }
        }
    }
    for (const auto& [k, r1, r2] : marked) {
        if (first_other(m.ibond[k][1], m.ibond[k][2]) != r1) m.ibster[k] = 3 - m.ibster[k];
        if (first_other(m.ibond[k][2], m.ibond[k][1]) != r2) m.ibster[k] = 3 - m.ibster[k];
    }
    return flow::next;
}

} // namespace qx::px::detail
