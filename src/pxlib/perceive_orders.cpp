// Charge trials, valence check and bond-order assignment, Kekule structures and final results.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "pxlib/perceive.hpp"
#include "pxlib/text.hpp"

namespace qx::px::detail {

namespace {

constexpr int max_iterations = 100000;

struct search_state {
    arr1<int, maxbo> order{};
    arr1<int, maxat> complete{};
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Bond-order assignment of one charge placement.

bool perceiver::perceive_again(int code) {
    if (!repeat_flag) return false;
    want_reperception = true;
    // The code stands if the perception cannot run again (its pass limit).
    m.ierr = code;
    return true;
}

perceiver::trial perceiver::assign_orders() {
    const int nat = m.nat;
    auto bond_is_heavy = [&](int k) { return heavy(m.ibond[k][1]) && heavy(m.ibond[k][2]); };

    if (pxdb.has("PRINTATOMS")) {
        for (int i = 1; i <= nat; ++i) {
            if (!heavy(i)) continue;
            ld_line l;
            l << "atoms " << i << m.ian[i] << m.nhyd[i] << m.ncon[i];
            for (int s = 1; s <= std::min(m.ncon[i], maxnb); ++s)
                l << m.icon[i][s] << m.ibond[m.ibcon[i][s]][3];
            msg(l.s);
        }
    }
    // A terminal nitrogen ends a triple bond.
    for (int k = 1; k <= m.nbo; ++k) {
        if (!bond_is_heavy(k) || m.ibond[k][3] > 0) continue;
        for (int e = 1; e <= 2; ++e) {
            int x = m.ibond[k][e];
            if (m.ian[x] == 7 && connections(x) == 1) m.ibond[k][3] = 3;
        }
    }

    int nheavy_bonds = 0;
    for (int k = 1; k <= m.nbo; ++k)
        if (bond_is_heavy(k)) ++nheavy_bonds;
    if (nheavy_bonds == 0) {
        int i = nat;
        for (int j = 1; j <= nat; ++j)
            if (heavy(j)) {
                i = j;
                break;
            }
        int v = m.nhyd[i];
        int zq = m.ian[i] - general.ichg[i];
        int e = (zq >= 1 && zq <= nelem) ? mbo(v, zq) : 0;
        bool ok = e >= 0 ? e == v : (std::abs(e) - v) % 2 == 0;
        if (debug()) msg((ld_line() << "DEBUG: single atom" << i << m.ian[i] << v << e).s);
        if (!ok) return trial::failed;
        general.nKekule = 1;
        accepted_single = true;
        if (general.ichg[i] == 0) m.ihyb[i] = 3 * m.nhyd[i] - 1;
        return trial::found;
    }

    const bool charge_known = general.ntotcharge != 99;
    arr1<int, maxat> complete{};
    auto invalid = [&](int kind, int i, int a) -> trial {
        if (debug() && m.keepmol == 0)
            msg((ld_line() << (kind == 1 ? "DEBUG: invalid valence, atom: "
                                         : "DEBUG: invalid valence 2, atom: ")
                           << i << m.ian[i] << general.ichg[i] << a)
                    .s);
        if (charge_known) return trial::failed;
        if (perceive_again(27)) return trial::stop;
        if (kind == 1) {
            if (pass == 1 && m.keepmol == 0) {
                want_second_pass = true;
                return trial::stop;
            }
            msg((ld_line() << "SKIPPED: invalid valence, atom: " << i << m.ian[i] << general.ichg[i] << a).s);
        } else if (debug() && m.keepmol == 0) {
            msg((ld_line() << (kind == 2 ? "SKIPPED: invalid valence 2, atom: "
                                         : "SKIPPED: invalid valence 3, atom: ")
                           << i << m.ian[i] << general.ichg[i] << a)
                    .s);
        }
        m.ierr = 27;
        return trial::stop;
    };

    // Initial valence check: atoms whose open bonds are decided alone fix them.
    int a = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i <= nat; ++i) {
            if (!heavy(i) || complete[i]) continue;
            int e;
            bool limited = table_entry(i, e);
            if (limited) a = e;
            if (!limited) {
                if (unassigned(i) == 0) complete[i] = 1;
                continue;
            }
            int s = valence_sum(i), u = unassigned(i);
            if (std::abs(a) + 2 < s + u || (a > 0 && a < s + u)) return invalid(1, i, a);
            int allowed = a;
            if (a < 0 && -a < s + u) allowed = -a + 2;
            // An atom of two valences (N, P, S: negative entry) forces nothing here: fixed at its
            // lower valence on its turn in the sweep, it would rule out the upper valence that a
            // neighbour visited earlier may have made necessary, and which of the two happens
            // would depend on the atom numbering (the Kekule structures, their averaged orders and
            // charge codes, and with them the unique code of one molecule, would differ between
            // two ways of writing it). The search below still gives it the lower valence unless
            // its bonds at the start of the search already call for the upper one.
            const bool forces = allowed > 0;
            const int aa = std::abs(allowed);
            if (u > 0 && forces && (u == 1 || (aa - s == u && u >= 2))) {
                int slot = 0;
                for (int t = 1; t <= std::min(m.ncon[i], maxnb); ++t)
                    if (m.ibond[m.ibcon[i][t]][3] <= 0) slot = t;
                int o = (aa - s) / u;
                if (o < 1 || o > 3) return invalid(2, i, a);
                int j = m.icon[i][slot];
                if (j < 1 || j > nat) {
                    m.ierr = 27;
                    return trial::stop;
                }
                int k = m.ibcon[i][slot];
                if (unassigned(j) == 1) {
                    int ep;
                    if (table_entry(j, ep)) {
                        int sp = valence_sum(j) + o;
                        if ((ep > 0 && ep != sp) || (ep < 0 && (sp - ep) % 2 != 0)) return invalid(3, i, a);
                    }
                }
                m.ibond[k][3] = o;
                changed = true;
            }
            if (unassigned(i) == 0) complete[i] = 1;
        }
    }

