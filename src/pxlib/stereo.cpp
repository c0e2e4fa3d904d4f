// CIP ranking of branches, atom invariants, E/Z and R/S descriptors from the frozen geometry,
// ring stereo, the stereo string and its summary codes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

// Atomic numbers become characters from '0' upward, so byte order follows atomic number: carbon
// (6) gives '6', chlorine (17) gives 'A'. An atom character stays above the blank used for padding
// and, from hydrogen on, above the '0' used for separators and empty summary places.
unsigned char zchar(int z) {
    return static_cast<unsigned char>(48 + z);
}

constexpr std::uint64_t blank_summary = 0x2020202020ULL; // five blanks until the summary is known
// The deepest code has 6 * 49 + 1 = 295 characters. The buffers in compare_records are sized from
// this constant, so both must change together.
constexpr int max_depth = 49;

// Byte comparison of two codes, blank-padded to equal length: >0 when a ranks higher.
int compare_bytes(const unsigned char* a, int na, const unsigned char* b, int nb) {
    const int n = std::max(na, nb);
    for (int k = 0; k < n; ++k) {
        unsigned ca = k < na ? a[k] : ' ';
        unsigned cb = k < nb ? b[k] : ' ';
        if (ca != cb) return ca > cb ? 1 : -1;
    }
    return 0;
}

// An atom with more than five substituent entries stops an exploration with an error; that needs
// bonds worth seven or more at one atom (the parent takes one).
bool entries_may_overflow(const molecule& m) {
    // Aromatic bonds (type 4) count as two, just as in grow(). The way back to the parent uses up
    // one unit of the sum, so a sum of 6 leaves five entries, which fit the summary, and a sum of
    // 7 leaves six, which do not.
    for (int x = 1; x <= m.nat; ++x) {
        int sum = 0;
        for (int j = 1; j <= std::min(m.ncon[x], maxnb); ++j) {
            int mo = std::abs(m.ibond[m.ibcon[x][j]][3]);
            sum += mo == 4 ? 2 : mo;
        }
        if (sum >= 7) return true;
    }
    return false;
}

} // namespace

// Packs up to eight characters big-endian into one record and marks the list as done, so compcip
// never asks grow() to expand it and the missing molecule pointer is not touched. Positions after
// the record count as the list end.
void cip_list::set_literal(const char* code) {
    rec_.clear();
    cip_record r;
    r.kind = cip_record::literal;
    for (; code[r.nchars] != '\0' && r.nchars < 8; ++r.nchars)
        r.chars = r.chars << 8 | static_cast<unsigned char>(code[r.nchars]);
    rec_.push_back(r);
    m_ = nullptr;
    done_ = true;
    ierr_ = 0;
}

void cip_list::close_list() {
    // Both pushes respect the cap of cip_nmax records, so a nearly full list may lose its end
    // record. That does no harm, as compcip treats a position past the records as an end.
    if (static_cast<int>(rec_.size()) < cip_nmax) rec_.push_back({cip_record::separator});
    if (static_cast<int>(rec_.size()) < cip_nmax) rec_.push_back({cip_record::end});
    done_ = true;
}

// The list ends after the last complete sphere.
void cip_list::capacity_end(std::size_t sep) {
    // sep is the index of the separator opening the unfinished sphere, so this drops that
    // separator together with the partly built records behind it. A half-filled sphere would
    // otherwise be compared before it was sorted.
    rec_.resize(sep);
    rec_.push_back({cip_record::end});
    done_ = true;
}

// Sorts the records of the new sphere in descending order of their codes, keeping the order of
// equal codes, and numbers the distinct codes. A code is its parent's code followed by the step's
// characters, and all parents' codes have one length: the order is the parent's rank (already
// ascending in the order the records were made) and then the step's characters, descending.
void cip_list::rank_sphere(std::size_t first) {
    // The from indices point into the previous sphere, whose records are already sorted and are
    // not moved again. A sphere must therefore be ranked before it is expanded, or its children
    // would refer to the wrong parents.
    auto before = [&](const cip_record& a, const cip_record& b) {
        const int pa = rec_[static_cast<std::size_t>(a.from)].rank,
                  pb = rec_[static_cast<std::size_t>(b.from)].rank;
        return pa != pb ? pa < pb : a.chars > b.chars;
    };
    for (std::size_t k = first + 1; k < rec_.size(); ++k) {
        // The record is copied first because the shifting below overwrites its place. The strict
        // comparison stops the shift at an equal code, which is what keeps equal codes in order.
        cip_record r = rec_[k];
        std::size_t j = k;
        for (; j > first && before(r, rec_[j - 1]); --j)
            rec_[j] = rec_[j - 1];
        rec_[j] = r;
    }
    // Ranks are dense: codes X, X, Y in sorted order get 0, 0, 1. Equal ranks tell the next sphere
    // that two parents have identical codes, so that only the added characters decide between
    // their children.
    rec_[first].rank = 0;
    for (std::size_t k = first + 1; k < rec_.size(); ++k) {
        const cip_record &a = rec_[k - 1], &b = rec_[k];
        const bool same =
            rec_[static_cast<std::size_t>(a.from)].rank == rec_[static_cast<std::size_t>(b.from)].rank &&
            a.chars == b.chars;
        rec_[k].rank = a.rank + (same ? 0 : 1);
    }
}

