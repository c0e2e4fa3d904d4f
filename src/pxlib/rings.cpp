// Ring perception (smallest ring through every bond), ring systems, aromaticity and bond classes.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

// Filled by rings and then read by aromat, so rings has to run first on the same molecule.
ring_tables rt;
hbond_tables hb;
stereo_tables st;

void reset_stage_tables() {
    rt = ring_tables{};
    hb = hbond_tables{};
    st = stereo_tables{};
}

namespace {

// Bonds among the first nb (the polymer link left out) that lie on no cycle (Tarjan's low links over bond
// numbers, so that two bonds between one pair of atoms form a cycle). The ring search from such a bond can
// only fail.
arr1<char, maxbo + 1> bridges(const molecule& m, int nb, int link) {
    arr1<char, maxbo + 1> bridge{};
    // Neighbour rows are built from the bond list, not from icon, so an atom with more than maxnb
    // bonds is still walked completely.
    std::vector<std::vector<std::pair<int, int>>> adj(static_cast<std::size_t>(m.nat) + 1);
    for (int k = 1; k <= nb; ++k) {
        const int x = m.ibond[k][1], y = m.ibond[k][2];
        if (k == link || x < 1 || y < 1 || x > m.nat || y > m.nat || x == y) {
            bridge[k] = 1; // no ring passes such a bond
            continue;
        }
        adj[static_cast<std::size_t>(x)].push_back({y, k});
        adj[static_cast<std::size_t>(y)].push_back({x, k});
    }
    // order is the visiting number of an atom (0 = not visited yet), low the smallest visiting
    // number reachable from its subtree over one further bond.
    std::vector<int> order(static_cast<std::size_t>(m.nat) + 1, 0), low(order.size(), 0);
    struct frame {
        // via is the bond the atom was entered by (0 for a root), next the position in its row
        // where the walk resumes.
        int atom, via, next;
    };
    std::vector<frame> stack;
    int counter = 0;
    for (int root = 1; root <= m.nat; ++root) {
        if (order[static_cast<std::size_t>(root)] != 0) continue;
        order[static_cast<std::size_t>(root)] = low[static_cast<std::size_t>(root)] = ++counter;
        stack.push_back({root, 0, 0});
        while (!stack.empty()) {
            frame& f = stack.back();
            const auto& row = adj[static_cast<std::size_t>(f.atom)];
            if (f.next < static_cast<int>(row.size())) {
                const auto [y, k] = row[static_cast<std::size_t>(f.next++)];
                // Only the entering bond itself is passed over. A second bond to the same atom has
                // another number and counts as a way back, which makes the pair a cycle.
                if (k == f.via) continue;
                if (order[static_cast<std::size_t>(y)] == 0) {
                    order[static_cast<std::size_t>(y)] = low[static_cast<std::size_t>(y)] = ++counter;
                    stack.push_back({y, k, 0});
                } else {
                    low[static_cast<std::size_t>(f.atom)] =
                        std::min(low[static_cast<std::size_t>(f.atom)], order[static_cast<std::size_t>(y)]);
                }
                continue;
            }
            // A copy is needed because pop_back ends the life of the frame that f refers to.
            const frame done = f;
            stack.pop_back();
            if (stack.empty()) break;
            int& up = low[static_cast<std::size_t>(stack.back().atom)];
            up = std::min(up, low[static_cast<std::size_t>(done.atom)]);
            // The subtree has no way back to the parent or above it, so the entering bond is a
            // bridge. With bonds 1-2, 2-3, 3-4 and 4-2, atoms 3 and 4 get low 2, which is not
            // above order 2 of atom 2; atom 2 has low 2 above order 1 of atom 1, so only bond 1-2
            // is marked.
            if (low[static_cast<std::size_t>(done.atom)] > order[static_cast<std::size_t>(stack.back().atom)])
                bridge[done.via] = 1;
        }
    }
    return bridge;
}

} // namespace

