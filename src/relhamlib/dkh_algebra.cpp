/*
 * Builds the Douglas-Kroll-Hess Hamiltonian as a list of symbolic operator strings, each with an
 * order, a parity and a coefficient. get_dkhstring starts from the terms of initialize1; for each
 * transformation it multiplies the list by a series in W from the left and by the adjoint series
 * from the right, removes odd terms, trades W for the odd terms that define it and merges equal
 * strings. The steps share one term_list, whose terms must stay sorted by order and whose
 * ordercounter must match them. Errors print their text and throw fatal.
 */
#include "relhamlib/dkh_algebra.hpp"

#include <cmath>
#include <ostream>
#include <unordered_map>

#include "utilib/error_stream.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx::dkh {

// The stops come from deep in the algebra, which holds no stream: the text goes to the stream behind unit 6.
void dkh_stop(std::string_view text) {
    fio::output_stream() << text << std::flush;
    throw fatal(std::string(text));
}

void dkh_stop_text(std::string_view text, std::string_view what) {
    fio::output_stream() << std::flush;
    fio::error_stream() << text << '\n' << std::flush;
    throw fatal(std::string(what.empty() ? text : what));
}

namespace {

// The usual frame of a message: an empty line, the text indented, an empty line, "  STOP", an empty line.
[[noreturn]] void stop_framed(const std::string& text) {
    dkh_stop("\n  " + text + "\n\n  STOP\n\n");
}

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Strings longer than maxlength are refused where they are formed.
void check_length(std::int64_t leng, std::string_view routine) {
    if (leng > maxlength)
        stop_framed("ERROR: operator string longer than maxlength = 90 in SR " + quoted(routine) + ".");
}

// One more term on the list, refused above maxoperators.
void check_capacity(std::int64_t count, std::string_view routine) {
    if (count > maxoperators)
        stop_framed("ERROR: Too many operators (opcounter > maxoperators = 10000) in SR " + quoted(routine) +
                    ".");
}

} // namespace

// ---------------------------------------------------------------- string utilities

std::int64_t char2int(std::int64_t leng, std::string_view s) {
    if (leng < 1) stop_framed("ERROR in function char2int: length of string is smaller than 1.");
    std::int64_t v = 0;
    for (std::int64_t i = 0; i < leng; ++i) {
        // Positions past the end of s read as blanks, and a blank is no figure, so a string
        // shorter than leng stops the run just as a letter does.
        const char c = i < static_cast<std::int64_t>(s.size()) ? s[static_cast<std::size_t>(i)] : ' ';
        if (c < '0' || c > '9')
            stop_framed("ERROR in function char2int: string contains illegal character (no figure).");
        v = 10 * v + (c - '0');
    }
    return v;
}

// Two figures with a leading zero, 3 giving "03", so that names such as W03 are three characters
// long; only the last two figures survive, 123 giving "23".
std::string int2char2(std::int64_t n) {
    return {static_cast<char>('0' + (n / 10) % 10), static_cast<char>('0' + n % 10)};
}

std::string int2char3(std::int64_t n) {
    return {static_cast<char>('0' + (n / 100) % 10), static_cast<char>('0' + (n / 10) % 10),
            static_cast<char>('0' + n % 10)};
}

// p counts from 1. Cutting 6 characters at p = 4 out of "O01W01E00" gives resl = "O01" with length
// 3 and a right length of 9 - 6 - 3 = 0, for which resr is not assigned.
cut_string store_reschar(std::int64_t operleng, std::string_view str, std::int64_t p, std::int64_t termleng) {
    cut_string c;
    c.reslengl = p - 1;
    c.reslengr = operleng - termleng - c.reslengl;
    if (p != 1) c.resl = std::string(str.substr(0, static_cast<std::size_t>(p - 1)));
    if (c.reslengr != 0)
        c.resr = std::string(
            str.substr(static_cast<std::size_t>(p - 1 + termleng), static_cast<std::size_t>(c.reslengr)));
    return c;
}