    const int found_before = general.nKekule;
    arr1<int, maxat> raise{};
    for (int i = 1; i <= nat; ++i) {
        raise[i] = 1;
        int e;
        if (heavy(i) && table_entry(i, e) && e < 0 && valence_sum(i) < -e - 1) raise[i] = 0;
    }

    // A complete assignment: final check, then the structure is recorded.
    auto final_check = [&]() -> bool {
        for (int k = 1; k <= m.nbo; ++k) {
            if (!bond_is_heavy(k) || m.ibond[k][3] != 3) continue;
            int x = m.ibond[k][1], y = m.ibond[k][2], ex, ey;
            if (table_entry(x, ex) && table_entry(y, ey) && ex < 0 && ey < 0 &&
                valence_sum(x) + valence_sum(y) >= 4 - ex - ey)
                return false;
        }
        for (int i = 1; i <= nat; ++i) {
            int e;
            if (!heavy(i) || !table_entry(i, e)) continue;
            int s = valence_sum(i);
            if (e > 0 && s != e) return false;
            if (e < 0 && (s < -e || (s + e) % 2 != 0)) return false;
        }
        // X#A-B#Y with A and B of two neighbours each turns into X-A#B-Y when X and Y are over-full.
        for (int k = 1; k <= m.nbo; ++k) {
            if (!bond_is_heavy(k) || m.ibond[k][3] != 1) continue;
            int A = m.ibond[k][1], B = m.ibond[k][2];
            if (m.ncon[A] != 2 || m.ncon[B] != 2) continue;
            int ka = m.ibcon[A][m.icon[A][1] == B ? 2 : 1], kb = m.ibcon[B][m.icon[B][1] == A ? 2 : 1];
            int X = m.icon[A][m.icon[A][1] == B ? 2 : 1], Y = m.icon[B][m.icon[B][1] == A ? 2 : 1];
            if (m.ibond[ka][3] != 3 || m.ibond[kb][3] != 3) continue;
            int ex, ey;
            if (!table_entry(X, ex) || !table_entry(Y, ey)) continue;
            if (valence_sum(X) > std::abs(ex) && valence_sum(Y) > std::abs(ey)) {
                m.ibond[k][3] = 3;
                m.ibond[ka][3] = 1;
                m.ibond[kb][3] = 1;
            }
        }
        return true;
    };

    // Debug bookkeeping of the search: the counter of each branch bond (0: none) and the bonds that
    // propagation assigned since the last choice.
    arr1<int, maxbo> counter{}, propagated{};
    std::vector<int> branches;
    auto propagate = [&]() -> bool {
        for (bool changed = true; changed;) {
            changed = false;
            for (int i = 1; i <= nat; ++i) {
                if (!heavy(i) || complete[i]) continue;
                int e;
                int u = unassigned(i);
                if (!table_entry(i, e)) {
                    if (u == 0) complete[i] = 1;
                    continue;
                }
                int s = valence_sum(i);
                // An entry of 0 allows no valence at all: an atom still open with it (a neutral chlorine
                // of two bonds) contradicts the choice, so a charge trial has to make it a valid ion.
                int w = e >= 0 ? e : ((-e < s + u && raise[i]) ? -e + 2 : -e);
                if (w < s + u || (u == 0 && s != w)) {
                    if (debug()) msg((ld_line() << "DEBUG: er2" << i << w << s << u).s);
                    return false;
                }
                if (u == 0) {
                    complete[i] = 1;
                    continue;
                }
                bool force = (e > 0 && (u == 1 || w - s == u)) || (e < 0 && u == 1 && s + 1 < -e);
                if (!force) continue;
                int o = (w - s) / u;
                if (o < 1 || o > 3) {
                    if (debug()) msg((ld_line() << "DEBUG: er3" << i << o).s);
                    return false;
                }
                for (int t = 1; t <= std::min(m.ncon[i], maxnb); ++t)
                    if (const int b = m.ibcon[i][t]; m.ibond[b][3] <= 0) {
                        m.ibond[b][3] = o;
                        propagated[b] = 1;
                    }
                changed = true;
            }
        }
        if (debug()) msg((ld_line() << "DEBUG: after loop").s);
        return true;
    };
    auto open_bonds = [&]() {
        int n = 0;
        for (int k = 1; k <= m.nbo; ++k)
            if (bond_is_heavy(k) && m.ibond[k][3] <= 0) ++n;
        return n;
    };