// Expands each record of the current sphere lo_..hi_ into one record per substituent of its atom,
// then sorts the new sphere and makes it the current one. A true result means only that the list
// has changed: it may also have been closed, cut at its capacity or stopped by an error, and the
// next call then returns false.
bool cip_list::grow() {
    if (done_) return false;
    if (sphere_ == max_depth) {
        close_list();
        return true;
    }
    const molecule& m = *m_;
    ++sphere_;
    const std::size_t sep = rec_.size();
    if (static_cast<int>(rec_.size()) + 1 > cip_nmax) {
        capacity_end(sep);
        return true;
    }
    rec_.push_back({cip_record::separator});
    const std::size_t first_new = rec_.size();
    for (std::size_t r = lo_; r <= hi_; ++r) {
        // A copy, not a reference, because the push_back calls below may reallocate the vector.
        const cip_record R = rec_[r];
        // Duplicate atoms and hydrogens held as counts carry dup_marker and end their path here.
        // Slot 0 occurs when cip() did not find the branch atom among the neighbours of the
        // centre.
        if (R.slot == dup_marker || R.slot == 0) continue;
        const int par = R.parent;
        const int X = m.icon[par][R.slot];
        const int w = 6 * R.depth + 1 + 3;
        const std::size_t mine = rec_.size();
        int heavy[6] = {};
        int nentries = 0;
        auto add = [&](int slot, unsigned char atom) {
            cip_record n;
            n.parent = X;
            n.slot = slot;
            n.from = static_cast<int>(r);
            n.depth = sphere_;
            n.chars = blank_summary << 8 | atom;
            rec_.push_back(n);
        };
        // A bond of order n contributes n entries: the real neighbour once and duplicates for the
        // rest. Towards the parent the count starts at 2, so a single bond back adds nothing and a
        // double bond back adds one duplicate. The oxygen of C=O, reached from the carbon, thus
        // gets one duplicate carbon.
        for (int j = 1; j <= std::min(m.ncon[X], maxnb); ++j) {
            const int Y = m.icon[X][j];
            int mo = std::abs(m.ibond[m.ibcon[X][j]][3]);
            if (mo == 4) mo = 2;
            for (int c = (Y == par ? 2 : 1); c <= mo; ++c) {
                if (static_cast<int>(rec_.size()) + 1 > cip_nmax || w > 296) {
                    capacity_end(sep);
                    return true;
                }
                add(c == 1 ? j : dup_marker, zchar(m.ian[Y]));
                // nentries goes on counting after the array is full, so the check below still sees
                // an overflow while the write stays inside the six places.
                if (nentries < 6) heavy[nentries] = m.ian[Y];
                ++nentries;
            }
        }
        // Counted hydrogens have no atom index to follow, so they are entered as duplicates. They
        // do not add to nentries and so cannot cause error 51.
        for (int h = 0; h < m.nhyd[X]; ++h) {
            if (static_cast<int>(rec_.size()) + 1 > cip_nmax) {
                capacity_end(sep);
                return true;
            }
            add(dup_marker, '1');
        }
        // The summary has five places. The sphere is left unsorted here, so callers have to look
        // at the error code that cip() returns.
        if (nentries > 5) {
            ierr_ = 51;
            done_ = true;
            return true;
        }
        // At most five entries, in descending order. (std::sort here makes gcc's array-bounds check
        // fail the sanitizer build: it cannot see that nentries is below its insertion threshold.)
        for (int k = 1; k < nentries; ++k)
            for (int j = k; j > 0 && heavy[j] > heavy[j - 1]; --j)
                std::swap(heavy[j], heavy[j - 1]);
        // Builds the five characters describing atom X: neighbours by falling atomic number, then
        // '1' for hydrogens, then '0' as filler. A carboxyl carbon reached from its carbon
        // neighbour gives 88800 (one oxygen doubled, one single), a CH2 leading on to a carbon
        // gives 61100.
        std::uint64_t summary = 0;
        int filled = 0;
        for (; filled < nentries; ++filled)
            summary = summary << 8 | zchar(heavy[filled]);
        for (int h = 0; h < m.nhyd[X] && filled < 5; ++h, ++filled)
            summary = summary << 8 | '1';
        for (; filled < 5; ++filled)
            summary = summary << 8 | '0';
        // The summary is known only after all neighbours of X have been seen, so it is filled in
        // afterwards over the blanks of the records made from X. The low byte keeps the atom
        // reached: the carboxyl carbon's oxygens end up with 888008.
        for (std::size_t k = mine; k < rec_.size(); ++k)
            rec_[k].chars = summary << 8 | (rec_[k].chars & 0xFF);
    }
    if (rec_.size() == first_new) {
        rec_.pop_back(); // the separator of the empty sphere is written again below
        close_list();
        return true;
    }
    rank_sphere(first_new);
    // The new sphere starts after its separator; hi_ is inclusive, matching the loop above.
    lo_ = first_new;
    hi_ = rec_.size() - 1;
    return true;
}