void concatenate(std::int64_t operleng, std::string& target, std::int64_t reslengl, std::string_view resl,
                 std::int64_t termleng, std::string_view term, std::int64_t reslengr, std::string_view resr) {
    if (reslengl + termleng + reslengr != operleng)
        dkh_stop(fstr("(/,2x,a,i4,a,i3,a,i3,a,i3,a,/,/,2x,a,/)",
                      "ERROR in subroutine concatenate: operleng =", operleng,
                      " is not equal to reslengl+termleng+reslengr (=", reslengl, "+", termleng, "+",
                      reslengr, ") as it should.", "STOP"));
    auto part = [](std::string_view s, std::int64_t n) {
        std::string r(s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(n))));
        r.resize(static_cast<std::size_t>(n), ' ');
        return r;
    };
    // The result is joined in a string of its own before target changes, so the pieces may be
    // views into target. Each piece is cut or blank-padded to its stated length, and target keeps
    // whatever lies beyond operleng.
    const std::string joined = part(resl, reslengl) + part(term, termleng) + part(resr, reslengr);
    if (static_cast<std::int64_t>(target.size()) < operleng)
        target.resize(static_cast<std::size_t>(operleng), ' ');
    target.replace(0, static_cast<std::size_t>(operleng), joined);
}

bool equalstring(const cut_string& a, const cut_string& b) {
    auto same = [](std::string_view x, std::string_view y) {
        while (!x.empty() && x.back() == ' ')
            x.remove_suffix(1);
        while (!y.empty() && y.back() == ' ')
            y.remove_suffix(1);
        return x == y;
    };
    return a.reslengl == b.reslengl && a.reslengr == b.reslengr && same(a.resl, b.resl) &&
           same(a.resr, b.resr);
}

// ---------------------------------------------------------------- parametrisations

void other_param(dkh_coefficients& dkhcoef, std::int64_t dkhorder, std::string_view code) {
    // The series is kept to a_100 so that the order limits of the codes stay independent of maxorder.
    std::array<double, 100> a{};
    // a[k] holds the coefficient of W^(k+1); the constant term 1 of the series is not stored.
    a[0] = 1.0;
    const std::string_view c = code.substr(0, std::min<std::size_t>(3, code.size()));
    // This ends the run in spite of its name, since dkh_stop throws.
    auto note = [](std::string_view text) { dkh_stop("\n\n  " + std::string(text) + "\n  \n"); };
    if (c == "SQR") {
        // binomial(1/2, m) = (-1)^(m+1) 2 Catalan(m-1) / 4^m, an exact dyadic fraction.
        std::int64_t catalan = 1; // Catalan(m-1)
        double four_m = 1.0;
        for (std::int64_t m = 1; m <= 24; ++m) {
            four_m *= 4.0;
            // Multiplying before dividing keeps the integer division exact. The Catalan numbers 1,
            // 1, 2 give a_2 = 1/2, a_4 = -1/8 and a_6 = 1/16, while the odd coefficients beyond
            // a_1 stay zero.
            if (m > 1) catalan = catalan * 2 * (2 * (m - 1) - 1) / m;
            a[static_cast<std::size_t>(2 * m - 1)] =
                (m % 2 == 1 ? 1.0 : -1.0) * 2.0 * static_cast<double>(catalan) / four_m;
        }
        if (dkhorder >= 49) note("Note:  Square-root param. works so far only up to dkhorder = 48.");
    } else if (c == "CAY") {
        a[1] = 0.5;
        for (std::size_t k = 2; k < a.size(); ++k)
            a[k] = a[k - 1] / 2.0;
    } else if (c == "MCW") {
        // binomial(2m, m) / 4^m for a_2m and a_2m+1.
        std::int64_t binom = 1;
        double four_m = 1.0;
        for (std::int64_t m = 1; m <= 24; ++m) {
            // binom runs through 2, 6, 20, so a_2 = a_3 = 2/4 and a_4 = a_5 = 6/16; here too the
            // product is taken before the division.
            binom = binom * 2 * (2 * m - 1) / m;
            four_m *= 4.0;
            a[static_cast<std::size_t>(2 * m - 1)] = a[static_cast<std::size_t>(2 * m)] =
                static_cast<double>(binom) / four_m;
        }
        if (dkhorder >= 49) note("Note:  McWeeny param. works so far only up to dkhorder = 48.");
    } else if (c == "OPT") {
        static constexpr double opt[20] = {1.0,
                                           0.5,
                                           0.1464466094067262,
                                           0.021446609406726214,
                                           -0.0006504775053534084,
                                           -0.0006504775053533998,
                                           4.005646064908497e-05,
                                           4.005646064909394e-05,
                                           -3.1019122260778076e-06,
                                           -3.101912226070911e-06,
                                           2.6983565482030514e-07,
                                           2.6983565483068383e-07,
                                           -2.5192284758279726e-08,
                                           -2.519228475883335e-08,
                                           2.4665845616000937e-09,
                                           2.4665845666663458e-09,
                                           -2.499115081544545e-10,
                                           -2.4991150014848583e-10,
                                           2.5982591078665962e-11,
                                           2.5982588747192937e-11};
        for (std::size_t k = 0; k < 20; ++k)
            a[k] = opt[k];
        if (dkhorder >= 21) note("Note:  U_opt param. works so far only up to dkhorder = 20.");
    }
    for (std::size_t k = 0; k < dkhcoef.size(); ++k)
        dkhcoef[k] = a[k];
}

