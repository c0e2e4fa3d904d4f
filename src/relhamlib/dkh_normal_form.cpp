/*
 * Turns a symbolic operator term, a string of letters and numbered names with a coefficient, into
 * the short strings that are later multiplied as matrices. Expansion comes first: expand replaces
 * W names by their definition terms and then splits each O01 in two, and expansion_size predicts
 * the number of resulting terms. normal_form then rewrites one string in place through six steps,
 * each relying on the shape the previous one left. The S, T and U usage counts in product_tables
 * are shared state, adjusted by replace2, finalize and finalize2, so running a step twice on the
 * same term would distort them. Limits that are exceeded end in dkh_stop.
 */
#include "relhamlib/dkh_normal_form.hpp"

#include <algorithm>
#include <array>

#include "utilib/fortran_format.hpp"

namespace qx::dkh {

namespace {

// Character at 1-based position i, or NUL outside the used part (a comparison there never matches).
char at(const std::string& s, std::int64_t i) {
    return i >= 1 && i <= static_cast<std::int64_t>(s.size()) ? s[static_cast<std::size_t>(i - 1)] : '\0';
}

bool text_at(const std::string& s, std::int64_t i, std::string_view what) {
    // The range test comes first because std::string::compare throws when the start lies past the
    // end of the string.
    if (i < 1 || i - 1 + static_cast<std::int64_t>(what.size()) > static_cast<std::int64_t>(s.size()))
        return false;
    return s.compare(static_cast<std::size_t>(i - 1), what.size(), what) == 0;
}

// 1-based position of the first what at or after from, or 0.
std::int64_t find_from(const std::string& s, std::string_view what, std::int64_t from) {
    if (from < 1) from = 1;
    if (from > static_cast<std::int64_t>(s.size())) return 0;
    const std::size_t p = s.find(what, static_cast<std::size_t>(from - 1));
    return p == std::string::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}

// Unlike at, this does no range check: both positions must lie in 1..size.
void swap_at(std::string& s, std::int64_t i, std::int64_t j) {
    std::swap(s[static_cast<std::size_t>(i - 1)], s[static_cast<std::size_t>(j - 1)]);
}

std::int64_t leng_of(const std::string& s) {
    return static_cast<std::int64_t>(s.size());
}

} // namespace

// Scans from the right and carries each B leftwards; passing a P flips the sign of coeff, and two
// B that meet cancel. BPVBPV becomes BPBVPV, then BBPVPV with the sign flipped, then PVPV. At most
// one B remains, and it stands at the front.
void removeb1(std::string& str, double& coeff) {
    for (std::int64_t i = leng_of(str); i >= 2; --i) {
        if (at(str, i) != 'B') continue;
        const char before = at(str, i - 1);
        if (before == 'B') {
            // Blanks keep the length, and so the running index i, valid during the scan; they are
            // erased at the end.
            str[static_cast<std::size_t>(i - 2)] = str[static_cast<std::size_t>(i - 1)] = ' ';
        } else {
            if (before == 'P') coeff = -coeff;
            swap_at(str, i - 1, i);
        }
    }
    str.erase(std::remove(str.begin(), str.end(), ' '), str.end());
}

// Looks at the first character only, so it depends on removeb1 having brought a surviving B there.
// The coefficient stays as it is.
void removeb2(std::string& str) {
    if (!str.empty() && str[0] == 'B') str.erase(0, 1);
}

// Walks through the P pairs and puts PQP between two factors (V, E01 or S) that share one pair, so
// that each gets a pair of its own. PVVP becomes PVPQPVP.
void insert_ri(std::string& str) {
    std::int64_t c = 1;
    // Position of the nearest V, E01 or S at or after from, or 0 if there is none.
    auto marker = [&](std::int64_t from) {
        std::int64_t best = 0;
        for (std::string_view m : {"V", "E01", "S"}) {
            const std::int64_t p = find_from(str, m, from);
            if (p != 0 && (best == 0 || p < best)) best = p;
        }
        return best;
    };
    for (;;) {
        const std::int64_t a = marker(c);
        if (a == 0) return;
        const std::int64_t p = find_from(str, "P", c);
        // This factor stands before the next P, outside a pair, and needs no insertion.
        if (p > a) {
            c = a + 1;
            continue;
        }
        const std::int64_t b = marker(a + 1);
        const std::int64_t q = p == 0 ? 0 : find_from(str, "P", p + 1);
        if (b > 0 && b < q) {
            // The insertion adds three characters, so the string may hold at most maxlength - 3
            // before it.
            if (leng_of(str) > maxlength - 3)
                dkh_stop(fstr("(/,2x,a,i3,a,/,/,2x,a,/,/,2x,a,/)", "ERROR in insert_ri: maxlength = ",
                              maxlength, " is to small.", "Increase it in paramdkh.", "STOP"));
            str.insert(static_cast<std::size_t>(b - 1), "PQP");
            // b + 2 is the last P of the inserted PQP. It opens the pair of the next factor, so a
            // third factor in the same pair is handled on the next pass.
            c = b + 2;
            continue;
        }
        // Without a complete pair there is nothing left to split.
        if (p == 0 || q == 0) return;
        c = q + 1;
    }
}

// Only swaps and equal-length replacements happen here, so leng holds throughout. The first loop
// turns PAVAP into APVPA, where A is any letter outside the stop list; finalize can match PVP only
// once the letters are adjacent like this.
void movebraces(std::string& str) {
    const std::int64_t leng = leng_of(str);
    // P moves inward, next to the factor it encloses.
    for (std::int64_t cur = 1;;) {
        const std::int64_t p1 = find_from(str, "P", cur);
        const std::int64_t p2 = p1 == 0 ? 0 : find_from(str, "P", p1 + 1);
        if (p1 == 0 || p2 == 0) break;
        bool moved = false;
        if (p2 > p1 + 1) {
            const char n = at(str, p1 + 1);
            if (n != 'V' && n != 'E' && n != 'S' && !text_at(str, p1 + 1, "[P")) {
                swap_at(str, p1, p1 + 1);
                moved = true;
            }
        }
        // The closing P stops behind V, behind E01, behind a bracketed group ending in P], or
        // behind an S name, whose S lies four places back because three digits follow it.
        if (p2 > p1 + 1 && at(str, p2 - 1) != 'V' && !text_at(str, p2 - 3, "E01") &&
            !text_at(str, p2 - 2, "P]") && at(str, p2 - 4) != 'S') {
            swap_at(str, p2 - 1, p2);
            continue;
        }
        if (moved) continue;
        cur = p2 + 1;
        if (cur >= leng - 2) break;
    }
    // Q and then PP move out of brackets.
    for (std::string_view token : {std::string_view("Q"), std::string_view("PP")}) {
        // Q goes first because its leaving can expose a PP to the bracket: [QPP becomes Q[PP and
        // then QPP[.
        const std::int64_t tl = static_cast<std::int64_t>(token.size());
        for (std::int64_t cur = 1;;) {
            const std::int64_t p = find_from(str, token, cur);
            if (p == 0) break;
            if (at(str, p - 1) == '[') {
                str.replace(static_cast<std::size_t>(p - 2), static_cast<std::size_t>(tl + 1),
                            std::string(token) + "[");
                // The token now starts at p - 1 and is looked at again there, so it can pass
                // several brackets in a row.
                cur = p - 1;
            } else if (at(str, p + tl) == ']') {
                str.replace(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(tl + 1),
                            "]" + std::string(token));
                cur = p + 1;
            } else {
                cur = p + 2;
                if (cur >= leng - 2) break;
            }
        }
    }
}

// Longer patterns go before the shorter ones they contain. If PVP went before [PVP], an [X] would
// be left; if E01 went before PE01P, no G could arise; if PP went first, it would take a P away
// from PPVP, which should give PX. As an example, movebraces turns P[PVP]P into PP[V]PP, and this
// step makes ZNZ of it.
void finalize(std::string& str, product_tables& t) {
    auto collapse = [&](std::string_view pattern, std::string_view letter) {
        for (std::size_t p; (p = str.find(pattern)) != std::string::npos;)
            str.replace(p, pattern.size(), letter);
    };
    collapse("[PVP]", "Y");
    collapse("PVP", "X");
    for (std::size_t e; (e = str.find("PS")) != std::string::npos;) {
        // The test keeps substr from throwing when PS ends the string.
        const std::string digits = e + 2 < str.size() ? str.substr(e + 2, 3) : std::string();
        const std::int64_t k = char2int(3, digits);
        // Position e + 6, counted from 1, is the character right after the three digits of PSxxx;
        // it must be the closing P, since six characters are replaced.
        if (at(str, static_cast<std::int64_t>(e) + 6) != 'P')
            dkh_stop("  ERROR in SR \"finalize\" while substituting PSxxxP structure.\n\n  STOP\n\n");
        if (k < 1 || k > t.scounter)
            dkh_stop(fstr("(/,2x,a,i4,a,/,/,2x,a,/)", "ERROR in SR \"finalize\": operator number", k,
                          " outside the S table.", "STOP"));
        // The S name leaves the string and a T name takes its place, so one use moves from one
        // table to the other.
        t.tusage[static_cast<std::size_t>(k)] += 1;
        t.susage[static_cast<std::size_t>(k)] -= 1;
        str.replace(e, 6, t.tname[static_cast<std::size_t>(k)]);
    }
    collapse("[V]", "N");
    collapse("PE01P", "G");
    collapse("E01", "F");
    collapse("PP", "Z");
}

// Replaces one occurrence of a U product at a time and starts again from k = 1, so lower numbers
// take precedence and a pattern formed by a replacement is found as well. Each replacement counts
// as one use.
void finalize2(std::string& str, product_tables& t) {
    for (bool again = true; again;) {
        again = false;
        for (std::size_t k = 1; k <= static_cast<std::size_t>(t.ucounter); ++k) {
            const std::string shortform = t.ustring[k].substr(0, static_cast<std::size_t>(t.uleng[k]));
            const std::size_t s = str.find(shortform);
            if (s == std::string::npos) continue;
            // A U name is taken as four characters long: a string of 20 with a product of 6
            // becomes 18.
            if (leng_of(str) + 4 - t.uleng[k] > maxlength)
                dkh_stop("  SR finalize2: Parameter maxlength not large enough!\n\n  STOP\n\n");
            str.replace(s, shortform.size(), t.uname[k]);
            t.uusage[k] += 1;
            again = true;
            break;
        }
    }
}

// insert_ri and movebraces look for V, E01 and S, so they must run before finalize collapses these
// into other letters; finalize2 comes last because it compares U products with the collapsed
// string. Only removeb1 changes coeff.
void normal_form(std::string& str, double& coeff, product_tables& t) {
    removeb1(str, coeff);
    removeb2(str);
    insert_ri(str);
    movebraces(str);
    finalize(str, t);
    finalize2(str, t);
}

// Digits are not in the set, so a name such as S012 counts once: S012QU003 gives 3. E01 does not
// count until finalize has made it F or G, hence the string should be in normal form.
std::int64_t matrix_letters(std::string_view str) {
    return static_cast<std::int64_t>(std::count_if(str.begin(), str.end(), [](char c) {
        return std::string_view("FGNQSTUVXYZ").find(c) != std::string_view::npos;
    }));
}

// ---------------------------------------------------------------- expansion

namespace {

// The S names (and T names) in a rest, each counted once.
void count_names(std::string_view rest, product_tables* t) {
    // replace3 passes a null table here, which switches the counting off.
    if (!t) return;
    for (std::size_t p = 0; p < rest.size(); ++p) {
        if (rest[p] != 'S' && rest[p] != 'T') continue;
        const std::int64_t k = char2int(3, rest.substr(p + 1, std::min<std::size_t>(3, rest.size() - p - 1)));
        if (k < 1 || k > t->scounter)
            dkh_stop(fstr("(/,2x,a,i4,a,/,/,2x,a,/)", "ERROR in SR \"replace2\": operator number", k,
                          " outside the S table.", "STOP"));
        (rest[p] == 'S' ? t->susage : t->tusage)[static_cast<std::size_t>(k)] += 1;
    }
}

void check_room(std::size_t n) {
    if (static_cast<std::int64_t>(n) > maxoperators)
        dkh_stop(
            "\n  ERROR in SR \"replace2\": the expansion exceeds maxoperators = 10000 terms.\n\n  STOP\n\n");
}

// The expansion shared by replace2 (counts != nullptr) and replace3.
std::vector<term> expand(const term& in, const term_list& h, const product_tables& tab,
                         product_tables* counts, bool s_names) {
    // Each pass replaces one W per term, and passes repeat until no term holds a W. O01 is split
    // only afterwards, so those that came in with a definition are caught too.
    std::vector<term> work = {in};
    for (bool any = true; any;) {
        // Repeated on every pass because a definition inserted in the previous one can bring new S
        // names.
        if (s_names)
            for (term& w : work)
                for (std::size_t s; (s = w.str.find('S')) != std::string::npos;)
                    replace_sxxx(char2int(3, w.str.substr(s + 1, 3)), static_cast<std::int64_t>(s) + 1, w.str,
                                 tab);
        any = false;
        std::vector<term> next;
        for (const term& w : work) {
            std::int64_t best = 0;
            std::size_t pos = 0;
            for (std::size_t p = w.str.find('W'); p != std::string::npos; p = w.str.find('W', p + 1)) {
                const std::int64_t m = char2int(2, w.str.substr(p + 1, 2));
                // The strict comparison picks the leftmost W among those of the highest order.
                if (m > best) {
                    best = m;
                    pos = p;
                }
            }
            if (best == 0) {
                next.push_back(w);
                continue;
            }
            any = true;
            if (best > maxtransformations)
                dkh_stop(fstr("(/,2x,a,i3,a,/,/,2x,a,/)", "ERROR in SR \"replace2\": no definition of W",
                              best, ".", "STOP"));
            const std::string left = w.str.substr(0, pos);
            const std::string right = w.str.substr(pos + 3);
            // Definitions of all generators lie one after another in wops. With wcounter 2 and 3
            // for the first two, the definitions of W03 start at index 5.
            std::int64_t first = 0;
            for (std::int64_t m = 1; m < best; ++m)
                first += h.wcounter[static_cast<std::size_t>(m)];
            for (std::int64_t d = 1; d <= h.wcounter[static_cast<std::size_t>(best)]; ++d) {
                const term& def = h.wops[static_cast<std::size_t>(first + d - 1)];
                // The W name takes three characters, which the definition replaces.
                const std::int64_t leng = w.leng() - 3 + def.leng();
                if (leng > maxlength)
                    dkh_stop(fstr("(/,2x,a,i3,a,/,/,2x,a,/,/,2x,a,/)",
                                  "ERROR3 in subroutine \"replace2\": termleng =", leng,
                                  " is larger than maxlength.",
                                  "Increase parameter maxlength in \"paramdkh\".", "STOP"));
                term n = w;
                concatenate(leng, n.str, static_cast<std::int64_t>(left.size()), left, def.leng(), def.str,
                            static_cast<std::int64_t>(right.size()), right);
                n.str.resize(static_cast<std::size_t>(leng));
                n.coeff = w.coeff * def.coeff;
                next.push_back(std::move(n));
                check_room(next.size());
                if (counts) {
                    // The names in left and right are expected to be counted once already, so only
                    // the extra copies add to the tables: with three definitions, an S001 in left
                    // is counted two more times.
                    if (d >= 2) {
                        count_names(left, counts);
                        count_names(right, counts);
                    }
                    // The names inside the definition come from the wsusage table, whose rows
                    // count from 1; row first + d therefore belongs to wops[first + d - 1].
                    for (std::int64_t k = 1; k <= counts->scounter; ++k)
                        counts->susage[static_cast<std::size_t>(k)] += counts->wsusage(first + d, k);
                }
            }
        }
        work = std::move(next);
    }
    for (bool any = true; any;) {
        any = false;
        std::vector<term> next;
        for (const term& w : work) {
            // One O01 per term and pass; a term with two of them ends as four terms. All three
            // strings have three characters, so the length cannot grow.
            const std::size_t p = w.str.find("O01");
            if (p == std::string::npos) {
                next.push_back(w);
                continue;
            }
            any = true;
            term a = w, b = w;
            a.str.replace(p, 3, "BPV");
            b.str.replace(p, 3, "BVP");
            b.coeff = -w.coeff;
            next.push_back(std::move(a));
            next.push_back(std::move(b));
            check_room(next.size());
            // One term became two, so the names around the O01 are counted once more.
            count_names(std::string_view(w.str).substr(0, p), counts);
            count_names(std::string_view(w.str).substr(p + 3), counts);
        }
        work = std::move(next);
    }
    return work;
}

} // namespace

// The same table serves as source and as counter; with s_names false the S names stay in the
// strings.
std::vector<term> replace2(const term& in, const term_list& h, product_tables& t) {
    return expand(in, h, t, &t, false);
}

std::vector<term> replace3(const term& in, const term_list& h, const product_tables& t) {
    return expand(in, h, t, nullptr, true);
}

// Exactly four characters, S and three digits, are replaced; pos must point at the S. Usage counts
// are not touched.
void replace_sxxx(std::int64_t k, std::int64_t pos, std::string& str, const product_tables& t) {
    if (k < 1 || k > t.scounter)
        dkh_stop(fstr("(/,2x,a,i4,a,/,/,2x,a,/)", "ERROR in SR \"replace_sxxx\": operator number", k,
                      " outside the S table.", "STOP"));
    const std::size_t e = static_cast<std::size_t>(k);
    const std::string piece = t.sstring[e].substr(0, static_cast<std::size_t>(t.sleng[e]));
    str.replace(static_cast<std::size_t>(pos - 1), 4, piece);
}

namespace {

// Below the largest 64-bit integer, about 9.2e18, so the final cast is defined; the product of two
// capped counts, 1e36, still fits a double.
constexpr double count_cap = 1e18;

// Remembers the count of each generator, so a W that occurs many times is worked out once.
struct size_counter {
    const term_list& h;
    const product_tables& t;
    bool s_names;
    std::array<double, maxtransformations + 1> w{};
    std::array<bool, maxtransformations + 1> known{};

