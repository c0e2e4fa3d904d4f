// Unique SMILES writer: ring bonds opened by invariant ranks, depth-first writing in rank order,
// and the tetrahedral marks of chiral atoms.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "pxlib/elements.hpp"
#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

// Holds the place of a chiral mark during the walk, because the mark depends on the full order of
// neighbours. resolve_marks replaces exactly two bytes, so a new value must keep that length.
const std::string placeholder = "\xA7\xA7";

struct organic {
    bool in_subset = false;
    int valence = 0;
};

// The match position in subset indexes val: Cl is found at 8 and Br at 10, and the zeros sit under
// their second letters. A negative entry means that token accepts higher valences too when the
// atom has no hydrogen.
organic organic_valence(const std::string& sym) {
    static const std::string subset = "CNOPSFIBClBr";
    static const int val[12] = {4, -3, 2, -3, -2, 1, 1, 3, 1, 0, 1, 0};
    std::size_t p = subset.find(sym);
    if (p == std::string::npos) return {};
    return {true, val[p]};
}

std::string ring_digit(int d) {
    if (d < 10) return std::to_string(d);
    std::string t = std::to_string(d);
    if (t.size() < 2) t = "0" + t;
    return "%" + t;
}

// Writing state of one attempt.
struct writer {
    writer(molecule& mol, bool kek, bool marks, int out)
        : m(mol), kekule(kek), chir_marks(marks), iout(out) {}
    molecule& m;
    bool kekule;
    bool chir_marks;
    int iout;
    // ibowr holds the bond orders in use. ibused is 0 for a free bond and -1 once it is walked or
    // set aside as a ring closure. tried marks bonds that may not be opened again for now.
    arr1<int, maxbo + 1> ibowr{}, ibused{}, tried{};
    // ismipos is the text offset just behind an atom's token, before its ring digits; seq is its
    // place in the writing, 0 while unwritten.
    arr1<int, maxat> ismipos{}, seq{};
    // Closures waiting at an atom, packed as two decimal digits each: rounds 1 and 3 give 103. -1
    // means none. write_atom reads from the low end, so 3 is written before 1.
    arr1<long, maxat> labels{};
    std::string text;
    std::vector<int> chiral;                     // atoms with a placeholder, in writing order
    std::vector<std::vector<int>> written_order; // per atom: neighbours in the order the SMILES gives them
    std::vector<std::vector<int>> inserted;      // closures inserted right after the atom's token
    std::vector<int> listing;
    int digit_of_label[101] = {};
    int label_of_digit[102] = {};
    int highest_digit = 0;
    int nseq = 0;
    arr1<int, maxat> parent{};
    arr1<int, maxring + 1> opened_bond{};
    arr1<int, maxat> qshift{};          // charge written = ichg + qshift (carboxylate-like centres)
    arr1<int, maxat> centre_x{};        // 1: a -1 centre whose charge is written on its last oxygen
    arr1<int, maxbo + 1> single_bond{}; // 1: written as a single bond