dkh_coefficients make_dkhcoef(std::int64_t dkhorder, std::string_view code) {
    dkh_coefficients a{};
    if (code.substr(0, std::min<std::size_t>(3, code.size())) == "EXP") {
        a[0] = 1.0;
        // The coefficient of W^(k+1) is 1/(k+1)!, that is 1, 1/2, 1/6, 1/24.
        for (std::size_t k = 1; k < a.size(); ++k)
            a[k] = a[k - 1] / static_cast<double>(k + 1);
    } else {
        other_param(a, dkhorder, code);
    }
    return a;
}

// ---------------------------------------------------------------- term-list products and sort

namespace {

// Appends u h (left) or h u (right) for every U term u and every term h present on entry, as long as the
// order stays within dkhorder; then checks the order counts and sorts.
void multiply(std::int64_t dkhorder, const std::vector<uop>& u, term_list& h, bool right, bool even_only,
              std::string_view routine) {
    // The count is taken once, so products appended below are not multiplied again. The terms
    // already there stay, which accounts for the unit term of the series.
    const std::size_t n = h.op.size();
    for (const uop& w : u) {
        for (std::size_t k = 0; k < n; ++k) {
            const term& t = h.op[k];
            // The list is sorted by order, so the first term that goes past dkhorder ends the pass
            // for this w.
            if (w.t.order + t.order > dkhorder) break;
            const std::int64_t parity = w.t.parity * t.parity;
            if (even_only && parity == -1) continue;
            if (h.opcounter() + 1 > maxoperators)
                dkh_stop("\n  WARNING1: Too many operators (opcounter > maxoperators)!\n"
                         "           Increase maxoperators (e.g., by one order of magnitude)!\n");
            if (w.t.leng() + t.leng() > maxlength)
                dkh_stop("\n  WARNING2:  operleng > maxlength in SR " + quoted(routine) + ".\n  STOP\n\n");
            term p;
            p.str = right ? t.str + w.t.str : w.t.str + t.str;
            p.order = w.t.order + t.order;
            p.parity = parity;
            p.coeff = w.t.coeff * t.coeff;
            // W is antihermitian, so the adjoint series on the right changes the sign of its odd
            // powers: E00 times W01, both with coefficient 1, enters with -1.
            if (right && w.power % 2 == 1) p.coeff = -p.coeff;
            h.ordercounter[static_cast<std::size_t>(p.order)] += 1;
            h.op.push_back(std::move(p));
        }
    }
    std::int64_t sum = 0;
    for (std::int64_t c : h.ordercounter)
        sum += c;
    if (sum != h.opcounter())
        dkh_stop(fstr("(/,2x,a,i7,a,/,/,2x,a,/)", "WARNING: Number of operators \"opcounter\" = ",
                      h.opcounter(), " deviates from sum over each order \"ordercounter(j)\".",
                      "STOP in subroutine " + quoted(routine) + "."));
    sort_op_memo(dkhorder, h);
}

void drop_term(term_list& h, std::size_t k) {
    h.ordercounter[static_cast<std::size_t>(h.op[k].order)] -= 1;
    h.op.erase(h.op.begin() + static_cast<std::ptrdiff_t>(k));
}

} // namespace