    auto lowest_open_bond = [&]() {
        for (int k = 1; k <= m.nbo; ++k)
            if (bond_is_heavy(k) && m.ibond[k][3] <= 0) return k;
        return 0;
    };

    int iterations = 0;
    bool aborted = false;
    flow result = flow::next;
    // Depth-first search over the bonds that propagation leaves open; every complete assignment
    // that passes the final check is one Kekule structure.
    // depth: the number of branch bonds chosen on the way to this assignment (0: propagation alone).
    auto explore = [&](auto&& self, int depth) -> void {
        if (aborted || result == flow::stop) return;
        if (++iterations > max_iterations) {
            if (m.keepmol == 0) msg((ld_line() << "NOTE: bond assignment failed").s);
            aborted = true;
            return;
        }
        if (debug()) {
            msg((ld_line() << "DEBUG: loop" << iterations << (branches.empty() ? 0 : branches.front())
                           << (branches.empty() ? 0 : branches.back()) << open_bonds())
                    .s);
            for (int b = 1; b <= m.nbo; ++b)
                msg(iw(m.ibond[b][1], 4) + iw(m.ibond[b][2], 4) + iw(m.ibond[b][3], 4) + iw(counter[b], 4) +
                    iw(propagated[b], 4) + " el" + iw(m.ian[m.ibond[b][1]], 4) + iw(m.ian[m.ibond[b][2]], 4));
            msg((ld_line() << "DEBUG: change" << iterations << open_bonds()).s);
        }
        if (!propagate()) return;
        int k = lowest_open_bond();
        if (k == 0) {
            if (debug()) msg((ld_line() << "DEBUG: final check").s);
            search_state keep;
            for (int b = 1; b <= m.nbo; ++b)
                keep.order[b] = m.ibond[b][3];
            if (final_check()) result = record_structure(depth > 0);
            for (int b = 1; b <= m.nbo; ++b)
                m.ibond[b][3] = keep.order[b];
            return;
        }
        int x = m.ibond[k][1], y = m.ibond[k][2];
        bool crowded_carbon = (m.ian[x] == 6 && connections(x) > 2) || (m.ian[y] == 6 && connections(y) > 2);
        search_state saved;
        for (int b = 1; b <= m.nbo; ++b)
            saved.order[b] = m.ibond[b][3];
        saved.complete = complete;
        const arr1<int, maxbo> saved_marks = propagated;
        if (debug()) msg((ld_line() << "DEBUG: er4" << k).s);
        branches.push_back(k);
        for (int c = crowded_carbon ? 3 : 4; c >= 2; --c) {
            m.ibond[k][3] = c - 1;
            counter[k] = c;
            propagated = {};
            if (debug()) msg((ld_line() << "DEBUG: changeiv2 " << k << c << c - 1).s);
            self(self, depth + 1);
            if (aborted || result == flow::stop) return;
            for (int b = 1; b <= m.nbo; ++b)
                m.ibond[b][3] = saved.order[b];
            complete = saved.complete;
            propagated = saved_marks;
        }
        counter[k] = 0;
        branches.pop_back();
    };
    explore(explore, 0);
    if (result == flow::stop) return trial::stop;
    if (general.nKekule > found_before) return trial::found;
    if (aborted && perceive_again(28)) return trial::stop;
    if (!charge_known && perceive_again(28)) return trial::stop;
    if (!charge_known) {
        msg((ld_line() << "SKIPPED: Bond order trace back failed").s);
        m.ierr = 28;
        return trial::stop;
    }
    return trial::failed;
}

// ---------------------------------------------------------------------------------------------
// Written orders of a charged conjugated system.

void perceiver::open_written_resonance() {
    // Charged: by its atoms, or by the charge its name asks for (the reader then clears the atoms' own).
    bool charged = general.ntotcharge != 99 && general.ntotcharge != 0;
    for (int i = 1; i <= m.nat; ++i)
        charged = charged || (heavy(i) && general.ichg[i] != 0);
    if (!charged) return;
    auto bond_is_heavy = [&](int k) { return heavy(m.ibond[k][1]) && heavy(m.ibond[k][2]); };
    // Bond k lies in a ring when its atoms stay joined without it.
    auto in_ring = [&](int k) {
        const int a = m.ibond[k][1], b = m.ibond[k][2];
        arr1<int, maxat> seen{};
        std::vector<int> todo{a};
        seen[a] = 1;
        while (!todo.empty()) {
            const int x = todo.back();
            todo.pop_back();
            for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s) {
                const int y = m.icon[x][s];
                if (m.ibcon[x][s] == k || seen[y] || !heavy(y)) continue;
                if (y == b) return true;
                seen[y] = 1;
                todo.push_back(y);
            }
        }
        return false;
    };
    arr1<int, maxbo> ring{};
    for (int k = 1; k <= m.nbo; ++k)
        ring[k] = bond_is_heavy(k) && in_ring(k) ? 1 : 0;
    // Atoms of a conjugated ring: a ring double bond, a charge on a ring atom, or an order the input
    // left open (an aromatic bond).
    arr1<int, maxat> conjugated{};
    for (int k = 1; k <= m.nbo; ++k) {
        if (!bond_is_heavy(k)) continue;
        const int a = m.ibond[k][1], b = m.ibond[k][2];
        if ((ring[k] && m.ibond[k][3] == 2) || m.ibond[k][3] <= 0) conjugated[a] = conjugated[b] = 1;
        // A ring carbon of three connections one short of its valence is the charged carbon of a
        // writing whose charge the reader cleared for the charge its name asks for.
        if (ring[k])
            for (int x : {a, b})
                if (general.ichg[x] != 0 || (m.ian[x] == 6 && connections(x) == 3 && valence_sum(x) == 3))
                    conjugated[x] = 1;
    }
    // A ring N, O, P or S with a lone pair (at most three connections) beside such an atom belongs to
    // the system as the aromatic writing's [nH], o or s does.
    arr1<int, maxat> lone_pair{};
    for (int k = 1; k <= m.nbo; ++k) {
        if (!ring[k]) continue;
        for (int e = 1; e <= 2; ++e) {
            const int x = m.ibond[k][e], y = m.ibond[k][3 - e];
            const int z = m.ian[x];
            if (!conjugated[x] && conjugated[y] && connections(x) <= 3 &&
                (z == 7 || z == 8 || z == 15 || z == 16))
                lone_pair[x] = 1;
        }
    }
    for (int i = 1; i <= m.nat; ++i)
        if (lone_pair[i]) conjugated[i] = 1;
    // The ring systems these atoms form, joined by their ring bonds.
    arr1<int, maxat> system{};
    for (int i = 1; i <= m.nat; ++i)
        system[i] = i;
    const auto root = [&](int i) {
        while (system[i] != i)
            i = system[i] = system[system[i]];
        return i;
    };
    const auto joins = [&](int k) { return ring[k] && conjugated[m.ibond[k][1]] && conjugated[m.ibond[k][2]]; };
    for (int k = 1; k <= m.nbo; ++k)
        if (joins(k)) system[root(m.ibond[k][1])] = root(m.ibond[k][2]);
    // A system written wholly in Kekule form is opened only when its pi electrons are 4n + 2: a
    // cyclooctatetraene ring of a charged molecule stays the polyene it was written as, as it does in a
    // neutral one. A system with an open order was written aromatic and is opened whole.
    arr1<int, maxat> pi{}, written_open{};
    for (int k = 1; k <= m.nbo; ++k)
        if (joins(k) && m.ibond[k][3] <= 0) written_open[root(m.ibond[k][1])] = 1;
    for (int i = 1; i <= m.nat; ++i) {
        if (!conjugated[i]) continue;
        bool double_in_system = false;
        for (int t = 1; t <= std::min(m.ncon[i], maxnb); ++t) {
            const int k = m.ibcon[i][t];
            if (joins(k) && m.ibond[k][3] == 2) double_in_system = true;
        }
        const int q = general.ichg[i] != 0 ? general.ichg[i]
                      : (m.ian[i] == 6 && connections(i) == 3 && valence_sum(i) == 3 && general.ntotcharge != 99)
                          ? general.ntotcharge
                          : 0;
        int e = 0;
        if (double_in_system)
            e = 1;
        else if (q < 0 || (q == 0 && lone_pair[i]))
            e = 2;
        pi[root(i)] += e;
    }
    // A Kekule writing fixes one structure of the system, the aromatic writing of the same molecule
    // leaves its orders open; the charge trials and the search then find every structure, and the
    // averaged orders and charge codes (and the unique code built from them) are one for both writings.
    // Bonds between two such atoms are opened as the aromatic writing opens the bonds between its
    // aromatic atoms.
    for (int k = 1; k <= m.nbo; ++k) {
        if (!bond_is_heavy(k)) continue;
        const int o = m.ibond[k][3];
        const int a = m.ibond[k][1], b = m.ibond[k][2];
        if (!(o == 1 || o == 2) || !conjugated[a] || !conjugated[b]) continue;
        const int r = root(a);
        if (root(b) == r && !written_open[r] && pi[r] % 4 != 2) continue;
        m.ibond[k][3] = -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Kekule structures.

flow perceiver::record_structure(bool searched) {
    ++general.nKekule;
    const int nk = general.nKekule;
    int score = 0;
    for (int k = 1; k <= m.nbo; ++k) {
        int o = m.ibond[k][3];
        int& first = dummy.bsearch[k][3];
        if (nk == 1)
            first = o;
        else if (first > 0 && o != first)
            first = -first;
        general.bofrac[k] += std::abs(o);
        score += 10000 * std::abs(o);
    }
    int total = 0, ncharged = 0;
    for (int i = 1; i <= m.nat; ++i) {
        int q = general.ichg[i];
        if (q == 0) continue;
        ++ncharged;
        total += q;
        int z = m.ian[i];
        if (z == 6) score += 50000;
        if (z == 8 && q > 0) score += 35000;
        if (z == 7 && q < 0) score += 40000;
        for (int s = 1; s <= std::min(m.ncon[i], maxnb); ++s) {
            int nb = m.icon[i][s];
            score += 10 * std::abs(m.ibond[m.ibcon[i][s]][3]) * (z + 3 * m.ncon[nb] + 5 * m.nhyd[nb]);
        }
        score += i % 10;
        int c = q > 0 ? 2 * q : q;
        general.chgcode[i] += c * c * c;
    }
    if (total == 0 && ncharged == 2) total = 90;
    if (debug()) {
        msg((ld_line() << "DEBUG: nKekule" << nk << trial_number << total << (searched ? 1 : 0) << score
                       << best_score)
                .s);
        for (int i = 1; i <= m.nat; ++i)
            msg((ld_line() << "kekstratoms" << i << m.ian[i] << general.ichg[i]).s);
        for (int k = 1; k <= m.nbo; ++k)
            msg((ld_line() << "kekstrbonds" << k << m.ibond[k][1] << m.ibond[k][2] << m.ibond[k][3]).s);
    }
    if (nk > 1 && total != kek_total) {
        m.ierr = 42;
        return flow::stop;
    }
    kek_total = total;
    if (score < best_score) {
        best_score = score;
        for (int k = 1; k <= m.nbo; ++k)
            general.kekbo[k] = std::abs(m.ibond[k][3]);
        for (int i = 1; i <= m.nat; ++i)
            general.kekchg[i] = general.ichg[i];
    }
    return flow::next;
}

// ---------------------------------------------------------------------------------------------
// Charge trials.

flow perceiver::charge_stage() {
    int& ntot = general.ntotcharge;
    if (ntot != 99 && std::abs(ntot) > 2 && ntot != 90 && !pxdb.has("LOCCH")) {
        msg("SKIPPED: Error 43, charge too large. Pindrolex can only treat charged molecules up to +/-2" +
            iw(ntot, 3));
        m.ierr = 43;
        return flow::stop;
    }
    if (m.nat == 1) {
        general.nKekule = 1;
        m.nbo = 0;
        int z = m.ian[1];
        int& q = general.ichg[1];
        if (ntot != 99) {
            q = ntot;
        } else {
            if (dummy.lzerochg != 0) {
                if (z == 1)
                    q = 1;
                else if (z >= 2 && z <= 5)
                    q = z - 2;
                else if (z >= 7 && z <= 13)
                    q = z - 10;
                else if (z >= 15 && z <= 21)
                    q = z - 18;
                else if (z >= 33 && z <= 39)
                    q = z - 36;
                else if (z >= 51 && z <= 57)
                    q = z - 54;
            }
            ntot = q;
        }
        if (noble_gas_shell(z - q)) {
            msg((ld_line() << "NOTE: single atom accepted" << z << q).s);
            return accept();
        }
        m.ierr = 27;
        return flow::stop;
    }
    if (m.nat > maxat) {
        m.ierr = 21;
        return flow::stop;
    }
    if (m.ierr > 0) return flow::stop;

    general.nKekule = 0;
    best_score = no_score;
    int nnz = 0, sum = 0;
    for (int i = 1; i <= m.nat; ++i)
        if (heavy(i) && general.ichg[i] != 0) {
            ++nnz;
            sum += general.ichg[i];
        }
    if (debug())
        msg((ld_line() << "DEBUG: nsetcharge,ntotcharge,nnz" << general.nsetcharge << ntot << nnz).s);
    if (general.nsetcharge != 99)
        ntot = general.nsetcharge;
    else if (ntot == 99 && nnz > 0)
        ntot = sum;
    if (debug()) {
        msg((ld_line() << "DEBUG: before Charge").s);
        for (int i = 1; i <= m.nat; ++i) {
            ld_line l;
            l << "atom" << i << m.ian[i] << m.ncon[i] << m.nhyd[i];
            for (int s = 1; s <= maxnb; ++s)
                l << m.icon[i][s];
            msg(l.s);
        }
        for (int k = 1; k <= m.nbo; ++k)
            msg((ld_line() << "bond" << k << m.ibond[k][1] << m.ibond[k][2] << m.ibond[k][3]).s);
        msg((ld_line() << "DEBUG: before Charge Loop0").s);
    }

    const int n = m.nat;
    arr1<int, maxbo> orders0{};
    for (int k = 1; k <= m.nbo; ++k)
        orders0[k] = m.ibond[k][3];
    arr1<int, maxat> base{}; // charges that every trial keeps
    bool keep_given = pxdb.has("LOCCH");
    if (keep_given)
        for (int i = 1; i <= n; ++i)
            base[i] = general.ichg[i];

    bool last_resort_done = false;
    for (;;) {
        long s = -1, e = 0;
        int mode = 0, c1 = 0, c2 = 0;
        const long nn = n;
        if (ntot == 1 || ntot == -1) {
            s = 0;
            e = nn;
        } else if (ntot == 0 || (ntot == 99 && dummy.lzerochg != 0)) {
            e = nn * nn + 2 * nn;
            c1 = -1;
            c2 = 1;
        } else if (ntot == 2 || ntot == -2) {
            e = nn * nn + 2 * nn;
            mode = 2;
            c1 = c2 = ntot / 2;
        } else if (ntot == 90) {
            s = 2 * nn;
            e = nn * nn + 2 * nn;
            mode = 1;
            c1 = -1;
            c2 = 1;
        } else if (ntot == 3 || ntot == -3) {
            s = 1;
            e = nn * nn * nn;
            mode = 3;
        }
        if ((ntot == 0 && general.nsetcharge == 99) || (ntot == 99 && dummy.lzerochg != 0)) ntot = -1;
        if (keep_given) s = e - 1;
        if (debug())
            msg((ld_line() << "DEBUG: before Charge Loop" << ntot << static_cast<int>(s)
                           << static_cast<int>(e) << mode)
                    .s);

        for (long t = s + 1; t <= e; ++t) {
            bool skip = false;
            if ((mode == 1 || mode == 2) && t <= 2 * nn) skip = true;
            if (mode == 0 && t == nn + 1) ntot = 1;
            if (!skip) {
                for (int i = 1; i <= n; ++i)
                    general.ichg[i] = base[i];
                if (keep_given) {
                    // the given charges stay as they are
                } else if (mode == 3) {
                    const long m2 = nn * nn;
                    int at[3] = {static_cast<int>((t - 1) / m2 + 1),
                                 static_cast<int>(((t - 1) % m2) / nn + 1),
                                 static_cast<int>((t - 1) % nn + 1)};
                    for (int x : at) {
                        if (!heavy(x)) skip = true;
                        general.ichg[x] += ntot / 3;
                    }
                } else if (t >= 1 && t <= 2 * nn) {
                    int a = static_cast<int>(t <= nn ? t : t - nn);
                    if (!heavy(a))
                        skip = true;
                    else
                        general.ichg[a] = ntot;
                } else if (t > 2 * nn) {
                    int b = static_cast<int>((t - 2 * nn - 1) / nn + 1);
                    int a = static_cast<int>(t - nn * (b + 1));
                    if ((mode == 1 && a == b) || !heavy(a) || !heavy(b))
                        skip = true;
                    else {
                        general.ichg[a] = c1;
                        general.ichg[b] += c2;
                    }
                }
            }
            if (!skip) {
                trial_number = static_cast<int>(t);
                if (debug()) {
                    msg((ld_line() << "DEBUG: in Charge Loop" << static_cast<int>(t) << ntot).s);
                    for (int i = 1; i <= n; ++i)
                        if (general.ichg[i] != 0)
                            msg((ld_line() << "DEBUG: ictnch(jct) nch(kct) " << i << general.ichg[i]).s);
                }
                for (int k = 1; k <= m.nbo; ++k)
                    m.ibond[k][3] = orders0[k];
                trial r = assign_orders();
                if (r == trial::stop) return flow::stop;
                if (accepted_single) return accept();
            }
            if (general.nKekule > 0 && (t == 0 || (t == 2 * nn && mode <= 2))) break;
        }
        if (general.nKekule > 0) return accept();
        if (last_resort_done) break;
        last_resort_done = true;
        // Last resort: carboxylate and ammonium charges, kept as they are.
        base = {};
        int q = 0;
        for (int i = 1; i <= n; ++i) {
            if (m.ian[i] == 6 && connections(i) == 3) {
                int last = 0, cnt = 0;
                for (int t = 1; t <= std::min(m.ncon[i], maxnb); ++t) {
                    int o = m.icon[i][t];
                    if (m.ian[o] == 8 && connections(o) == 1) {
                        ++cnt;
                        last = o;
                    }
                }
                if (cnt >= 2) {
                    base[last] -= 1;
                    --q;
                }
            }
            if (m.ian[i] == 7 && connections(i) == 4) {
                base[i] += 1;
                ++q;
            }
        }
        bool any = false;
        for (int i = 1; i <= n; ++i)
            any = any || base[i] != 0;
        if (!any) break;
        ntot = q;
        keep_given = true;
    }
    for (int k = 1; k <= m.nbo; ++k)
        m.ibond[k][3] = orders0[k];
    m.ierr = 39;
    return flow::stop;
}

// ---------------------------------------------------------------------------------------------
// Acceptance and final results.

flow perceiver::accept() {
    const bool scored = best_score != no_score;
    if (scored)
        for (int k = 1; k <= m.nbo; ++k)
            m.ibond[k][3] = dummy.bsearch[k][3];
    if (debug()) msg((ld_line() << "DEBUG: #KEKULE " << general.nKekule).s);
    if (m.ierr == 18 || (m.ierr == 28 && general.nKekule > 0)) m.ierr = 0;
    if (!scored) {
        general.nKekule = 1;
        int total = 0;
        for (int k = 1; k <= m.nbo; ++k)
            general.kekbo[k] = std::abs(m.ibond[k][3]);
        for (int k = 1; k <= m.nbo; ++k)
            general.bofrac[k] = std::abs(m.ibond[k][3]);
        for (int i = 1; i <= m.nat; ++i) {
            int q = general.ichg[i];
            general.kekchg[i] = q;
            total += q;
            int c = q > 0 ? 2 * q : q;
            general.chgcode[i] += c * c * c;
        }
        general.ntotcharge = total;
    } else {
        general.ntotcharge = kek_total;
        for (int k = 1; k <= m.nbo; ++k) {
            int o = general.kekbo[k];
            m.ibond[k][3] = dummy.bsearch[k][3] < 0 ? -o : o;
            general.bofrac[k] /= general.nKekule;
        }
        for (int i = 1; i <= m.nat; ++i)
            general.ichg[i] = general.kekchg[i];
    }
    if (general.ntotcharge != 0) m.iwarn = 90 + general.ntotcharge;

    // Hybridisation, and on re-assignment passes the check of the final valences. A valence the check
    // refuses while the review of long bonds had doubts sends the bonds back to perception; the bounds
    // of the hybridisation codes are then those this acceptance started from.
    const auto ihyb_before = m.ihyb;
    const auto perceive_again_from_here = [&](int code) {
        if (!perceive_again(code)) return false;
        m.ihyb = ihyb_before;
        return true;
    };
    for (int i = 1; i <= m.nat; ++i) {
        if (!heavy(i)) continue;
        int c = connections(i);
        int s = m.nhyd[i], p = 1;
        double pf = 1.0;
        for (int t = 1; t <= std::min(m.ncon[i], maxnb); ++t) {
            int k = m.ibcon[i][t];
            s += std::abs(m.ibond[k][3]);
            p *= std::abs(m.ibond[k][3]);
            pf *= general.bofrac[k];
        }
        // The driver clears ihyb for every call; a cleared value is no bound (a re-assignment pass
        // sets the bound 1000 itself), otherwise every atom would come out as 3c and no ring with a
        // single Kekule structure (pyrrole, furan) could be aromatic.
        const int previous = m.ihyb[i] > 0 ? m.ihyb[i] : 1000;
        m.ihyb[i] = 3 * c - std::min(p, previous);
        general.hybf[i] = 3 * c - pf;
        if (checkmark[i] != 0) {
            int h = std::min(s, checkmark[i]);
            checkmark[i] = 0;
            int zq = m.ian[i] - general.ichg[i];
            int t = (zq >= 1 && zq <= nelem) ? std::abs(mbo(c, zq)) : 0;
            if (h > 0 && h < t) {
                if (perceive_again_from_here(13)) return flow::stop;
                msg((ld_line() << "SKIPPED: Invalid hybridization! Missing hydrogens? at atom" << i
                               << m.ian[i] << general.ichg[i] << m.nhyd[i] << m.nat << m.nbo)
                        .s);
                m.ierr = 13;
                return flow::stop;
            }
            if (h > 0 && h > t) {
                msg((ld_line() << "NOTE: Checking hybridisation").s);
                int z = m.ian[i];
                bool ok = (h == 5 && (z == 7 || z == 15)) || ((h == 4 || h == 6) && (z == 16 || z == 34));
                if (!ok) {
                    if (perceive_again_from_here(36)) return flow::stop;
                    msg((ld_line() << "SKIPPED: Strange hybridisation" << i << c << z << general.ichg[i]).s);
                    m.ierr = 36;
                    return flow::stop;
                }
            }
        }
    }

    // Cis/trans marks of double bonds.
    if (general.lsmiles == 1 || m.nbo == 0) {
        for (int k = 1; k <= m.nbo; ++k) {
            if (m.ibster[k] <= 0) continue;
            int A = m.ibond[k][1], B = m.ibond[k][2];
            int keep = m.ibster[k];
            if (m.ncon[A] * m.ncon[B] < 4 || connections(A) < 3 || connections(B) < 3) m.ibster[k] = 0;
            // Any neighbour of y other than x, not the first one in the list: which one is first
            // depends only on the order the atoms were written in.
            auto nitrogen_like = [&](int x, int y) {
                if (m.ian[x] % 8 != 7 || m.ncon[x] != 2 || m.nhyd[x] != 0 || m.ncon[y] <= 1) return false;
                for (int t = 1; t <= std::min(m.ncon[y], maxnb); ++t) {
                    int f = m.icon[y][t];
                    if (f != x && m.ncon[f] > 1) return true;
                }
                return false;
            };
            if (nitrogen_like(A, B) || nitrogen_like(B, A)) m.ibster[k] = keep;
        }
    } else {
        for (int k = 1; k <= maxbo; ++k)
            m.ibster[k] = 0;
        for (int k = 1; k <= m.nbo; ++k) {
            if (std::abs(m.ibond[k][3]) != 2) continue;
            int A = m.ibond[k][1], B = m.ibond[k][2];
            if (!heavy(A) || !heavy(B) || m.ncon[A] * m.ncon[B] <= 3) continue;
            auto three = [&](int x) {
                return connections(x) == 3 || (m.ian[x] % 8 == 7 && connections(x) + 1 == 3);
            };
            if (!three(A) || !three(B)) continue;
            auto other = [&](int x, int y) {
                for (int t = 1; t <= std::min(m.ncon[x], maxnb); ++t)
                    if (m.icon[x][t] != y) return m.icon[x][t];
                return 0;
            };
            int E = other(A, B), F = other(B, A);
            double u[3], w[3], uu = 0, ww = 0, cc = 0;
            for (int d = 0; d < 3; ++d) {
                u[d] = coord.xyz[E][d + 1] - coord.xyz[A][d + 1];
                w[d] = coord.xyz[F][d + 1] - coord.xyz[B][d + 1];
                uu += u[d] * u[d];
                ww += w[d] * w[d];
                cc += u[d] * w[d];
            }
            double cs = (uu > 0 && ww > 0) ? cc / std::sqrt(uu * ww) : 0.0;
            m.ibster[k] = cs > static_cast<double>(-0.2f) ? 1 : 2;
        }
    }

    // Carboxylic esters and acids in the unusual conformation.
    for (int k = 1; k <= m.nbo; ++k) {
        if (std::abs(m.ibond[k][3]) != 2) continue;
        int C = m.ibond[k][1], O = m.ibond[k][2];
        if (m.ian[C] == 8) std::swap(C, O);
        if (m.ian[C] != 6 || m.ian[O] != 8) continue;
        int Op = 0;
        for (int t = 1; t <= std::min(m.ncon[C], maxnb); ++t) {
            int x = m.icon[C][t];
            if (x != O && m.ian[x] == 8 && connections(x) == 2) Op = x;
        }
        if (Op == 0) continue;
        int R = 0;
        if (m.nhyd[Op] > 0)
            R = m.icon[Op][6];
        else
            for (int t = 1; t <= std::min(m.ncon[Op], maxnb); ++t)
                if (m.icon[Op][t] != C) R = m.icon[Op][t];
        if (R < 1 || m.ian[R] == 7) continue;
        double u[3], w[3], uu = 0, ww = 0, cc = 0;
        for (int d = 0; d < 3; ++d) {
            u[d] = coord.xyz[O][d + 1] - coord.xyz[C][d + 1];
            w[d] = coord.xyz[R][d + 1] - coord.xyz[Op][d + 1];
            uu += u[d] * u[d];
            ww += w[d] * w[d];
            cc += u[d] * w[d];
        }
        if (uu > 0 && ww > 0 && cc / std::sqrt(uu * ww) < -0.2) m.iwarn = -Op;
    }
    finish();
    return flow::stop;
}

void perceiver::finish() {
    for (int z = 2; z <= 98; ++z)
        elem.nelcnt[z] = 0;
    elem.nelcnt[1] = m.nhtot;
    for (int i = 1; i <= m.nat; ++i) {
        if (m.ian[i] > 1 && m.ian[i] <= 98) ++elem.nelcnt[m.ian[i]];
        if (m.ian[i] == 1) {
            m.ncon[i] = 0;
            m.nhyd[i] = 0;
        }
    }
    for (int i = 1; i <= m.nat; ++i) {
        if (!heavy(i)) continue;
        for (int s = 6; s >= std::max(7 - m.nhyd[i], std::min(m.ncon[i], maxnb) + 1); --s) {
            int h = m.icon[i][s];
            if (h >= 1 && h <= m.nat && m.ian[h] == 1) m.icon[h][1] = i;
        }
    }
}

} // namespace qx::px::detail