    // The perception keeps a carboxylate, sulfonate or phosphate as a -1 centre with two or more
    // double bonds to terminal oxygens (or sulfurs); the SMILES carries the charge on the last of
    // those oxygens written, with a single bond, which is the same for every input order.
    bool terminal_partner(int x, int s) const {
        int o = m.icon[x][s];
        return (m.ian[o] == 8 || m.ian[o] == 16) && m.ncon[o] == 1 && m.nhyd[o] == 0 &&
               general.ichg[o] == 0 && ibowr[m.ibcon[x][s]] == 2 && rt.ibtype[m.ibcon[x][s]] != 2;
    }
    void mark_centres() {
        for (int x = 1; x <= m.nat; ++x) {
            centre_x[x] = qshift[x] = 0;
            const int z = m.ian[x];
            if (kekule || general.ichg[x] != -1 || (z != 6 && z != 15 && z != 16)) continue;
            int n = 0;
            for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s)
                if (terminal_partner(x, s)) ++n;
            if (n >= 2) {
                // The shift of 1 cancels the centre's -1 when token adds the two; walk puts the -1
                // on the last partner, so the total charge is unchanged.
                centre_x[x] = 1;
                qshift[x] = 1;
            }
        }
    }

    double& rank(int a) { return st.atinv[a][9]; }

    // Equal working ranks are broken by the neighbourhood: atoms of equal rank are split by the
    // ranks of their neighbours, round by round, so that the choice never falls back on the input
    // order unless the atoms are truly equivalent. Ranks within a relative 1e-9 count as equal,
    // since equivalent atoms may differ in the last bits by the order of their sums. With
    // `with_charge` the formal charges split atoms too: of two equivalent atoms (the two nitrogens
    // of imidazolium) the perception charges one, chosen by its number, and the writing must
    // follow the charge rather than the numbering.
    std::vector<int> klass;
    static bool same(double x, double y) {
        // The floor of 1.0 makes the tolerance absolute for small ranks, so values near zero are
        // not split by rounding noise.
        return std::fabs(x - y) <= 1e-9 * std::max({std::fabs(x), std::fabs(y), 1.0});
    }
    // Fills klass with classes numbered from 1 in rank order; hydrogens stay at 0. It reads ranks
    // and bond orders as they stand, so it has to run again after the ranks change.
    void refine(bool with_charge = true) {
        const int nat = m.nat;
        klass.assign(static_cast<std::size_t>(nat) + 1, 0);
        std::vector<int> atoms;
        for (int i = 1; i <= nat; ++i)
            if (m.ian[i] > 1) atoms.push_back(i);
        std::stable_sort(atoms.begin(), atoms.end(),
                         [&](int a, int b) { return rank(a) < rank(b) && !same(rank(a), rank(b)); });
        int c = 0;
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            if (k == 0 || !same(rank(atoms[k]), rank(atoms[k - 1]))) ++c;
            klass[static_cast<std::size_t>(atoms[k])] = c;
        }
        for (int round = 0; round < nat; ++round) {
            std::vector<std::pair<std::vector<int>, int>> keys;
            for (int a : atoms) {
                // The old class leads the key, so a round can split a class but never merge or
                // reorder two.
                std::vector<int> key{klass[static_cast<std::size_t>(a)], with_charge ? general.ichg[a] : 0};
                std::vector<int> nb;
                // The factor 8 leaves room for the bond order: a neighbour of class 3 gives 26
                // over a double bond and 25 over a single one. Sorting the list then removes the
                // influence of slot order.
                for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s)
                    nb.push_back(klass[static_cast<std::size_t>(m.icon[a][s])] * 8 + ibowr[m.ibcon[a][s]]);
                std::sort(nb.begin(), nb.end());
                key.insert(key.end(), nb.begin(), nb.end());
                keys.push_back({key, a});
            }
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            int n = 0, before = c;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (k == 0 || keys[k].first != keys[k - 1].first) ++n;
                klass[static_cast<std::size_t>(keys[k].second)] = n;
            }
            c = n;
            // Classes only split, so an unchanged count means that nothing moved and further
            // rounds would change nothing.
            if (c == before) break;
        }
    }
    bool lower(int a, int b) {
        if (!same(rank(a), rank(b))) return rank(a) < rank(b);
        return klass[static_cast<std::size_t>(a)] < klass[static_cast<std::size_t>(b)];
    }
    bool aromatic_atom(int a) const {
        if (kekule) return false;
        for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s)
            if (rt.ibtype[m.ibcon[a][s]] == 2) return true;
        return false;
    }

    // Also appends a marked atom to chiral, whose order must match that of the placeholders in the
    // text. Call it once per atom, as its token is written, and after the atom's qshift and
    // single_bond entries are settled.
    std::string token(int a) {
        std::string sym = trim_right(elem.elemsym[static_cast<std::size_t>(m.ian[a])]);
        organic org = organic_valence(sym);
        const bool arom = aromatic_atom(a);
        std::string shown = sym;
        if (arom)
            for (char& c : shown)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        int v = m.nhyd[a];
        for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s) {
            const int bd = m.ibcon[a][s];
            v += single_bond[bd] ? 1 : ibowr[bd];
        }
        // All partners of the centre still count as double here, though one will be written
        // single: an acetate carbon goes from 1 + 2 + 2 = 5 to its usual 4.
        if (centre_x[a]) v -= 1;
        bool normal = false;
        if (org.in_subset) {
            int n = org.valence;
            // Without hydrogens a negative entry accepts three sums: sulfur with -2 passes at 2, 4
            // and 6, nitrogen with -3 at 3, 5 and 7.
            if (m.nhyd[a] == 0 && n < 0)
                normal = v == -n || v == 2 - n || v == -n + 4;
            else
                normal = v == std::abs(n);
            if (m.ian[a] == 6 && arom) normal = true;
        }
        const int q = general.ichg[a] + qshift[a];
        const bool mark = chir_marks && m.iatpar[a] > 0;
        std::string t = "[" + shown;
        if (mark) {
            t += placeholder;
            chiral.push_back(a);
        }
        bool hwritten = false;
        // Hydrogens are not implied inside brackets, so they are spelled out when a charge or mark
        // forces brackets, or when the bond sum is not a normal valence.
        if (m.nhyd[a] > 0 && ((q != 0 || mark) || !normal)) {
            t += "H";
            if (m.nhyd[a] > 1) t += std::to_string(m.nhyd[a] % 10);
            hwritten = true;
        }
        if (q != 0) {
            t += q > 0 ? "+" : "-";
            if (std::abs(q) != 1) t += std::to_string(std::abs(q) % 10);
        }
        t += "]";
        // A bare C is read as filled up with hydrogens, so a carbon with one neighbour and no
        // hydrogen, as in carbon monoxide, keeps its brackets.
        const bool lone_carbon = m.ian[a] == 6 && m.ncon[a] == 1 && m.nhyd[a] == 0;
        if (q == 0 && !mark && !hwritten && org.in_subset && !lone_carbon) t = shown;
        return t;
    }

    void append(const std::string& s) { text += s; }

    // Appends one atom with its ring digits and records its neighbours in the order a SMILES
    // reader meets them: parent, hydrogen as 0, then closures. resolve_marks relies on that order.
    // The caller must set parent first.
    void write_atom(int a) {
        seq[a] = ++nseq;
        append(token(a));
        ismipos[a] = static_cast<int>(text.size());
        listing.push_back(a);
        auto& order = written_order[static_cast<std::size_t>(a)];
        order.clear();
        if (parent[a] != 0) order.push_back(parent[a]);
        if (m.nhyd[a] > 0) order.push_back(0); // the hydrogen written in the bracket
        for (long w = labels[a]; w > 0; w /= 100) {
            int lab = static_cast<int>(w % 100);
            // The second end of a closure repeats the digit and frees it, so one digit can serve
            // several rings in turn; a first end takes the lowest free digit.
            if (digit_of_label[lab] != 0) {
                int d = digit_of_label[lab];
                append(ring_digit(d));
                label_of_digit[d] = 0;
                digit_of_label[lab] = 0;
            } else {
                int d = 1;
                while (d <= 100 && label_of_digit[d] != 0)
                    ++d;
                label_of_digit[d] = lab;
                digit_of_label[lab] = d;
                highest_digit = std::max(highest_digit, d);
                append(ring_digit(d));
            }
            int bd = opened_bond[lab == 0 ? 100 : lab];
            if (bd != 0) order.push_back(m.ibond[bd][1] == a ? m.ibond[bd][2] : m.ibond[bd][1]);
        }
    }

    // Depth-first walk from the start atom; returns the number of atoms written.
    int walk(int start) {
        std::vector<int> stack;
        parent[start] = 0;
        write_atom(start);
        int cur = start;
        int count = 1;
        for (;;) {
            int cand = 0, ncand = 0;
            for (int s = 1; s <= std::min(m.ncon[cur], maxnb); ++s) {
                int bd = m.ibcon[cur][s];
                if (ibused[bd] != 0) continue;
                int y = m.icon[cur][s];
                if (seq[y] == 0) {
                    ++ncand;
                    if (cand == 0 || lower(y, cand)) cand = y;
                } else {
                    // a ring that stayed unopened closes here
                    int o = std::abs(m.ibond[bd][3]);
                    std::string sym = o == 2 ? "=" : o == 3 ? "#" : "";
                    // The matching digit goes back into text already written, where a lower digit
                    // may be in use for another ring, so this closure takes a number above all
                    // handed out in this attempt.
                    int d = ++highest_digit;
                    std::string dg = ring_digit(d);
                    append(sym + dg);
                    std::size_t at = static_cast<std::size_t>(ismipos[y]);
                    text.insert(at, dg);
                    // Only offsets behind the insertion move. The one of y stays, so a further
                    // late closure on y lands in front of this digit; for the same reason
                    // inserted[y] grows at its front.
                    for (int i = 1; i <= m.nat; ++i)
                        if (ismipos[i] > static_cast<int>(at)) ismipos[i] += static_cast<int>(dg.size());
                    ibused[bd] = -1;
                    written_order[static_cast<std::size_t>(cur)].push_back(y);
                    inserted[static_cast<std::size_t>(y)].insert(
                        inserted[static_cast<std::size_t>(y)].begin(), cur);
                }
            }
            if (ncand == 0) {
                if (stack.empty()) break;
                cur = stack.back();
                stack.pop_back();
                append(")");
                continue;
            }
            // Of several candidates the lowest goes into parentheses, and the last one left
            // continues the chain: neighbours written a, b, c give X(a)(b)c. The stack holds one
            // entry per open parenthesis.
            if (ncand > 1) {
                stack.push_back(cur);
                append("(");
            }
            int bd = 0;
            for (int s = 1; s <= std::min(m.ncon[cur], maxnb); ++s)
                if (m.icon[cur][s] == cand && ibused[m.ibcon[cur][s]] == 0) bd = m.ibcon[cur][s];
            ibused[bd] = -1;
            if (centre_x[cur]) {
                // cand is the last partner when no other is still unwritten. Bond and charge must
                // be set before write_atom(cand), whose token then sees a bond sum of 1 and a
                // charge of -1 and gives [O-] for oxygen.
                int cs = 0, remaining = 0;
                for (int s = 1; s <= std::min(m.ncon[cur], maxnb); ++s) {
                    if (!terminal_partner(cur, s)) continue;
                    if (m.icon[cur][s] == cand)
                        cs = s;
                    else if (seq[m.icon[cur][s]] == 0)
                        ++remaining;
                }
                if (cs != 0 && remaining == 0) {
                    single_bond[bd] = 1;
                    qshift[cand] = -1;
                }
            }
            if (!(rt.ibtype[bd] == 2 && !kekule) && !single_bond[bd]) {
                if (ibowr[bd] == 2) append("=");
                if (ibowr[bd] == 3) append("#");
            }
            written_order[static_cast<std::size_t>(cur)].push_back(cand);
            parent[cand] = cur;
            write_atom(cand);
            ++count;
            cur = cand;
        }
        return count;
    }

    // Replaces the placeholders by the marks that give the input parity for the order written.
    void resolve_marks() {
        // chiral is in writing order, so the first placeholder still in the text belongs to this
        // atom.
        for (int a : chiral) {
            // stored order: heavy neighbours in icon order, the hydrogen last
            std::vector<int> stored;
            for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s)
                stored.push_back(m.icon[a][s]);
            if (m.nhyd[a] > 0) stored.push_back(0);
            const auto& base = written_order[static_cast<std::size_t>(a)];
            std::vector<int> order;
            // parent and hydrogen come first, then closures inserted after the token, then the rest
            std::size_t head = 0;
            if (parent[a] != 0) order.push_back(base[head++]);
            if (m.nhyd[a] > 0) order.push_back(base[head++]);
            for (int y : inserted[static_cast<std::size_t>(a)])
                order.push_back(y);
            for (std::size_t k = head; k < base.size(); ++k)
                order.push_back(base[k]);
            int p = m.iatpar[a];
            // Each swap of two neighbours flips the handedness, so an odd number of inverted pairs
            // flips the parity. With 4, 7, 9, 0 stored and 7, 0, 4, 9 written there are three, so
            // parity 1 becomes 2 and the mark is @@. Lists of different length leave the stored
            // parity as it is.
            if (order.size() == stored.size()) {
                int swaps = 0;
                for (std::size_t x = 0; x < order.size(); ++x)
                    for (std::size_t y = x + 1; y < order.size(); ++y) {
                        auto px = std::find(stored.begin(), stored.end(), order[x]) - stored.begin();
                        auto py = std::find(stored.begin(), stored.end(), order[y]) - stored.begin();
                        if (px > py) ++swaps;
                    }
                if (swaps % 2 == 1) p = 3 - p;
            }
            std::size_t pos = text.find(placeholder);
            if (pos == std::string::npos) continue;
            text.replace(pos, 2, p == 1 ? "@" : "@@");
        }
    }
};

} // namespace