void u_operators(std::int64_t dkhorder, const std::vector<uop>& u, term_list& h) {
    multiply(dkhorder, u, h, false, false, "U_operators");
}

void operators_u(std::int64_t i, std::int64_t ntrans, std::int64_t dkhorder, const std::vector<uop>& u,
                 term_list& h) {
    // In the last transformation nothing follows that could turn an odd product into an even one,
    // so odd products are not formed. The left multiplication has to keep them, because W from the
    // right makes them even.
    multiply(dkhorder, u, h, true, i == ntrans, "operators_U");
}

void sort_op_memo(std::int64_t dkhorder, term_list& h) {
    std::vector<term> sorted;
    sorted.reserve(h.op.size());
    // One pass per order keeps the sequence within an order as it was. A term whose order lies
    // outside 0 to dkhorder is not picked up, which the size check then reports.
    for (std::int64_t j = 0; j <= dkhorder; ++j)
        for (const term& t : h.op)
            if (t.order == j) sorted.push_back(t);
    if (sorted.size() != h.op.size())
        dkh_stop(fstr("(/,2x,a,i8,a,i8,a,/,/,2x,a,/)",
                      "ERROR in sort_op_memo: opcounter2 = ", static_cast<std::int64_t>(sorted.size()),
                      " not equal to opcounter = ", h.opcounter(), ".", "STOP"));
    h.op = std::move(sorted);
}

// ---------------------------------------------------------------- transformation sequence

void initialize1(term_list& h) {
    h = term_list{};
    h.op.reserve(static_cast<std::size_t>(maxoperators));
    h.op.push_back({"E00", 0, 1, 1.0});
    h.op.push_back({"E01", 1, 1, 1.0});
    h.op.push_back({"O01", 1, -1, 1.0});
    h.ordercounter[0] = 1;
    h.ordercounter[1] = 2;
}

void build_u(std::int64_t i, std::int64_t dkhorder, term_list& h, std::vector<term>& oddlist,
             std::vector<uop>& u, const dkh_coefficients& dkhcoef) {
    u.clear();
    oddlist.clear();
    h.wcounter[static_cast<std::size_t>(i)] = 0;
    for (const term& t : h.op) {
        if (t.parity != -1 || t.order != i) continue;
        if (t.leng() + 3 > maxlength)
            dkh_stop("\n  WARNING1:  wopsleng > maxlength in SR \"build_U\".\n  STOP\n  \n");
        if (h.nwops() + 1 > maxwops)
            stop_framed("ERROR: Too many W definitions (nwops > 1000) in SR \"build_U\".");
        h.wcounter[static_cast<std::size_t>(i)] += 1;
        h.wops.push_back({"B[" + t.str + "]", i, -1, t.coeff});
        // Copied whole, because simplify1 removes these terms from h before simplify2 needs them.
        oddlist.push_back(t);
    }
    const std::string name = "W" + int2char2(i);
    // An odd highest power is left out. Odd terms still in h have order i or more, so within
    // dkhorder this power yields only odd products, and their orders lie above dkhorder - i, where
    // simplify1 drops them. For dkhorder = 7 and i = 2 the limit goes from 3 to 2.
    std::int64_t kmax = dkhorder / i;
    if (kmax % 2 == 1) kmax -= 1;
    std::string s;
    for (std::int64_t k = 1; k <= kmax; ++k) {
        // The string grows before the zero test, so a skipped power still counts: with SQR, W^3 is
        // left out and W^4 has its four factors.
        s += name;
        const double a = dkhcoef[static_cast<std::size_t>(k - 1)];
        if (std::abs(a) < zero_coeff) continue;
        u.push_back({{s, k * i, k % 2 == 0 ? 1 : -1, a}, k});
    }
}