// The code characters of record r (a list end beyond the records).
int cip_list::code_bytes(int r, unsigned char* out) const {
    if (r >= explored() || rec_[static_cast<std::size_t>(r)].kind == cip_record::end) {
        out[0] = out[1] = '0';
        return 2;
    }
    const cip_record& x = rec_[static_cast<std::size_t>(r)];
    if (x.kind == cip_record::separator) {
        out[0] = '0';
        return 1;
    }
    if (x.kind == cip_record::literal) {
        for (int k = 0; k < x.nchars; ++k)
            out[k] = static_cast<unsigned char>(x.chars >> (8 * (x.nchars - 1 - k)));
        return x.nchars;
    }
    const int n = 6 * x.depth + 1;
    // Walks from the record back to the root, writing from the tail of the code to its front. The
    // step of depth d fills places 6d-5 to 6d, so depth 1 takes 1 to 6 and place 0 stays for the
    // branch atom.
    for (int k = r; k >= 0; k = rec_[static_cast<std::size_t>(k)].from) {
        const cip_record& y = rec_[static_cast<std::size_t>(k)];
        if (y.depth == 0) {
            out[0] = static_cast<unsigned char>(y.chars);
            break;
        }
        for (int b = 0; b < 6; ++b)
            out[6 * y.depth - 5 + b] = static_cast<unsigned char>(y.chars >> (8 * (5 - b)));
    }
    return n;
}

int cip_list::compare_records(const cip_list& a, int i, const cip_list& b, int j) {
    const bool pa = i < a.explored() && a.rec_[static_cast<std::size_t>(i)].kind == cip_record::path;
    const bool pb = j < b.explored() && b.rec_[static_cast<std::size_t>(j)].kind == cip_record::path;
    if (pa && pb) {
        // Both codes are paths: compare their steps from the branch atom on.
        std::uint64_t ca[max_depth + 1], cb[max_depth + 1];
        const int da = a.rec_[static_cast<std::size_t>(i)].depth,
                  db = b.rec_[static_cast<std::size_t>(j)].depth;
        // The from chain loses one depth per step, so it fills each place from 0 to the record's
        // depth, and the loop below reads no unset element. The characters are stored big-endian,
        // so comparing the integers gives the same result as comparing the text.
        for (int k = i; k >= 0; k = a.rec_[static_cast<std::size_t>(k)].from)
            ca[a.rec_[static_cast<std::size_t>(k)].depth] = a.rec_[static_cast<std::size_t>(k)].chars;
        for (int k = j; k >= 0; k = b.rec_[static_cast<std::size_t>(k)].from)
            cb[b.rec_[static_cast<std::size_t>(k)].depth] = b.rec_[static_cast<std::size_t>(k)].chars;
        for (int d = 0; d <= std::min(da, db); ++d)
            if (ca[d] != cb[d]) return ca[d] > cb[d] ? 1 : -1;
        // A longer code continues with characters above the blank that pads the shorter one.
        return da == db ? 0 : da > db ? 1 : -1;
    }
    // At least one side is a separator, an end or a literal. These are short and rare enough to be
    // compared as text.
    unsigned char ba[6 * max_depth + 8], bb[6 * max_depth + 8];
    const int na = a.code_bytes(i, ba), nb = b.code_bytes(j, bb);
    return compare_bytes(ba, na, bb, nb);
}

// Starts a list with just the branch atom and leaves the spheres to compcip. The list keeps a
// pointer to m, so the molecule must outlive it and its atoms and bonds must not change while the
// list is in use. Returns 0, or 51 when an atom has too many substituent entries.
int cip(const molecule& m, int ic, int ib, cip_list& list) {
    list.rec_.clear();
    list.m_ = &m;
    list.ierr_ = 0;
    list.sphere_ = 0;
    list.done_ = false;
    int slot = 0;
    for (int s = 1; s <= std::min(m.ncon[ic], maxnb); ++s)
        if (m.icon[ic][s] == ib) slot = s;
    cip_record root;
    root.parent = ic;
    root.slot = slot;
    root.chars = zchar(m.ian[ib]);
    list.rec_.push_back(root);
    list.lo_ = list.hi_ = 0;
    // The caller needs the error now: such a molecule's branches are explored completely at once.
    if (entries_may_overflow(m))
        while (list.grow()) {
        }
    return list.ierr_;
}

// Compares two branches record by record and returns 1 if the first ranks higher, 2 if the second
// does, and 0 if no difference is found within cip_nmax records. Both lists may grow, which is why
// they are not const; the spheres explored remain available for later comparisons with other
// branches.
int compcip(cip_list& l1, cip_list& l2) {
    for (int i = 0; i < cip_nmax; ++i) {
        // Growing is repeated because one sphere may not reach position i. It stops by itself once
        // the list is done.
        while (i >= l1.explored() && l1.grow()) {
        }
        while (i >= l2.explored() && l2.grow()) {
        }
        const bool e1 = i >= l1.explored() || l1.rec_[static_cast<std::size_t>(i)].kind == cip_record::end;
        const bool e2 = i >= l2.explored() || l2.rec_[static_cast<std::size_t>(i)].kind == cip_record::end;
        if (e1 && e2) return 0;
        const int c = cip_list::compare_records(l1, i, l2, i);
        if (c != 0) return c > 0 ? 1 : 2;
    }
    return 0;
}