// Opens one bond per ring, walks what remains from the start atom, and tries other ring bonds when
// atoms were left unwritten. An empty string means failure; iwarn is 54 for too many rings and 52
// when no complete writing was found.
std::string write_smiles(molecule& m, bool kekule, int iout) {
    const int nat = m.nat;
    writer w(m, kekule, pxdb.has("USMILES_CHIR"), iout);
    // These orders must be in place before the first refine, which builds its keys from them.
    for (int k = 1; k <= m.nbo; ++k)
        w.ibowr[k] = kekule ? general.kekbo[k] : m.ibond[k][3];
    for (int i = 1; i <= nat; ++i)
        st.atinv[i][9] = st.atinv[i][8];
    // Only atoms heavier than hydrogen are walked, so dihydrogen would have nothing to start from.
    if (nat == 2 && m.ian[1] + m.ian[2] == 2) return "[H][H]";
    // The packed labels give each ring two decimal digits, which ends at 99.
    if (rt.nring > 99) {
        write_line(iout, (ld_line() << "SKIPPED: more than 99 rings. Write_SMILES failed!").s);
        m.iwarn = 54;
        return "";
    }
    w.written_order.assign(static_cast<std::size_t>(nat) + 1, {});
    w.inserted.assign(static_cast<std::size_t>(nat) + 1, {});
    // The count from walk must reach this number; a smaller one means that opened bonds cut an
    // atom off or that it is not connected to the start.
    int target = 0;
    for (int i = 1; i <= nat; ++i)
        if (m.ian[i] > 1) ++target;
    // Rings are taken in the order of their weights; rings of equal weight (stored in the order
    // the input happened to give) are taken nearest to the start atom first, so that the choice
    // does not depend on the input order.
    // The start atom is chosen by invariants alone; among the atoms equivalent to it the writing
    // starts at the one the charges set apart first, so that the text follows the charges and not
    // the numbering (the charge of imidazolium sits next to the start in every writing).
    int start = st.istart;
    if (start > 0) {
        // refine overwrites klass, so the classes found without charges are copied before the
        // second run adds them.
        w.refine(false);
        const std::vector<int> equivalent = w.klass;
        w.refine(true);
        for (int a = 1; a <= nat; ++a)
            if (m.ian[a] > 1 &&
                equivalent[static_cast<std::size_t>(a)] == equivalent[static_cast<std::size_t>(start)] &&
                w.klass[static_cast<std::size_t>(a)] < w.klass[static_cast<std::size_t>(start)])
                start = a;
    }
    std::vector<int> ring_order;
    {
        std::vector<int> dist(static_cast<std::size_t>(nat) + 1, 1 << 20);
        if (start > 0) {
            std::vector<int> queue{start};
            dist[static_cast<std::size_t>(start)] = 0;
            for (std::size_t q = 0; q < queue.size(); ++q) {
                int x = queue[q];
                for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s) {
                    int y = m.icon[x][s];
                    if (dist[static_cast<std::size_t>(y)] <= dist[static_cast<std::size_t>(x)] + 1) continue;
                    dist[static_cast<std::size_t>(y)] = dist[static_cast<std::size_t>(x)] + 1;
                    queue.push_back(y);
                }
            }
        }
        struct key {
            double weight;
            std::vector<int> d;
            int ring;
        };
        std::vector<key> keys;
        for (int k = 1; k <= rt.nring; ++k) {
            key e{0.0, {}, k};
            for (int p = 1; p <= rt.nrsize[k]; ++p) {
                int a = rt.iringat[k][p];
                // Six carbons with two carbon neighbours each weigh 12 * 36 = 432. The terms are
                // whole numbers, so the sum does not depend on the order of adding and can be
                // compared exactly.
                for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s)
                    e.weight += m.ian[a] * m.ian[m.icon[a][s]];
                e.d.push_back(dist[static_cast<std::size_t>(a)]);
            }
            // Sorted distances compare like words: a six-membered ring holding the start has
            // 0,1,1,2,2,3 and comes before one with 1,2,2,3,3,4.
            std::sort(e.d.begin(), e.d.end());
            keys.push_back(e);
        }
        std::stable_sort(keys.begin(), keys.end(), [](const key& x, const key& y) {
            if (x.weight != y.weight) return x.weight < y.weight;
            return x.d < y.d;
        });
        ring_order.push_back(0);
        for (const auto& e : keys)
            ring_order.push_back(e.ring);
    }
    // Attempt n bars the bond it opened in round n from later choices. Pass 1 remembers only the
    // latest such bond, while pass 2 starts afresh and keeps all of its own, so it can reach other
    // combinations.
    for (int pass = 1; pass <= 2; ++pass) {
        w.tried = {};
        for (int attempt = 1;; ++attempt) {
            w.text.clear();
            w.chiral.clear();
            w.listing.clear();
            w.nseq = 0;
            w.highest_digit = 0;
            std::fill(std::begin(w.digit_of_label), std::end(w.digit_of_label), 0);
            std::fill(std::begin(w.label_of_digit), std::end(w.label_of_digit), 0);
            w.opened_bond = {};
            for (int i = 1; i <= maxat; ++i) {
                w.ismipos[i] = w.seq[i] = w.parent[i] = 0;
                w.labels[i] = m.ian[i] == 1 ? 0 : -1;
            }
            for (auto& v : w.inserted)
                v.clear();
            for (int k = 1; k <= maxbo + 1; ++k)
                w.ibused[k] = w.single_bond[k] = 0;
            w.mark_centres();
            int last_opened = 0;
            // The extra last round opens nothing; it only spreads the shift from the last opened
            // bond before the walk.
            for (int r = 1; r <= rt.nring + 1; ++r) {
                // perturb the ranks outwards from the seeds
                std::vector<int> seeds;
                if (r == 1 && start > 0) seeds.push_back(start);
                if (r > 1 && last_opened > 0) seeds = {m.ibond[last_opened][1], m.ibond[last_opened][2]};
                if (!seeds.empty()) {
                    std::vector<int> level(static_cast<std::size_t>(nat) + 1, 0);
                    std::vector<int> queue = seeds;
                    for (int s : seeds)
                        level[static_cast<std::size_t>(s)] = 1;
                    for (std::size_t q = 0; q < queue.size(); ++q) {
                        int x = queue[q];
                        int d = level[static_cast<std::size_t>(x)];
                        for (int s = 1; s <= std::min(m.ncon[x], maxnb); ++s) {
                            int y = m.icon[x][s];
                            if (level[static_cast<std::size_t>(y)] != 0) continue;
                            level[static_cast<std::size_t>(y)] = d + 1;
                            // An atom d bonds from the nearest seed gains (1 + r/13)^d: in round 1
                            // about 1.077 at one bond and 1.160 at two. Nearer atoms gain less and
                            // so tend to come first. level makes sure that an atom is shifted once
                            // per round.
                            w.rank(y) += std::pow(r / 13.0 + 1.0, d);
                            queue.push_back(y);
                        }
                    }
                }
                if (r == rt.nring + 1) break;
                last_opened = 0;
                auto open_ring_bonds = [&](int a) {
                    int c = 0;
                    for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s) {
                        int bd = m.ibcon[a][s];
                        if (w.ibused[bd] == 0 && rt.iringb[bd] != 0) ++c;
                    }
                    return c;
                };
                auto open_bonds = [&](int a) {
                    int c = 0;
                    for (int s = 1; s <= std::min(m.ncon[a], maxnb); ++s)
                        if (w.ibused[m.ibcon[a][s]] == 0) ++c;
                    return c;
                };
                int best = 0, bestk = -1, bestc = 0;
                double bests = 0;
                w.refine();
                const int rr = ring_order[static_cast<std::size_t>(r)];
                for (int p = 1; p <= rt.nrsize[rr]; ++p) {
                    int bd = rt.iringbo[rr][p];
                    // The remainder test passes orders 1 and 4 and holds back 2 and 3, because the
                    // ring digits from write_atom carry no bond symbol.
                    if (w.ibused[bd] != 0 || w.ibowr[bd] % 3 != 1 || w.tried[bd] != 0) continue;
                    int a1 = m.ibond[bd][1], a2 = m.ibond[bd][2];
                    // The bond itself is counted, so each end keeps at least one more free ring
                    // bond; otherwise opening it could cut an atom off from the walk.
                    if (open_ring_bonds(a1) < 2 || open_ring_bonds(a2) < 2) continue;
                    int k = open_bonds(a1) + open_bonds(a2);
                    double s = w.rank(a1) + w.rank(a2);
                    int c = w.klass[static_cast<std::size_t>(a1)] + w.klass[static_cast<std::size_t>(a2)];
                    // Most open bonds wins, then the lower rank sum, then the lower class sum.
                    // bestk starts at -1, so the first bond that qualifies is taken.
                    if (k > bestk || (k == bestk && !writer::same(s, bests) && s < bests) ||
                        (k == bestk && writer::same(s, bests) && c < bestc)) {
                        best = bd;
                        bestk = k;
                        bests = s;
                        bestc = c;
                    }
                }
                if (best == 0) {
                    if (attempt == 1) {
                        write_line(iout,
                                   (ld_line() << "SKIPPED: no single bonds in ring. Write_SMILES failed!").s);
                        m.iwarn = 52;
                        return "";
                    }
                    // Goes on to the next ring, not the next attempt. This ring stays unopened,
                    // and walk closes it on meeting an atom already written.
                    continue;
                }
                const int lab = r % 100;
                for (int e = 1; e <= 2; ++e) {
                    long& word = w.labels[m.ibond[best][e]];
                    word = word == -1 ? lab : word * 100 + lab;
                }
                w.opened_bond[lab == 0 ? 100 : lab] = best;
                if (r == attempt) {
                    if (pass == 1 && attempt > 1) w.tried = {};
                    w.tried[best] = 1;
                }
                w.ibused[best] = -1;
                last_opened = best;
            }
            if (start <= 0) {
                write_line(iout, (ld_line() << "SKIPPED: someting is wrong creating the USMI").s);
                return "";
            }
            // The last round shifted ranks after the previous refine, and lower needs classes that
            // match them.
            w.refine();
            int written = w.walk(start);
            if (pxdb.has("_CHIR") && !w.chiral.empty()) w.resolve_marks();
            if (written == target) {
                if (pxdb.has("USMI2")) {
                    ld_line l;
                    l << "USMI2:";
                    for (int a : w.listing) {
                        l << a;
                        for (int s = 6; s > 6 - m.nhyd[a] && s >= 1; --s)
                            l << m.icon[a][s];
                    }
                    write_line(iout, l.s);
                }
                return w.text.substr(0, 500);
            }
            // This limit holds in either pass, so with 19 or more rings pass 2 is not reached.
            if (attempt == 20) {
                m.iwarn = 52;
                return "";
            }
            // Attempts beyond the ring count bar no new bond, so pass 1 ends after nring + 1 of
            // them.
            if (pass == 1 && attempt > rt.nring) break;
        }
    }
    m.iwarn = 52;
    return "";
}

} // namespace qx::px