void simplify1(std::int64_t i, std::int64_t ntrans, std::int64_t dkhorder, term_list& h) {
    // Walks backwards so that an erased term shifts only positions already visited.
    for (std::size_t k = h.op.size(); k-- > 0;) {
        const term& t = h.op[k];
        if (t.parity != -1) continue;
        // The choice of W_i cancels the odd part of order i in full. The next W has at least order
        // i + 1, so an odd term of order dkhorder - i or more can no longer reach an even term
        // within dkhorder. With dkhorder = 4 and i = 1, order 2 stays and orders 1, 3 and 4 go.
        if (i == ntrans || t.order == i || t.order >= dkhorder - i) drop_term(h, k);
    }
}

// Applies the relation that defines W, W E00 - E00 W = -(sum of oddlist), to term f (with W E00,
// coefficient c1) and term g (with E00 W, coefficient c2), which agree in the rest. The one with
// the larger coefficient survives with c1 + c2, or neither when they cancel, and the odd strings
// enter between the same remainders. Coefficients equal in size and sign fit no case and stop the
// run.
void replace1(std::int64_t o, std::int64_t f, std::int64_t g, term_list& h, const cut_string& rest,
              const std::vector<term>& oddlist) {
    const double c1 = h.op[static_cast<std::size_t>(f)].coeff;
    const double c2 = h.op[static_cast<std::size_t>(g)].coeff;
    auto new_terms = [&](std::int64_t at, double factor) {
        const term& model = h.op[static_cast<std::size_t>(at)];
        check_capacity(h.opcounter() + static_cast<std::int64_t>(oddlist.size()), "replace1");
        std::vector<term> add;
        for (const term& odd : oddlist) {
            term t;
            const std::int64_t leng = rest.reslengl + odd.leng() + rest.reslengr;
            check_length(leng, "replace1");
            concatenate(leng, t.str, rest.reslengl, rest.resl, odd.leng(), odd.str, rest.reslengr, rest.resr);
            t.order = model.order;
            t.parity = model.parity;
            t.coeff = factor * odd.coeff;
            add.push_back(std::move(t));
        }
        return add;
    };
    auto insert_after = [&](std::int64_t at, std::vector<term> add) {
        h.ordercounter[static_cast<std::size_t>(o)] += static_cast<std::int64_t>(add.size());
        h.op.insert(h.op.begin() + at + 1, add.begin(), add.end());
    };
    if (std::abs(c1 + c2) < zero_coeff) {
        std::vector<term> add = new_terms(f, -c1);
        drop_term(h, static_cast<std::size_t>(g));
        // Erasing g moves f down by one when g stood before it. The new terms go where f was, so
        // ff - 1 may be -1 at the head of the list.
        const std::int64_t ff = g < f ? f - 1 : f;
        drop_term(h, static_cast<std::size_t>(ff));
        insert_after(ff - 1, std::move(add));
    } else if (std::abs(c1) - std::abs(c2) > zero_coeff) {
        // c1 = 1 and c2 = -0.5 leave W E00 with 0.5 and bring in each odd string with -0.5 times
        // its own coefficient.
        std::vector<term> add = new_terms(f, c2);
        h.op[static_cast<std::size_t>(f)].coeff = c1 + c2;
        drop_term(h, static_cast<std::size_t>(g));
        insert_after(g < f ? f - 1 : f, std::move(add));
    } else if (std::abs(c2) - std::abs(c1) > zero_coeff) {
        std::vector<term> add = new_terms(g, -c1);
        h.op[static_cast<std::size_t>(g)].coeff = c1 + c2;
        drop_term(h, static_cast<std::size_t>(f));
        insert_after(f < g ? g - 1 : g, std::move(add));
    } else {
        stop_framed("ERROR in subroutine replace1: None of the 3 cases has been detected.");
    }
}