// Grows shells of atoms from both ends of each bond not yet in a ring until they meet, stores the
// ring found, then codes ring double-bond geometry, sorts the rings and numbers the ring systems.
// Returns 0, 10 when the ring table is full, or 29 when a ring cannot be traced back.
int rings(molecule& m, int iout) {
    const int nat = m.nat;
    // The bond that closes a polymer repeat unit is the last one between two heavy atoms: the
    // hydrogens added to SMILES and SD input are bonded behind it. It never lies in a ring.
    int link = 0;
    if (general.lpolymer != 0)
        for (int k = m.nbo; k >= 1 && link == 0; --k)
            if (m.ian[m.ibond[k][1]] > 1 && m.ian[m.ibond[k][2]] > 1) link = k;
    const int nb = m.nbo;
    for (int k = 1; k <= maxbo + 1; ++k)
        rt.iringb[k] = rt.nringb[k] = 0;
    for (int i = 1; i <= maxat; ++i) {
        rt.iringa[i] = rt.nringa[i] = 0;
        // 100 stands for no stored ring and lies above the largest stored size, 19, so the minima
        // taken later need no special case.
        rt.minring[i] = 100;
    }
    rt.nring = 0;
    rt.nringsys = 0;
    int runmax = coord.largering;
    bool met = false;
    arr1<int, maxat> side{};
    // While the search runs, iringsys holds distances, so system numbers can be assigned only
    // after all bonds are done.
    auto& dist = rt.iringsys; // the distance labels share the ring-system array
    auto store_max = [&] {
        if (met) coord.largering = runmax;
    };

    const auto bridge = bridges(m, nb, link);
    for (int b = 1; b <= nb; ++b) {
        const int a1 = m.ibond[b][1], a2 = m.ibond[b][2];
        // A bond covered by an earlier ring is not searched again; each stored ring therefore adds
        // at least one new bond, and naphthalene gives two rings.
        if (rt.iringb[b] == 1) {
            rt.iringa[a1] = rt.iringa[a2] = 1;
            continue;
        }
        if (bridge[b] != 0) continue;
        for (int i = 1; i <= nat; ++i)
            side[i] = dist[i] = 0;
        side[a1] = 1;
        side[a2] = 2;
        // The ends start at distance 1, so the distances of the two atoms where the halves meet
        // add up to the number of ring atoms.
        dist[a1] = dist[a2] = 1;
        int mx = 0, my = 0, mk = 0, n = 0;
        // Round L knows the shells up to distance L and tests ring size 2L-1 before 2L, so the
        // first meeting gives the smallest ring. A six-membered ring closes in round 3 with 3 + 3
        // = 6.
        for (int L = 1; mk == 0; ++L) {
            const int S = 2 * (L - 1);
            auto meets = [&](int k, int size) {
                if (k == b || k == link) return false;
                int x = m.ibond[k][1], y = m.ibond[k][2];
                // The product is 2 only for one atom on each side; an unlabelled atom makes it 0,
                // and two on the same side give 1 or 4.
                if (side[x] * side[y] != 2) return false;
                return dist[x] + dist[y] == size;
            };
            for (int k = 1; k <= nb && mk == 0; ++k)
                if (meets(k, S + 1)) mk = k;
            if (mk != 0) break;
            bool grew = false;
            for (int k = 1; k <= nb; ++k) {
                if (meets(k, S + 2)) {
                    mk = k;
                    break;
                }
                if (k == b || k == link) continue;
                int x = m.ibond[k][1], y = m.ibond[k][2];
                // Asking for distance L exactly keeps atoms labelled in this pass from spreading
                // further in it, whatever the order of the bonds.
                if (side[x] == 0 && side[y] != 0 && dist[y] == L) {
                    side[x] = side[y];
                    dist[x] = L + 1;
                    grew = true;
                } else if (side[y] == 0 && side[x] != 0 && dist[x] == L) {
                    side[y] = side[x];
                    dist[y] = L + 1;
                    grew = true;
                }
            }
            // Neither half can grow and they have not met: no ring passes through this bond.
            if (mk == 0 && !grew) break;
        }
        if (mk == 0) continue;
        mx = m.ibond[mk][1];
        my = m.ibond[mk][2];
        n = dist[mx] + dist[my];
        met = true;
        // A ring of more than 19 atoms leaves only its size in largering. Its bonds and atoms are
        // not flagged here, so later steps treat them as outside a ring unless a smaller ring
        // holds them.
        if (n > 19) {
            runmax = std::max(runmax, n);
            continue;
        }
        if (rt.nring == maxring) {
            store_max();
            write_line(iout, (ld_line() << "SKIPPED: number of rings exceeds maximum of" << maxring).s);
            return 10;
        }
        const int k = ++rt.nring;
        rt.nrsize[k] = n;
        auto& at = rt.iringat[k];
        auto& bo = rt.iringbo[k];
        at = {};
        bo = {};
        const int x = mx, y = my;
        // Bond p of a ring joins its atoms p and p+1, and entry n+1 repeats entry 1. The half of x
        // fills places 2 to dist[x]+1 upwards, b follows it, and the half of y fills the rest from
        // n downwards. With 3 + 3 atoms, b is bond 4.
        at[1] = y;
        at[2] = x;
        at[n + 1] = y;
        bo[1] = bo[n + 1] = mk;
        bo[dist[x] + 1] = b;
        rt.iringb[mk] = rt.iringb[b] = 1;
        rt.minring[x] = std::min(rt.minring[x], n);
        rt.minring[y] = std::min(rt.minring[y], n);
        // Walks from a meeting atom to its end of bond b, each step to a neighbour on the same
        // side that is one shell nearer.
        auto trace = [&](int start, int apos, int bpos, int step) -> bool {
            int cur = start;
            for (int d = dist[start] - 1; d >= 1; --d) {
                int next = 0, bond = 0;
                for (int s = 1; s <= std::min(m.ncon[cur], maxnb); ++s) {
                    int c = m.icon[cur][s];
                    if (side[c] == side[start] && dist[c] == d) {
                        next = c;
                        bond = m.ibcon[cur][s];
                        break;
                    }
                }
                // The search used the bond list but this walk uses the neighbour slots, so a
                // neighbour beyond maxnb is not found here.
                if (next == 0) return false;
                at[apos] = next;
                bo[bpos] = bond;
                apos += step;
                bpos += step;
                rt.minring[next] = std::min(rt.minring[next], n);
                rt.iringb[bond] = 1;
                cur = next;
            }
            return true;
        };
        if (!trace(x, 3, 2, 1) || !trace(y, n, n, -1)) {
            store_max();
            write_line(iout, (ld_line() << "SKIPPED: traceback failed in rings").s);
            return 29;
        }
        runmax = std::max(runmax, n);
        rt.iringa[a1] = rt.iringa[a2] = 1;
    }
    store_max();

    // The weight sums the products of atomic numbers over each ring atom and its listed
    // neighbours. Counting ring bonds only, benzene has 6 * 2 * 36 = 432 and pyridine 2 * 42 + 2 *
    // 78 + 3 * 72 = 456, so benzene is put first.
    double weight[maxring + 1] = {};
    for (int k = 1; k <= rt.nring; ++k) {
        const int n = rt.nrsize[k];
        for (int p = 1; p <= n; ++p) {
            int a = rt.iringat[k][p];
            ++rt.nringa[a];
            ++rt.nringb[rt.iringbo[k][p]];
            for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s)
                weight[k] += m.ian[a] * m.ian[m.icon[a][s]];
        }
        for (int p = 1; p <= n; ++p) {
            int bd = rt.iringbo[k][p];
            // A code that is already set, by the reader or by a ring treated earlier, is kept.
            if (m.ibster[bd] == 1 || m.ibster[bd] == 2) continue;
            int A1 = m.ibond[bd][1], A2 = m.ibond[bd][2];
            // An end qualifies only as carbon, or as nitrogen with at most two partners, and
            // without a terminal oxygen on it.
            auto fits = [&](int a) {
                if (m.ian[a] != 6 && m.ian[a] != 7) return false;
                if (m.ian[a] == 7 && m.ncon[a] + m.nhyd[a] > 2) return false;
                for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s) {
                    int o = m.icon[a][s];
                    if (m.ian[o] == 8 && m.ncon[o] + m.nhyd[o] == 1) return false;
                }
                return true;
            };
            if (!fits(A2) || !fits(A1)) continue;
            if (std::max(m.ncon[A1] + m.nhyd[A1], m.ncon[A2] + m.nhyd[A2]) > 3) continue;
            auto first_other = [&](int a, int o) {
                // Two slots are enough: the partner o can occupy only one of them. Where nothing
                // else is bonded the result is 0, which in_ring takes as outside.
                for (int s = 1; s <= 2; ++s)
                    if (m.icon[a][s] != o && m.icon[a][s] != 0) return m.icon[a][s];
                return 0;
            };
            int X = first_other(A1, A2), Y = first_other(A2, A1);
            auto in_ring = [&](int a) {
                for (int q = 1; q <= n; ++q)
                    if (a != 0 && rt.iringat[k][q] == a) return true;
                return false;
            };
            // The two ring neighbours of a ring bond lie on the same side. If both compared
            // neighbours are in the ring, or both outside, the code is 1 (cis); if just one is, it
            // is 2 (trans).
            m.ibster[bd] = (in_ring(X) != in_ring(Y)) ? 2 : 1;
        }
    }
    if (rt.nring >= 2) {
        for (bool again = true; again;) {
            again = false;
            for (int k = 1; k < rt.nring; ++k) {
                // The strict comparison keeps rings of equal weight in their order and lets the
                // passes come to an end.
                if (!(weight[k + 1] < weight[k])) continue;
                std::swap(weight[k], weight[k + 1]);
                // The length covers the longer ring with its closing entry; the shorter one has
                // zeros there, which move along.
                int len = std::max(rt.nrsize[k], rt.nrsize[k + 1]) + 1;
                std::swap(rt.nrsize[k], rt.nrsize[k + 1]);
                for (int p = 1; p <= len; ++p) {
                    std::swap(rt.iringat[k][p], rt.iringat[k + 1][p]);
                    std::swap(rt.iringbo[k][p], rt.iringbo[k + 1][p]);
                }
                again = true;
            }
        }
    }
    // The distances of the last search are still in here and would pass for system numbers.
    for (int i = 1; i <= maxat; ++i)
        rt.iringsys[i] = 0;
    for (int j = 1;; ++j) {
        int first = 0;
        for (int i = 1; i <= nat && first == 0; ++i)
            if (rt.iringa[i] == 1 && rt.iringsys[i] == 0) first = i;
        if (first == 0) {
            rt.nringsys = j - 1;
            break;
        }
        rt.iringsys[first] = j;
        for (bool changed = true; changed;) {
            changed = false;
            for (int k = 1; k <= nb; ++k) {
                // Spreading over ring bonds only, fused and spiro rings become one system, while
                // the two rings of biphenyl stay apart because their connecting bond is in no
                // ring.
                if (rt.iringb[k] != 1) continue;
                int x = m.ibond[k][1], y = m.ibond[k][2];
                if (rt.iringsys[x] == j && rt.iringsys[y] == 0) {
                    rt.iringsys[y] = j;
                    changed = true;
                } else if (rt.iringsys[y] == j && rt.iringsys[x] == 0) {
                    rt.iringsys[x] = j;
                    changed = true;
                }
            }
        }
    }
    return 0;
}