    // Multiplies the counts of the factors, starting from 1, so a string without expandable names
    // gives 1. If W01 has one plain definition and one with an O01, it counts 1 + 2 = 3, and
    // W01O01 gives 6. A factor with count 0 ends the loop, as no term survives.
    double of(std::string_view s) {
        double n = 1.0;
        for (std::size_t p = 0; p < s.size() && n > 0.0; ++p) {
            if (s[p] == 'W') {
                const std::int64_t m =
                    char2int(2, s.substr(p + 1, std::min<std::size_t>(2, s.size() - p - 1)));
                if (m > 0) n *= generator(m);
            } else if (s[p] == 'S' && s_names) {
                const std::int64_t k =
                    char2int(3, s.substr(p + 1, std::min<std::size_t>(3, s.size() - p - 1)));
                if (k < 1 || k > t.scounter) return 1.0; // replace_sxxx itself refuses it
                const std::size_t e = static_cast<std::size_t>(k);
                n *= of(std::string_view(t.sstring[e]).substr(0, static_cast<std::size_t>(t.sleng[e])));
            } else if (s.compare(p, 3, "O01") == 0) {
                n *= 2.0;
            }
            n = std::min(n, count_cap);
        }
        return n;
    }
    // A generator's definitions hold generators of lower order only.
    double generator(std::int64_t m) {
        if (m > maxtransformations) return 1.0; // the expansion refuses it
        const std::size_t i = static_cast<std::size_t>(m);
        if (known[i]) return w[i];
        known[i] = true; // a definition naming its own generator is not expected; it counts once
        std::int64_t first = 0;
        for (std::int64_t j = 1; j < m; ++j)
            first += h.wcounter[static_cast<std::size_t>(j)];
        // A generator without definitions gives 0, matching expand, where such a term leaves no
        // successor.
        double sum = 0.0;
        for (std::int64_t d = 0; d < h.wcounter[i]; ++d)
            sum = std::min(sum + of(h.wops[static_cast<std::size_t>(first + d)].str), count_cap);
        w[i] = sum;
        return sum;
    }
};

} // namespace

std::int64_t expansion_size(std::string_view str, const term_list& h, const product_tables& t, bool s_names) {
    // A new counter for each call, so no remembered count outlives a change of h or t.
    size_counter c{h, t, s_names, {}, {}};
    return static_cast<std::int64_t>(c.of(str));
}

} // namespace qx::dkh