void simplify2(std::int64_t i, term_list& h, const std::vector<term>& oddlist) {
    const std::string w = "W" + int2char2(i);
    const std::string p1 = w + "E00";
    const std::string p2 = "E00" + w;
    for (;;) {
        std::size_t f = 0;
        std::size_t p = std::string::npos;
        for (; f < h.op.size(); ++f)
            if ((p = h.op[f].str.find(p1)) != std::string::npos) break;
        if (f == h.op.size()) return;
        const term& tf = h.op[f];
        // Both names have three characters, hence 6; find counts from 0 and store_reschar from 1.
        const cut_string rest = store_reschar(tf.leng(), tf.str, static_cast<std::int64_t>(p) + 1, 6);
        const std::string partner = rest.resl + p2 + rest.resr;
        // The order block of f.
        std::size_t first = f;
        // The partner has the order of f and the list is sorted by order, so only this contiguous
        // block is searched.
        while (first > 0 && h.op[first - 1].order == tf.order)
            --first;
        std::size_t last = f;
        while (last + 1 < h.op.size() && h.op[last + 1].order == tf.order)
            ++last;
        std::size_t d = first;
        for (; d <= last; ++d)
            if (h.op[d].str == partner) break;
        if (d <= last) {
            replace1(tf.order, static_cast<std::int64_t>(f), static_cast<std::int64_t>(d), h, rest, oddlist);
        } else {
            check_capacity(h.opcounter() + 2, "simplify2");
            // The missing partner is added twice with opposite signs, which changes nothing in
            // sum. The next round meets the negative copy first and cancels it against f, so the
            // positive copy must follow it: met first, it would equal f in size and sign and stop
            // the run in replace1. In effect W E00 becomes E00 W minus the odd terms. Both copies
            // are made before the insertion, after which tf is no longer valid.
            const term a{partner, tf.order, tf.parity, -tf.coeff};
            const term b{partner, tf.order, tf.parity, tf.coeff};
            h.op.insert(h.op.begin() + static_cast<std::ptrdiff_t>(last + 1), {a, b});
            h.ordercounter[static_cast<std::size_t>(a.order)] += 2;
        }
    }
}

void simplify3(std::int64_t dkhorder, term_list& h) {
    // Repeatedly merging the first equal pair of a block and starting again comes to this single pass:
    // each string accumulates into its first surviving copy, which is dropped as soon as its sum vanishes
    // (the next copy then starts afresh).
    (void)dkhorder;
    std::vector<term> out;
    out.reserve(h.op.size());
    std::vector<bool> alive;
    std::unordered_map<std::string, std::size_t> first;
    for (term& t : h.op) {
        const std::string key = std::to_string(t.order) + ":" + t.str;
        auto it = first.find(key);
        if (it == first.end()) {
            first.emplace(key, out.size());
            out.push_back(std::move(t));
            alive.push_back(true);
            continue;
        }
        term& m = out[it->second];
        m.coeff += t.coeff;
        if (std::abs(m.coeff) < merge_coeff) {
            // The dead entry keeps its place so that the indices held in first remain valid.
            alive[it->second] = false;
            first.erase(it);
        }
    }
    h.op.clear();
    h.ordercounter.fill(0);
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (!alive[k] || std::abs(out[k].coeff) < zero_coeff) continue;
        h.ordercounter[static_cast<std::size_t>(out[k].order)] += 1;
        h.op.push_back(std::move(out[k]));
    }
}