// Settles each ring as aromatic (2) or not (1) by its pi-electron count, then gives the remaining
// bonds their class in ibtype: 2 for bonds of aromatic rings, 3 for multiple and conjugated bonds,
// 1 for other single bonds.
int aromat(molecule& m, int iout) {
    for (int k = 1; k <= maxring; ++k)
        rt.iringar[k] = 0;
    for (int i = 1; i <= maxat; ++i)
        rt.iarom[i] = 0;
    for (int k = 1; k <= m.nbo; ++k)
        if (m.ibond[k][3] < 0) {
            // A negative order is the reader's mark for an aromatic bond; the sign goes into iarom
            // and the order becomes usable, -1 turning into 1.
            m.ibond[k][3] = -m.ibond[k][3];
            rt.iarom[m.ibond[k][1]] = rt.iarom[m.ibond[k][2]] = 1;
        }
    for (int k = 1; k <= m.nbo; ++k) {
        double f = general.bofrac[k];
        // A fractional order between 1 and 2 in a ring stays 0, undecided, since the ring may
        // still prove aromatic; outside a ring it is class 3 at once.
        rt.ibtype[k] = (f > 2.00001 || (f > 1.00001 && rt.iringb[k] == 0)) ? 3 : 0;
    }
    auto tot = [&](int a) { return m.ncon[a] + m.nhyd[a]; };
    auto make_aromatic = [&](int k, bool clear_ster) {
        rt.iringar[k] = 2;
        for (int p = 1; p <= rt.nrsize[k]; ++p) {
            rt.iarom[rt.iringat[k][p]] = 1;
            int bd = rt.iringbo[k][p];
            rt.ibtype[bd] = 2;
            m.ibond[bd][3] = 4;
            if (clear_ster) m.ibster[bd] = 0;
        }
    };
    // A decision on one ring can settle a neighbour that waited for it, so the passes repeat until
    // no ring is open.
    for (;;) {
        bool undecided = false, changed = false;
        for (int k = 1; k <= rt.nring; ++k) {
            if (rt.iringar[k] != 0) continue;
            const int n = rt.nrsize[k];
            bool saturated = false;
            int preset = 0;
            for (int p = 1; p <= n; ++p) {
                int a = rt.iringat[k][p];
                if (tot(a) > 3) saturated = true;
                if (rt.iarom[a] == 1) ++preset;
            }
            int decision = 0;
            // Atoms may also have been flagged by neighbouring rings: once the outer rings of
            // triphenylene are aromatic, the middle one follows without an electron count.
            if (preset == n) {
                decision = saturated ? 1 : 2;
            } else {
                bool blocked = saturated, deferred = false;
                int count = 0;
                for (int p = 1; p <= n; ++p) {
                    const int a = rt.iringat[k][p];
                    const int rb1 = rt.iringbo[k][p == 1 ? n : p - 1], rb2 = rt.iringbo[k][p];
                    const int z = m.ian[a], t = m.ihyb[a], J = tot(a), q = general.ichg[a];
                    if (J > 3 || (z != 6 && z != 7 && z != 8 && z != 15 && z != 16)) blocked = true;
                    if (z == 6 && t != 7) blocked = true;
                    if (z == 15 && t % 4 != 0) blocked = true;
                    if (z == 16 && t != 5 && t != 7) blocked = true;
                    int exo = 0;
                    // The sum of the three bond numbers less the two ring bonds leaves the third:
                    // 4 + 7 + 9 - 4 - 9 = 7.
                    if (m.ncon[a] == 3) exo = m.ibcon[a][1] + m.ibcon[a][2] + m.ibcon[a][3] - rb1 - rb2;
                    bool exo_double =
                        J == 3 && m.nhyd[a] == 0 && exo >= 1 && exo <= maxbo && m.ibond[exo][3] == 2;
                    auto element_rows = [&]() -> int {
                        // Electrons given to the ring, less the charge. In furan four carbons give
                        // 1 each and oxygen 2, together 6.
                        if (z == 6) return J == 3 ? (t == 7 ? 1 - q : 0) : 0;
                        if (z == 7 || z == 15) return t == 8 ? 2 - q : (t == 4 || t == 5) ? 1 - q : 0;
                        if (z == 8 || z == 16) return 2 - q;
                        return 0;
                    };
                    if (exo_double && rt.ibtype[exo] == 0 && rt.iringb[exo] == 1) {
                        // The double bond lies in another ring that is not decided yet. If that
                        // ring becomes aromatic the bond order turns to 4, and this atom is then
                        // counted by the plain rule.
                        deferred = true;
                        count += element_rows();
                    } else if (exo_double && rt.ibtype[exo] == 3 && z == 6) {
                        // A carbon with a settled double bond out of the ring counts 2. With t = 7
                        // throughout, p-benzoquinone gets 4 * 1 + 2 * 2 = 8, and 8 % 4 = 0 rejects
                        // it.
                        count += t == 7 ? 2 - q : 0;
                    } else {
                        count += element_rows();
                    }
                }
                // The 4n+2 rule. Waiting holds back only a positive result; a blocked ring or a
                // wrong count is final at once.
                if (blocked || count % 4 != 2)
                    decision = 1;
                else if (!deferred)
                    decision = 2;
            }
            if (decision == 0) {
                undecided = true;
                continue;
            }
            changed = true;
            rt.iringar[k] = decision;
            if (decision == 2) {
                make_aromatic(k, true);
            } else {
                for (int p = 1; p <= n; ++p) {
                    int bd = rt.iringbo[k][p];
                    // A double bond shared with another ring is left open, because that ring may
                    // still turn it into class 2.
                    if (rt.nringb[bd] == 1 && rt.ibtype[bd] == 0 && m.ibond[bd][3] == 2) rt.ibtype[bd] = 3;
                }
            }
        }
        if (!undecided) break;
        // The open rings wait for each other, so no further pass could decide them. They keep
        // their cis/trans codes, unlike rings that pass the count.
        if (!changed) {
            write_line(iout, (ld_line() << "WARNING: undefined ring considered as aromatic ").s);
            for (int k = 1; k <= rt.nring; ++k)
                if (rt.iringar[k] == 0) make_aromatic(k, false);
            return 0;
        }
    }
    // Takes up the double bonds left open above, such as one shared by two rings that were both
    // rejected.
    for (int k = 1; k <= m.nbo; ++k)
        if (m.ibond[k][3] == 2 && rt.ibtype[k] == 0) rt.ibtype[k] = 3;
    // Each bond raised to class 3 can qualify the bonds next to it, so this repeats until nothing
    // changes. In butadiene both inner atoms have a class 3 bond, which raises the single bond
    // between them.
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = 1; k <= m.nbo; ++k) {
            if (m.ibond[k][3] != 1 || (rt.ibtype[k] != 0 && rt.ibtype[k] != 1)) continue;
            auto counts = [&](int a) {
                // Nitrogen qualifies without a multiple bond of its own, so the C-N bond of an
                // amide gets class 3 through its C=O.
                if (m.ian[a] == 7) return true;
                for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s)
                    if (rt.ibtype[m.ibcon[a][s]] >= 3) return true;
                return false;
            };
            if (counts(m.ibond[k][1]) && counts(m.ibond[k][2])) {
                rt.ibtype[k] = 3;
                changed = true;
            } else {
                rt.ibtype[k] = 1;
            }
        }
    }
    // Cis/trans codes have no meaning for bonds left as plain single bonds; this waits until the
    // classes are final.
    for (int k = 1; k <= m.nbo; ++k)
        if (rt.ibtype[k] == 1) m.ibster[k] = 0;
    return 0;
}

} // namespace qx::px
