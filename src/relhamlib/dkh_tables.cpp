/*
 * Builds numbered tables of operator products and replaces such products by short table names
 * inside the generator definitions and the Hamiltonian terms. The S table has to be filled first,
 * because the T table wraps its strings and copies its term counts, and the substitution searches
 * it. subs_dkhstring runs these steps in order, checks each string before substituting, and then
 * sums the usage counters raised on the way. The U table depends on neither of the others and is
 * filled by its own call. Entries start at index 1, which leaves 0 free to mean that nothing
 * matched.
 */
#include "relhamlib/dkh_tables.hpp"

#include "utilib/fortran_format.hpp"

namespace qx::dkh {

namespace {

std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

std::int64_t count_of(std::string_view s, std::string_view what) {
    std::int64_t n = 0;
    for (std::size_t p = s.find(what); p != std::string_view::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

} // namespace

// Generator i contributes 4i entries: two with O01, four for each smaller j and two with itself.
// Over i = 1 to 8 that makes 144, exactly s_entries, so the loop limit and the table size must
// change together. The order of the add calls fixes the S numbers: W01O01 becomes S001 and
// W02E01W01 becomes S009.
void s_create(product_tables& t, const term_list& h) {
    t.scounter = s_entries;
    t.wsusage_store.assign(static_cast<std::size_t>(maxwops * (s_entries + 1)), 0);
    std::int64_t k = 0;
    auto add = [&](std::string s) { t.sstring[static_cast<std::size_t>(++k)] = padded(std::move(s), 9); };
    for (std::int64_t i = 1; i <= 8; ++i) {
        const std::string wi = "W" + int2char2(i);
        add(wi + "O01");
        add("O01" + wi);
        for (std::int64_t j = 1; j < i; ++j) {
            const std::string wj = "W" + int2char2(j);
            add(wi + wj);
            add(wj + wi);
            add(wi + "E01" + wj);
            add(wj + "E01" + wi);
        }
        add(wi + wi);
        add(wi + "E01" + wi);
    }
    for (std::size_t e = 1; e <= static_cast<std::size_t>(s_entries); ++e) {
        const std::string& s = t.sstring[e];
        t.sname[e] = "S" + int2char3(static_cast<std::int64_t>(e));
        t.sleng[e] = s.compare(6, 3, "   ") == 0 ? 6 : 9;
        t.sfactor1[e] = char2int(2, s.substr(1, 2));
        // The second number stands behind the second letter, or behind the third when E01 lies
        // between. W03E01W02 yields 3 and 2 and so order 3 + 2 + 1 = 6, the extra 1 coming from
        // E01.
        t.sfactor2[e] = t.sleng[e] == 6 ? char2int(2, s.substr(4, 2)) : char2int(2, s.substr(7, 2));
        t.sorder[e] = t.sfactor1[e] + t.sfactor2[e] + (t.sleng[e] == 9 ? 1 : 0);
        auto wc = [&](std::int64_t f) {
            // A generator above maxtransformations has no counter to read and counts as 0 terms,
            // which makes sterms of its products 0.
            return f <= maxtransformations ? h.wcounter[static_cast<std::size_t>(f)] : 0;
        };
        t.sterms[e] = wc(t.sfactor1[e]) * wc(t.sfactor2[e]);
        t.sexpterms[e] = 1;
        t.susage[e] = 0;
    }
}

void t_create(product_tables& t) {
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k) {
        t.tterms[k] = 1;
        t.tusage[k] = 0;
        t.tmult[k] = t.sterms[k];
        t.tname[k] = "T" + int2char3(static_cast<std::int64_t>(k));
        t.tstring[k] = padded("P" + t.sstring[k].substr(0, static_cast<std::size_t>(t.sleng[k])) + "P", 11);
        t.tleng[k] = t.sleng[k] + 2;
    }
}

void u_create(product_tables& t) {
    static constexpr char outer[] = "VNFGXY";
    static constexpr char middle[] = "QZ";
    static constexpr char all[] = "VNFGXYQZ";
    std::int64_t k = 0;
    auto add = [&](std::string s) {
        const std::size_t e = static_cast<std::size_t>(++k);
        t.uname[e] = "U" + int2char3(k);
        t.ustring[e] = padded(s, 3);
        t.uleng[e] = s.size() == 2 ? 2 : 3;
        t.umult[e] = t.uleng[e] - 1;
        t.uusage[e] = 0;
    };
    // The 6 * 2 * 6 = 72 three-letter strings come first, then 8 * 8 = 64 two-letter ones, which
    // together fill the 136 entries of u_entries.
    for (int a = 0; a < 6; ++a)
        for (int m = 0; m < 2; ++m)
            for (int b = 0; b < 6; ++b)
                add({outer[a], middle[m], outer[b]});
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            add({all[a], all[b]});
    t.ucounter = k;
}

void substitute_term(std::int64_t mode, std::int64_t index, std::int64_t ne01, std::string& str,
                     product_tables& t) {
    if (mode != 1 && mode != 2) return;
    const std::int64_t leng = static_cast<std::int64_t>(str.size());
    if (mode == 1 && leng < 3) dkh_stop_text("ERROR1 in substitute_term");
    if (mode == 2 && leng < 6) dkh_stop_text("ERROR2 in substitute_term");
    if (ne01 > 1) return;
    // Each pair to replace takes 6 characters and an E01 takes 3; in mode 1 another 3 characters
    // remain as an unpaired factor. A mode 2 string of 15 characters with one E01 gives (15 - 3) /
    // 6 = 2 pairs. The number is fixed here, before replacements shorten the string.
    const std::int64_t rest = ne01 == 0 ? (mode == 1 ? leng - 3 : leng) : (mode == 1 ? leng - 6 : leng - 3);
    if (rest % 6 != 0)
        dkh_stop(fstr("(/,2x,a,i2,/,/,2x,a,i1,/,/,2x,a,i2,2a,/,/,a,/)",
                      ne01 == 0 ? "ERROR3 in subroutine substitute_term: hits = "
                                : "ERROR in subroutine substitute_term: hits = ",
                      ne01, "idum = ", mode, "leng = ", leng, " should be ",
                      ne01 == 0 ? "equal to 6*n+3 (idum=1) or 6*n (idum=2)."
                                : "equal to 6*n+6 (idum=1) or 6*n+3 (idum2).",
                      "STOP"));
    const std::int64_t n = rest / 6;
    auto count = [&](std::size_t k) {
        if (mode == 1)
            t.wsusage(index, static_cast<std::int64_t>(k)) += 1;
        else
            t.susage[k] += 1;
    };
    // The S operator of length len whose string stands at 0-based position p, or 0.
    auto match = [&](std::size_t p, std::int64_t len) -> std::size_t {
        if (p + static_cast<std::size_t>(len) > str.size()) return 0;
        const std::string piece = padded(str.substr(p, static_cast<std::size_t>(len)), 9);
        for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k)
            if (t.sleng[k] == len && t.sstring[k] == piece) return k;
        return 0;
    };
    std::size_t c = 0; // cursor, 0-based
    auto pair_at_cursor = [&] {
        // A name has 4 characters, so the cursor moves by 4 after a replacement but by 6 past a
        // pair left as it was.
        if (std::size_t k = match(c, 6)) {
            str.replace(c, 6, t.sname[k]);
            count(k);
            c += 4;
        } else {
            c += 6;
        }
    };
    for (std::int64_t hit = 0; hit < n; ++hit) {
        if (ne01 == 0) {
            pair_at_cursor();
            continue;
        }
        // r is the distance of the next E01 counted from 1 at the cursor, or 0 when none follows.
        // At 1 the E01 stays and the pair behind it is taken; at 4 it sits inside a 9-character
        // product; otherwise an ordinary pair comes first. W02E01W01O01W01 turns into S009O01W01
        // and then, with no E01 left, into S009S002.
        const std::size_t e = str.find("E01", c);
        const std::size_t r = e == std::string::npos ? 0 : e - c + 1;
        if (r == 1) {
            if (std::size_t k = match(c + 3, 6)) {
                str.replace(c + 3, 6, t.sname[k]);
                count(k);
                c += 7;
            } else {
                c += 9;
            }
        } else if (r == 4) {
            if (std::size_t k = match(c, 9)) {
                str.replace(c, 9, t.sname[k]);
                count(k);
                c += 4;
            } else {
                c += 9;
            }
        } else {
            pair_at_cursor();
        }
    }
}

s_counts subs_dkhstring(term_list& h, product_tables& t) {
    s_create(t, h);
    t_create(t);
    auto check = [](const std::string& body, std::int64_t i, bool wops) {
        const std::string where = wops ? " of wops occurs" : " occurs";
        if (body.find("E00") != std::string::npos)
            dkh_stop(fstr("(/,2x,a,i6,2a,/,/,2x,a,/,/,2x,a,/)", "ERROR: In term no. ", i, where,
                          " expression \"E00\".", "All \"E00\" should have been removed at this stage.",
                          "STOP"));
        if (count_of(body, "E01") > 1)
            dkh_stop(fstr("(/,2x,a,i6,2a,/,/,2x,a,/,/,2x,a,/)", "ERROR: In term no. ", i, where,
                          " expression \"E01\" more than once.", "This is not possible at this stage.",
                          "STOP"));
    };
    for (std::int64_t i = 1; i <= h.nwops(); ++i) {
        term& w = h.wops[static_cast<std::size_t>(i - 1)];
        std::string body = w.str.substr(2, w.str.size() - 3);
        check(body, i, true);
        substitute_term(1, i, count_of(body, "E01"), body, t);
        w.str = "B[" + body + "]";
    }
    for (std::int64_t i = 3; i <= h.opcounter(); ++i) {
        std::string& s = h.op[static_cast<std::size_t>(i - 1)].str;
        check(s, i, false);
        substitute_term(2, i, count_of(s, "E01"), s, t);
    }
    s_counts c;
    // susage is raised only in mode 2, so uses inside the W definitions, kept in wsusage, are not
    // part of these sums. An S operator with 3 terms that is used 5 times adds 5 to usage and 5 *
    // (3 - 1) = 10 to weighted.
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k) {
        if (t.susage[k] <= 0) continue;
        c.used += 1;
        c.usage += t.susage[k];
        c.weighted += t.susage[k] * (t.sterms[k] - 1);
    }
    return c;
}

} // namespace qx::dkh