term_list get_dkhstring(std::int64_t dkhorder, std::string_view code, std::ostream& out) {
    out << "  Start symbolic construction of the DKH Hamiltonian  ...\n";
    if (dkhorder > maxorder)
        dkh_stop(fstr("(a,i2,a,/,/,a,/,/,a)", "     Parameter  maxorder = ", maxorder, " is too small.",
                      "     Increase it in parameter file \"paramdkh\"!", "     STOP"));
    const dkh_coefficients dkhcoef = make_dkhcoef(dkhorder, code);
    term_list h;
    initialize1(h);
    std::vector<term> oddlist;
    std::vector<uop> u;
    // n transformations fix the even terms up to order 2n + 1, so orders 4 and 5 both take two.
    const std::int64_t ntrans = dkhorder / 2;
    for (std::int64_t i = 1; i <= ntrans; ++i) {
        // The sequence of calls matters: build_u reads the odd terms of order i before simplify1
        // drops them, the simplifications need both products in place, and simplify3 comes last
        // because simplify2 can produce equal strings.
        build_u(i, dkhorder, h, oddlist, u, dkhcoef);
        u_operators(dkhorder, u, h);
        operators_u(i, ntrans, dkhorder, u, h);
        simplify1(i, ntrans, dkhorder, h);
        simplify2(i, h, oddlist);
        simplify3(dkhorder, h);
    }
    return h;
}

// ---------------------------------------------------------------- driver pieces

void output1(std::int64_t dkhorder, std::string_view code, double clight, std::ostream& out) {
    out << "\n  DKH PARSER : Symbolic construction and evaluation of the\n"
           "               Douglas--Kroll--Hess Hamiltonian\n"
           "  ------------\n"
           "  Arbitrary-order DKH transformations in symbolic form,\n"
           "  evaluated with matrices of the one-electron integrals.\n"
           "\n"
           "  Theory: Douglas and Kroll, Ann. Phys. 82 (1974) 89; Hess, Phys. Rev. A 33 (1986) 3742;\n"
           "          Wolf, Reiher and Hess, J. Chem. Phys. 117 (2002) 9215.\n";
    out << fstr("(/,a,2x,i2)", "  Desired DKH order:", dkhorder)
        << fstr("(a,3x,a3)", "  Chosen parametrization of unitary transformations:", std::string(code))
        << fstr("(a,f12.7)", "  Speed of light:  c = ", clight) << " \n";
}

// Counted from 0, the header holds the order right-aligned at positions 13 and 14 and the code at
// 25 to 27. The padding keeps these reads inside the line; a header too short for the order then
// stops in char2int on the blank.
void ordertest(std::int64_t dkhorder, std::string_view code, std::string_view header) {
    std::string line(header);
    if (line.size() < 28) line.resize(28, ' ');
    const std::int64_t stored =
        line[13] == ' ' ? char2int(1, line.substr(14, 1)) : char2int(2, line.substr(13, 2));
    // Strings stored for a higher order serve a lower one, so only a larger request stops the run.
    if (dkhorder > stored)
        dkh_stop(fstr("(a,i2,a,i2,/,a,/,a,/,a)", "SR ordertest: The desired dkhorder = ", dkhorder,
                      " is incompatible with the order = ", stored, "stored in dkhops.36.", "STOP !", "  "));
    if (line.substr(25, 3) != code.substr(0, std::min<std::size_t>(3, code.size())))
        dkh_stop("SR ordertest: The chosen parametrization for the unitary transformations (" +
                 std::string(code) + ") is incompatible with the files dkhops.3*.\n  STOP !\n \n");
}

} // namespace qx::dkh