namespace {

struct descriptor_entry {
    char letter;
    int a1, a2; // a2 = 0 for R/S
    double key;
};

// Triple product of the vectors from the centre to three neighbours, taken from the global
// coordinates. Its sign gives their handedness and flips when two of them are exchanged; its value
// is near zero when the vectors lie in one plane.
double triple_at(int centre, int n1, int n2, int n3) {
    double r[3][3];
    const int nb[3] = {n1, n2, n3};
    for (int s = 0; s < 3; ++s)
        for (int d = 0; d < 3; ++d)
            r[s][d] = coord.xyz[nb[s]][d + 1] - coord.xyz[centre][d + 1];
    double cx = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    double cy = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    double cz = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    return r[0][0] * cx + r[0][1] * cy + r[0][2] * cz;
}

// Sorts the neighbour slots of a centre by their CIP lists (higher rank first) with adjacent
// exchanges; a tie ends the sorting after the current pass.
struct slot_sort {
    int exchanges = 0;
    bool tie = false;
};
// Only the index array is reordered; the lists stay at their neighbour slots. Callers need the
// parity of the exchanges, which tells whether the ranked order is an even or odd permutation of
// the stored neighbour order.
slot_sort sort_by_cip(std::vector<cip_list>& lists, int n) {
    slot_sort r;
    std::vector<int> idx(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < idx.size(); ++k)
        idx[k] = static_cast<int>(k);
    for (bool again = true; again && !r.tie;) {
        again = false;
        for (std::size_t k = 1; k < idx.size(); ++k) {
            int c = compcip(lists[idx[k - 1]], lists[idx[k]]);
            if (c == 0) r.tie = true;
            if (c == 2) {
                std::swap(idx[k - 1], idx[k]);
                ++r.exchanges;
                again = true;
            }
        }
    }
    return r;
}

// No overflow check: the largest power requested here is 3^30, about 2.1e14, which needs a 64-bit
// long.
long ipow(long b, int e) {
    long r = 1;
    for (int k = 0; k < e; ++k)
        r *= b;
    return r;
}

} // namespace

// Fills st and coord.cstereo in one pass: atom invariants first, then E/Z bonds, start atom, R/S
// centres, the packed codes, ring stereo and finally the text and summary letters. The order
// matters, as the later steps read the invariants in slot 8 and ring stereo needs the centre
// flags. The ring and bond class tables in rt must be filled beforehand. In m it changes only
// iwarn.
void c_sdef_frozen(molecule& m, int iout) {
    auto& inv = st.atinv;
    const int nat = m.nat;
    // A working copy, so that m.ibster keeps its values while bonds are re-expressed by CIP rank
    // or dropped. Here 1 ends as Z, 2 as E, 3 as U, and 0 means no descriptor.
    arr1<int, maxbo + 1> work{};
    for (int k = 1; k <= m.nbo; ++k)
        work[k] = m.ibster[k];
    const bool noringster = pxdb.has("NORINGSTER");
    if (general.ldebug != 0) {
        write_line(iout, (ld_line() << "DEBUG: info at start of sdef_frozen").s);
        for (int i = 1; i <= nat; ++i)
            if (m.ian[i] > 1)
                write_line(iout, (ld_line() << "atominf" << i << m.ian[i] << general.ichg[i] << m.ihyb[i]
                                            << fw(general.hybf[i], 12, 6))
                                     .s);
        for (int k = 1; k <= m.nbo; ++k)
            write_line(iout, (ld_line() << "bondinf" << k << general.kekbo[k] << fw(general.bofrac[k], 12, 6)
                                        << rt.ibtype[k])
                                 .s);
    }
    int last_heavy = 0;
    for (int i = 1; i <= nat; ++i) {
        inv[i] = {};
        if (m.ian[i] <= 1) continue;
        last_heavy = i;
        for (int s = 2; s <= 8; ++s)
            inv[i][s] = 1.0;
        double y = general.ntotcharge != 0 ? general.hybf[i] : m.ihyb[i];
        double u = 0.0;
        // The charge enters as a signed cube root, halved for positive codes: with nKekule 1, code
        // 1 gives u = 0.5 / 9 = 0.056 and code -1 gives -0.111. The lower limit of 1 on nk
        // prevents a division by zero.
        int k = general.chgcode[i];
        int nk = std::max(general.nKekule, 1);
        if (k > 0)
            u = 0.5 * std::cbrt(static_cast<double>(k) / nk) / 9.0;
        else if (k < 0)
            u = -std::cbrt(static_cast<double>(-k) / nk) / 9.0;
        // Starting value of the invariant. An uncharged carbon with ihyb 3 gets 1.2 + 3 / 11 =
        // 1.473.
        inv[i][1] = 0.2 * m.ian[i] + y / 11.0 + u;
        if (general.ldebug != 0)
            write_line(iout, (ld_line() << "sdef_frozen" << i << m.ian[i] << fw(general.hybf[i], 12, 6)
                                        << fw(u * 9.0, 12, 6) << k << general.nKekule)
                                 .s);
    }
    auto heavy = [&](int i) { return m.ian[i] > 1; };
    auto nn = [&](int i) { return std::min(m.ncon[i], maxnb); };
    // Seven rounds spread the values over the neighbourhood. Round v reads slot v and writes slot
    // v + 1, so the result does not depend on the order in which atoms are visited. Atoms with
    // atomic number 1 or less stay at zero and add nothing to their neighbours.
    for (int v = 1; v <= 7; ++v) {
        for (int a = 1; a <= last_heavy; ++a) {
            if (!heavy(a)) continue;
            double x = (2.0 * v + 15.0) / (2.0 * v + 13.0) * inv[a][v];
            double L = std::log10(x + 1.0);
            // Ring size comes in late, from the round where v + 4 reaches it: a six-membered ring
            // adds 1.1 / 6 from round 2 on. Since v + 4 ends at 11, larger values of mr have no
            // effect. L is taken before this term is added.
            int mr = rt.minring[a] < 20 ? rt.minring[a] : 100;
            if (v + 4 >= mr) x += 1.1 / mr;
            for (int s = 1; s <= nn(a); ++s)
                x += rt.ibtype[m.ibcon[a][s]] * inv[m.icon[a][s]][v] * L;
            inv[a][v + 1] = x;
        }
    }
    auto I = [&](int a) { return inv[a][8]; };

    std::string cs = " STEREO:;;";
    std::vector<descriptor_entry> desc;
    cip_list lp, lq;
    st.ncentres = st.nezbonds = 0;
    for (int b = 1; b <= m.nbo; ++b) {
        if (rt.ibtype[b] != 3 || work[b] < 1 || work[b] > 3) continue;
        bool skip = false;
        // Each end of the bond is checked separately. An end without exactly three neighbours
        // offers no choice between two listed substituents and leaves the code as it is.
        for (int e = 1; e <= 2 && !skip; ++e) {
            int Z = m.ibond[b][e], Y = m.ibond[b][3 - e];
            if (m.ncon[Z] != 3) continue;
            int P = 0, Q = 0;
            for (int s = 1; s <= 3; ++s) {
                int c = m.icon[Z][s];
                if (c == Y) continue;
                if (P == 0)
                    P = c;
                else
                    Q = c;
            }
            // Two substituents with the same invariant make the end symmetric, so the bond gets no
            // descriptor. The test is relative, since the invariants grow with each round.
            if (std::fabs(I(P) / I(Q) - 1.0) < 1e-13) {
                work[b] = 0;
                skip = true;
                break;
            }
            int e1 = cip(m, Z, P, lp), e2 = cip(m, Z, Q, lq);
            if (e1 || e2) m.iwarn = 51;
            // The stored code refers to the substituent listed first. If the other one ranks
            // higher, Z and E change places; a swap at both ends cancels out, 1 to 2 and back to
            // 1. The undefined code 3 is kept.
            if (compcip(lp, lq) == 2 && work[b] != 3) work[b] = 3 - work[b];
        }
        if (skip || work[b] < 1) continue;
        char letter = work[b] == 2 ? 'E' : work[b] == 1 ? 'Z' : 'U';
        cs = trim_right(cs) + letter + std::to_string(m.ibond[b][1]) + "-" + std::to_string(m.ibond[b][2]) +
             ";";
        desc.push_back({letter, m.ibond[b][1], m.ibond[b][2], 0.0});
        ++st.nezbonds;
    }

    // Start atom and the largest shell sum.
    st.ucodes[1] = 0.0;
    st.ucodes[2] = 1.0;
    st.ucodes[3] = 0.0;
    st.ucodes[4] = 0.0;
    st.istart = 0;
    {
        constexpr double tol = 1.0000000116860974e-7;
        int best = 0;
        double best_inv = 0, best_sum = 0;
        std::vector<int> shell(static_cast<std::size_t>(nat) + 1);
        std::vector<int> queue;
        // A breadth-first walk from each heavy atom adds up the invariants, weighted by the square
        // root of the bond distance. From the end of a three-atom chain this is I1 + I2 + 1.414 *
        // I3. Atoms in another fragment are not reached and add nothing.
        for (int a = 1; a <= last_heavy; ++a) {
            if (!heavy(a)) continue;
            std::fill(shell.begin(), shell.end(), -1);
            queue.assign(1, a);
            shell[static_cast<std::size_t>(a)] = 0;
            double S = I(a);
            for (std::size_t q = 0; q < queue.size(); ++q) {
                int x = queue[q];
                for (int s = 1; s <= nn(x); ++s) {
                    int y = m.icon[x][s];
                    if (!heavy(y) || shell[static_cast<std::size_t>(y)] >= 0) continue;
                    shell[static_cast<std::size_t>(y)] = shell[static_cast<std::size_t>(x)] + 1;
                    S += I(y) * std::sqrt(static_cast<double>(shell[static_cast<std::size_t>(y)]));
                    queue.push_back(y);
                }
            }
            st.ucodes[4] = std::max(st.ucodes[4], S);
            bool better = false;
            // The start atom has the fewest neighbours, then the lowest invariant, then the lowest
            // shell sum; on a full tie the lower index stays. The first candidate needs fewer than
            // ten neighbours, and istart remains 0 if there is none.
            if (best == 0)
                better = m.ncon[a] < 10;
            else if (m.ncon[a] < m.ncon[best])
                better = true;
            else if (m.ncon[a] == m.ncon[best]) {
                if (I(a) < best_inv - tol)
                    better = true;
                else if (std::fabs(I(a) - best_inv) <= tol && S < best_sum - tol)
                    better = true;
            }
            if (better) {
                best = a;
                best_inv = I(a);
                best_sum = S;
            }
        }
        st.istart = best;
    }

    // R/S descriptors.
    bool rs_undefined = false;
    arr1<int, maxat> centre{};
    std::vector<cip_list> lists(maxnb);
    for (int a = 1; a <= last_heavy; ++a) {
        if (!heavy(a)) continue;
        // Summed before the tests below, so that all heavy atoms count and not just the centres.
        st.ucodes[1] += I(a);
        // Four substituents with at most one counted hydrogen leave at least three listed
        // neighbours, which triple_at needs.
        if (m.ncon[a] + m.nhyd[a] != 4 || m.nhyd[a] > 1) continue;
        const int n = nn(a);
        bool equal = false;
        for (int s = 1; s <= n && !equal; ++s)
            for (int t = s + 1; t <= n; ++t)
                if (std::fabs(I(m.icon[a][s]) - I(m.icon[a][t])) < 1e-14 * I(m.icon[a][s])) equal = true;
        if (equal) continue;
        centre[a] = 1;
        ++st.ncentres;
        {
            std::vector<double> v;
            for (int s = 1; s <= n; ++s)
                v.push_back(I(m.icon[a][s]));
            // Turns the parity from the stored neighbour order into one relative to falling
            // invariants. Parity 1 starts as p = 2, and each exchange switches p between 1 and 2,
            // so the sum tells mirror-image centres apart.
            int p = 1 + std::abs(m.iatpar[a]) % 2;
            for (bool again = true; again;) {
                again = false;
                for (std::size_t k = 1; k < v.size(); ++k)
                    if (v[k] > v[k - 1]) {
                        std::swap(v[k], v[k - 1]);
                        p = 3 - p;
                        again = true;
                    }
            }
            st.ucodes[2] += I(a) * p;
        }
        for (int s = 1; s <= n; ++s)
            if (cip(m, a, m.icon[a][s], lists[static_cast<std::size_t>(s - 1)]) != 0) m.iwarn = 51;
        slot_sort r = sort_by_cip(lists, n);
        int count = r.exchanges;
        // The first three listed neighbours are enough, even if the fourth ranks higher: around a
        // tetrahedral centre, replacing one of the three by the fourth flips the sign, just as an
        // exchange does.
        double D = triple_at(a, m.icon[a][1], m.icon[a][2], m.icon[a][3]);
        char letter;
        // A vanishing volume means the coordinates carry no handedness, so the stored parity
        // decides. Without exchanges, parity 1 gives count 2 and S, parity 2 gives count 3 and R.
        if (std::fabs(D) < 1e-8) {
            if (m.iatpar[a] == 0) {
                letter = 'U';
                rs_undefined = true;
            } else {
                count += std::abs(m.iatpar[a]) + 1;
                letter = count % 2 == 1 ? 'R' : 'S';
            }
        } else {
            // With neighbours already in falling rank, a positive volume is S and a negative one
            // is R; each exchange during the sort reverses this.
            if (D < 0) ++count;
            letter = count % 2 == 1 ? 'R' : 'S';
        }
        // Two branches that CIP cannot tell apart although their invariants differ give F instead
        // of R or S. An undefined centre keeps its U.
        if (r.tie && letter != 'U') letter = 'F';
        cs = trim_right(cs) + letter + std::to_string(a) + ";";
        desc.push_back({letter, a, 0, 0.0});
    }

    // Canonical order of the descriptors: the letter block and the base-3 codes.
    auto offset = [](char c) { return c == 'S' || c == 'Z' ? 0.1 : c == 'F' ? 0.15 : c == 'U' ? 0.2 : 0.0; };
    // Keys use rounded invariants, not atom numbers, and the offset orders different letters on
    // equal atoms. Bond keys are negated and so sort ahead of the centres: rounded values 12 and
    // 15 give -27 for E and -27.1 for Z.
    for (auto& d : desc) {
        d.key = std::round(I(d.a1)) + offset(d.letter);
        if (d.a2 != 0) d.key = -(std::round(I(d.a2)) + d.key);
    }
    std::vector<descriptor_entry> sorted = desc;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const descriptor_entry& x, const descriptor_entry& y) { return x.key < y.key; });
    std::string letters;
    for (const auto& d : sorted)
        letters += d.letter;
    bool ez_undefined = false;
    long ezcode = 0, rscode = 0;
    int wez = 0, wrs = 0;
    // Adds digit t at weight 3^w. A digit equal to the code so far is skipped, but its position
    // still counts: R, R, S gives 1, 1 and then 1 + 2 * 9 = 19. Beyond 2000000000 or position 30
    // the code is set to a full mark, after which the callers add nothing more.
    auto add = [](long& code, int t, int w) {
        if (w > 0 && t == code) return;
        long inc = static_cast<long>(t) * ipow(3, std::min(w, 30));
        if (w > 30 || code + inc > 2000000000L)
            code = 2000000002L;
        else
            code += inc;
    };
    for (const auto& d : sorted) {
        if (d.a2 != 0) {
            int t = d.letter == 'E' ? 1 : d.letter == 'Z' ? 2 : 3;
            if (d.letter == 'U') ez_undefined = true;
            if (ezcode != 2000000002L) add(ezcode, t, wez);
            ++wez;
        } else {
            int t = d.letter == 'R' ? 1 : d.letter == 'S' ? 2 : 3;
            if (rscode != 2000000002L) add(rscode, t, wrs);
            ++wrs;
        }
    }
    // cs is " STEREO:;" + entries...; put the letter block after the first ';'.
    std::string entries = cs.substr(10);

    // Ring stereo.
    long ringnum = 0;
    std::string ringtext;
    if (!noringster) {
        // ringcode holds the sense an earlier ring gave to an atom, and used marks the atoms of
        // rings already scored. Both link fused rings through their shared atoms.
        arr1<int, maxat> ringcode{}, used{};
        for (int k = 1; k <= rt.nring; ++k) {
            const int n = rt.nrsize[k];
            std::vector<int> code(static_cast<std::size_t>(n) + 1, 0); // 0 = no code
            for (int p = 1; p <= n; ++p) {
                const int A = rt.iringat[k][p];
                if (m.ncon[A] + m.nhyd[A] != 4 || m.nhyd[A] > 1) continue;
                // The row repeats its first atom at n + 1, so next needs no wrap-around, while
                // prev does.
                const int prev = rt.iringat[k][p == 1 ? n : p - 1], next = rt.iringat[k][p + 1];
                const int na = nn(A);
                std::vector<int> others;
                for (int s = 1; s <= na; ++s) {
                    int c = m.icon[A][s];
                    auto& l = lists[static_cast<std::size_t>(s - 1)];
                    // The fixed codes rank the previous ring atom above the next one, so the sense
                    // is read along the ring direction. Both outrank a branch starting with carbon
                    // ('6'), but not one starting with chlorine ('A').
                    if (c == prev)
                        l.set_literal("99999");
                    else if (c == next)
                        l.set_literal("99998");
                    else {
                        if (cip(m, A, c, l) != 0) m.iwarn = 51;
                        others.push_back(c);
                    }
                }
                if (others.empty()) continue;
                // A lone listed substituent is compared with -1, standing for the counted
                // hydrogen. Two substituents with nearly equal invariants make the atom symmetric
                // across the ring, and it gets no code.
                double i2 = others.size() >= 2 ? I(others[1]) : -1.0;
                if (std::fabs(I(others[0]) - i2) < 1e-4) continue;
                slot_sort r = sort_by_cip(lists, na);
                double D = triple_at(A, m.icon[A][1], m.icon[A][2], m.icon[A][3]);
                // 1 and 2 are the two senses, -1 an undefined one and -2 a CIP tie. The parity
                // rules are the same as for R and S, with 1 in the place of R.
                int c;
                if (std::fabs(D) < 1e-8) {
                    if (m.iatpar[A] == 0)
                        c = -1;
                    else if (r.tie)
                        c = -2;
                    else
                        c = (r.exchanges % 2) == (m.iatpar[A] % 2) ? 1 : 2;
                } else {
                    if (r.tie)
                        c = -2;
                    else
                        c = ((r.exchanges + (D < 0 ? 1 : 0)) % 2 == 1) ? 1 : 2;
                }
                code[static_cast<std::size_t>(p)] = c;
            }
            int ncoded = 0, c1 = 0, c2 = 0, nfresh = 0, f = 0, relation = 0; // relation 1 same, 2 opposite
            bool non_centre = false;
            for (int p = 1; p <= n; ++p) {
                int c = code[static_cast<std::size_t>(p)];
                if (c == 0) continue;
                const int A = rt.iringat[k][p];
                ++ncoded;
                if (c == 1) ++c1;
                if (c == 2) ++c2;
                if (ringcode[A] == 0) ++nfresh;
                if (f == 0) f = p;
                if (centre[A] == 0) non_centre = true;
                if (ringcode[A] > 0 && c > 0) {
                    int rel = ringcode[A] == c ? 1 : 2;
                    if (relation != 0 && rel != relation)
                        write_line(iout, (ld_line() << "WARNING: ringchirality cannot be harmonized").s);
                    relation = rel;
                }
            }
            // A ring counts only with two or more coded atoms, at least one of them not an R/S
            // centre and at least one not coded by an earlier ring. Otherwise the existing
            // descriptors already cover it.
            if (ncoded < 2 || !non_centre || nfresh < 1) continue;
            long sum = 0;
            bool any = false, mixed = false;
            for (int i = f; i <= n && !mixed; ++i) {
                int ci = code[static_cast<std::size_t>(i)];
                if (ci == 0) continue;
                for (int j = i + 1; j <= n; ++j) {
                    int cj = code[static_cast<std::size_t>(j)];
                    if (cj == 0) continue;
                    if ((ci > 0) != (cj > 0)) {
                        ringnum = -999999999;
                        mixed = true;
                        break;
                    }
                    // d is the shorter way round the ring. In a six-membered ring, positions 1 and
                    // 4 have d = 3 and add 2^3 = 8 for equal codes or 3^3 + 2 = 29 for different
                    // ones; adjacent atoms add 2 or 1.
                    int d = std::min(j - i, n - (j - i));
                    long term = ci == cj ? ipow(2, d) : (d == 1 ? 1 : ipow(3, d) + 2);
                    // Pairs whose atoms both lie in rings already scored are left out, so a shared
                    // bond does not count twice.
                    if (used[rt.iringat[k][i]] == 0 || used[rt.iringat[k][j]] == 0) {
                        sum += term;
                        any = true;
                    }
                }
            }
            if (!mixed && any) ringnum = sum;
            for (int p = 1; p <= n; ++p)
                used[rt.iringat[k][p]] = 1;
            if (ringnum == 0) continue;
            ringtext += "ringchir:";
            // decided once for the whole ring, before any code is flipped
            const bool flip = relation == 2 || (relation == 0 && c1 < c2) ||
                              (relation == 0 && c1 == c2 && code[static_cast<std::size_t>(f)] == 2);
            // Exchanges the two senses but leaves undefined and tied codes alone. The aim is
            // agreement with atoms shared with an earlier ring or, without such atoms, that sense
            // 1 is in the majority.
            for (int p = 1; p <= n && flip; ++p) {
                int& c = code[static_cast<std::size_t>(p)];
                if (c > 0) c = 3 - c;
            }
            for (int p = f; p <= n; ++p)
                ringcode[rt.iringat[k][p]] = code[static_cast<std::size_t>(p)];
            // The text starts at the atom of sense 1 whose fellows follow most closely. With sense
            // 1 at positions 1, 2 and 4 of six, position 1 scores 1 + 1/3 against 0.7 and 0.58.
            // The small term from the atom number settles equal scores in favour of the lower
            // number.
            int start = 0;
            double best = -1.0;
            bool has1 = false, has2 = false;
            for (int p = 1; p <= n; ++p) {
                if (code[static_cast<std::size_t>(p)] == 2) has2 = true;
                if (code[static_cast<std::size_t>(p)] != 1) continue;
                has1 = true;
                double w = 1.0 / (rt.iringat[k][p] + 100);
                for (int d = 1; d <= n - 1; ++d) {
                    int q = (p - 1 + d) % n + 1;
                    if (code[static_cast<std::size_t>(q)] == 1) w += 1.0 / d;
                }
                if (w > best) {
                    best = w;
                    start = p;
                }
            }
            if (!has1) start = 1;
            if (!has1 && has2) continue;
            for (int d = 0; d < n; ++d) {
                int p = (start - 1 + d) % n + 1;
                int c = code[static_cast<std::size_t>(p)];
                if (c == 0) continue;
                ringtext += (c == 1 ? 'a' : c == 2 ? 'b' : 'u') + std::to_string(rt.iringat[k][p]) + ";";
            }
        }
    }
    std::string ringpart;
    if (ringnum < 0) {
        ez_undefined = true;
        ringpart = "_U";
    } else if (ringnum > 0) {
        // also onto a code that has run full: the ring stereo still tells isomers apart
        ezcode += ringnum;
        // Moves larger codes on by two when ring stereo is involved; 1 to 3 keep their own letters
        // in the summary.
        if (ezcode >= 4) ezcode += 2;
        ringpart = "_" + std::to_string(ringnum);
    }
    // The letter block is in canonical order, while the entries follow in the order found, with
    // atom numbers: " STEREO:;ZR;Z3-4;R7;" for one bond and one centre.
    coord.cstereo = pad_to(" STEREO:;" + letters + ringpart + ";" + entries + ringtext, 2000);

    static const std::string ez_low = "EZF", ez_high = "ABCDGHIJKLMOPQRSTVWXY1234567890U";
    static const std::string rs_low = "RSF", rs_high = "ABCDEGHIJKLMOPQTVWXYZ1234567890U";
    // Reduces a code to one character: U if something is undefined, N if there is no stereo, a
    // letter of its own for 1 to 3. Larger codes wrap round 31 characters, 5 giving 'A' and 36 'A'
    // again, so equal characters do not prove equal codes.
    auto summary = [](long c, bool undefined, const std::string& low, const std::string& high) {
        if (undefined) return 'U';
        if (c < 1) return 'N';
        if (c <= 3) return low[static_cast<std::size_t>(c - 1)];
        return high[static_cast<std::size_t>((c + 26) % 31)];
    };
    st.cezsum = summary(ezcode, ez_undefined, ez_low, ez_high);
    st.crssum = summary(rscode, rs_undefined, rs_low, rs_high);

    // Slot 1 held the starting values of the rounds and is cleared only now that the final
    // invariants are in slot 8.
    for (int i = 1; i <= nat; ++i)
        inv[i][1] = 0.0;
    if (general.lpolymer != 0) st.ucodes[1] *= 1.2;
}

} // namespace qx::px
