/*
 * Turns the symbolic DKH Hamiltonian into four text files in a scratch directory, and counts the
 * matrix products its evaluation will need. The driver at the end fixes the order: the Hamiltonian
 * terms are reduced first, then the S, T and U operators are written. Each pass hands the same
 * product tables to the next, and their usage counters decide which operators get a block or line.
 * A file's text is built in memory and written in one go, and a size or coefficient that does not
 * fit ends in dkh_stop.
 */
#include "relhamlib/dkh_files.hpp"

#include <fstream>
#include <ostream>
#include <random>

#include "utilib/fortran_format.hpp"
#include "utilib/tmpdirs.hpp"

namespace qx::dkh {

// A directory supplied by tmpdirs is used as it is and own_dir_ stays false, so the destructor
// leaves it standing. Otherwise up to 100 random names are tried under the system's temporary
// directory.
dkh_scratch::dkh_scratch() {
    const std::string_view run = tmpdirs::directory(1);
    if (!run.empty()) {
        dir_ = std::filesystem::path(std::string(run));
        return;
    }
    std::random_device rd;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path d = base / ("qx_dkhops_" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a directory that already exists, so a name collision
        // leads to another attempt and never to sharing that directory.
        if (std::filesystem::create_directory(d, ec)) {
            std::filesystem::permissions(d, std::filesystem::perms::owner_all, ec);
            dir_ = d;
            own_dir_ = true;
            return;
        }
    }
    dkh_stop("\n  ERROR: no private directory for the DKH operator files.\n\n  STOP\n\n");
}

// The files go first because filesystem::remove deletes a directory only when it is empty. Errors
// land in an ignored error_code, so a failed deletion does not throw out of the destructor.
dkh_scratch::~dkh_scratch() {
    remove_files();
    if (own_dir_) {
        std::error_code ec;
        std::filesystem::remove(dir_, ec);
    }
}

std::filesystem::path dkh_scratch::path(int unit) const {
    return dir_ / ("dkhops." + std::to_string(unit));
}

// A file that was never written is no error here: remove then just returns false, so this can be
// called at any stage and more than once.
void dkh_scratch::remove_files() const {
    for (int u = 35; u <= 38; ++u) {
        std::error_code ec;
        std::filesystem::remove(path(u), ec);
    }
}

std::string file_header(std::int64_t dkhorder, std::string_view code) {
    return std::string(50, '-') + "\n" + fstr("(a,i2,10x,a3)", "  dkhorder = ", dkhorder, std::string(code)) +
           "+++" + std::string(47, '-') + "\n";
}

std::string term_line(std::int64_t number, const std::string& str, double coeff) {
    // F17.14 leaves two columns before the decimal point, sign included: 12.5 fills all 17
    // columns, while -12.5 would need 18. Fortran formatting marks such an overflow with
    // asterisks, which is what the test looks for.
    const std::string field = fstr("(f17.14)", coeff);
    if (field.find('*') != std::string::npos)
        dkh_stop(fstr("(/,2x,a,es24.16,a,/,/,2x,a,/)", "ERROR: the coefficient", coeff,
                      " does not fit the field F17.14 of the DKH operator files.", "STOP"));
    return fstr("(i7,2x,i3,2x,a90,4x,a17)", number, static_cast<std::int64_t>(str.size()), str,
                field.substr(0, 17));
}

namespace {

void write_file(const dkh_scratch& files, int unit, const std::string& text) {
    std::ofstream os(files.path(unit), std::ios::trunc);
    os << text;
    if (!os)
        dkh_stop("\n  ERROR: cannot write the DKH operator file dkhops." + std::to_string(unit) +
                 ".\n\n  STOP\n\n");
}

// The count line has three columns; a larger count would be written as asterisks and read back wrongly.
std::string count_line(std::int64_t count, std::string_view what) {
    if (count > 999)
        dkh_stop(fstr("(/,2x,a,i9,3a,/,/,2x,a,/)", "ERROR: ", count, " ", std::string(what),
                      " operators in use; the count line of the operator files holds at most 999.", "STOP"));
    return fstr("(i3)", count);
}

// A product of L matrices takes L - 1 multiplications, so a term with four matrix letters adds 3.
// The clamp keeps a term without matrix letters from adding -1.
std::int64_t multiplications(const std::vector<term>& terms) {
    std::int64_t n = 0;
    for (const term& x : terms)
        n += std::max<std::int64_t>(matrix_letters(x.str) - 1, 0);
    return n;
}

// Expansion and normal form of one product operator; stops above maxoperators terms.
std::vector<term> expand_operator(const std::string& str, bool t_pass, std::int64_t k, const term_list& h,
                                  product_tables& t) {
    const term in{str, 0, 1, 1.0};
    // Counted before it is formed: an operator that outgrows the term list is named with its true size.
    const std::int64_t n = expansion_size(str, h, t, t_pass);
    if (n > maxoperators)
        dkh_stop(fstr("(/,2x,a,i3,a,i9,a,/,/,2x,a,/,/,2x,a,/)", t_pass ? "tcounter(" : "scounter(", k,
                      ") = ", n, " > maxoperators.", "Increase maxoperators in \"paramdkh\".", "STOP"));
    std::vector<term> e = t_pass ? replace3(in, h, t) : replace2(in, h, t);
    for (term& x : e)
        normal_form(x.str, x.coeff, t);
    return e;
}

// Expands S (or T) operator k and appends its block; returns its number of terms, mult its matrix products.
std::int64_t write_block(std::string& out, std::size_t k, bool t_pass, const term_list& h, product_tables& t,
                         std::int64_t& mult) {
    // Only the first leng characters of the table entry are the operator and go into the
    // expansion; the block's title line prints the entry whole.
    const std::string& str = t_pass ? t.tstring[k] : t.sstring[k];
    const std::int64_t leng = t_pass ? t.tleng[k] : t.sleng[k];
    const std::vector<term> e = expand_operator(str.substr(0, static_cast<std::size_t>(leng)), t_pass,
                                                static_cast<std::int64_t>(k), h, t);
    const std::int64_t n = static_cast<std::int64_t>(e.size());
    std::int64_t letters = 0;
    for (const term& x : e)
        letters += matrix_letters(x.str);
    // Summing letters - 1 over the n terms gives letters - n: two terms with 3 and 5 matrix
    // letters need 8 - 2 = 6 products.
    mult = letters - n;
    out += "***\n" + (t_pass ? fstr("(5x,a4,2x,a11,2x,i2,2x,i7)", t.tname[k], t.tstring[k], t.sorder[k], n)
                             : fstr("(5x,a4,2x,a9,2x,i2,2x,i7)", t.sname[k], t.sstring[k], t.sorder[k], n));
    for (std::size_t m = 0; m < e.size(); ++m)
        out += term_line(static_cast<std::int64_t>(m) + 1, e[m].str, e[m].coeff);
    out += "\n\n";
    return n;
}

} // namespace

reduction_counts red_dkhstring(std::int64_t dkhorder, term_list& h, product_tables& t, std::string_view code,
                               const dkh_scratch& files) {
    u_create(t);
    // The body advances i itself, by one past a term that stays and by e.size() past an expansion,
    // so inserted terms are not expanded again. The first two list entries are skipped here and in
    // the output below.
    for (std::size_t i = 2; i < h.op.size();) {
        const term old = h.op[i];
        // Only the orders 2 to dkhorder are reduced: below order 2 the list keeps its bare symbols (with
        // dkhorder 1 the odd O01 is still there and must stay as it is).
        if (old.order < 2 || old.order > dkhorder ||
            (old.str.find('W') == std::string::npos && old.str.find("O01") == std::string::npos &&
             old.str.find("E01") == std::string::npos)) {
            ++i;
            continue;
        }
        // The size is found before replace2 runs, so an expansion that would push the list beyond
        // maxoperators stops the run before it is formed.
        const std::int64_t n = expansion_size(old.str, h, t, false);
        if (h.opcounter() + n > maxoperators)
            dkh_stop(fstr("(/,2x,a,i9,a,i9,a,/,/,2x,a,/,/,2x,a,/)", "In SR red_dkhstring: For j = ",
                          static_cast<std::int64_t>(i) + 1, ":  opcounter+termcounter = ", h.opcounter() + n,
                          " > maxoperators.", "Increase maxoperators in \"paramdkh\".", "STOP"));
        std::vector<term> e = replace2(old, h, t);
        for (term& x : e) {
            normal_form(x.str, x.coeff, t);
            // The expanded terms take over order and parity from the term they replace, which
            // keeps the list grouped by order.
            x.order = old.order;
            x.parity = old.parity;
        }
        // One term is replaced by e.size() terms, so four new ones raise the count of that order
        // by 3 and an empty expansion lowers it by 1. The output below relies on these counts to
        // find its place in the list.
        h.ordercounter[static_cast<std::size_t>(old.order)] += static_cast<std::int64_t>(e.size()) - 1;
        h.op.erase(h.op.begin() + static_cast<std::ptrdiff_t>(i));
        h.op.insert(h.op.begin() + static_cast<std::ptrdiff_t>(i), e.begin(), e.end());
        i += e.size();
    }
    reduction_counts c;
    // Operator numbers start at 1, and the T operators share the numbering of the S operators, so
    // scounter bounds both. Usage is read only after the whole list has been reduced.
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k) {
        if (t.susage[k] > 0) ++c.s_used;
        if (t.tusage[k] > 0) ++c.t_used;
    }
    c.multcount = multiplications(h.op);

    std::string out = file_header(dkhorder, code);
    // pos runs on through all orders, so the list must be sorted by ascending order and agree with
    // ordercounter. With three terms of order 2, these are entries 2 to 4 and order 3 starts at
    // entry 5.
    std::size_t pos = 2;
    for (std::int64_t j = 2; j <= dkhorder; ++j) {
        const std::int64_t n = h.ordercounter[static_cast<std::size_t>(j)];
        out += "***\n" + fstr("(5x,i2,4x,i6)", j, n);
        for (std::int64_t m = 1; m <= n; ++m, ++pos)
            out += term_line(m, h.op[pos].str, h.op[pos].coeff);
    }
    write_file(files, 35, out);
    return c;
}

// Here sterms receives the number of matrix products of an operator, and sexpterms its number of
// expanded terms. s_used goes into the count line ahead of the blocks, so it has to be known
// before the pass starts.
std::int64_t evaluate_sxxx(std::int64_t dkhorder, const term_list& h, product_tables& t, std::int64_t s_used,
                           std::int64_t& multcount, std::string_view code, const dkh_scratch& files) {
    std::string out = file_header(dkhorder, code) + count_line(s_used, "S");
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k) {
        t.sterms[k] = 0;
        if (t.susage[k] <= 0) continue;
        t.sexpterms[k] = write_block(out, k, false, h, t, t.sterms[k]);
    }
    write_file(files, 36, out);
    // The T operators are counted only now, after the S expansions, which work on the same
    // modifiable tables. parser1 passes this number on to the T pass instead of the one from
    // red_dkhstring.
    std::int64_t t_used = 0;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k) {
        if (t.tusage[k] > 0) ++t_used;
        if (t.susage[k] > 0) multcount += t.sterms[k];
    }
    return t_used;
}

// Works like the S pass but with t_pass set, so write_block expands through replace3. The term
// count goes to tterms and the product count to tmult, which is then added to the running total.
void evaluate_txxx(std::int64_t dkhorder, const term_list& h, product_tables& t, std::int64_t t_used,
                   std::int64_t& multcount, std::string_view code, const dkh_scratch& files) {
    std::string out = file_header(dkhorder, code) + count_line(t_used, "T");
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k) {
        if (t.tusage[k] <= 0) continue;
        t.tterms[k] = write_block(out, k, true, h, t, t.tmult[k]);
    }
    write_file(files, 37, out);
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k)
        if (t.tusage[k] > 0) multcount += t.tmult[k];
}

// U operators are not expanded: each one in use gives a single line, and its product count is
// taken ready-made from umult. The lines are collected first because the count line stands before
// them in the file.
void evaluate_uxxx(std::int64_t dkhorder, product_tables& t, std::int64_t& multcount, std::string_view code,
                   const dkh_scratch& files, std::ostream& out) {
    std::int64_t used = 0;
    std::int64_t mult = 0;
    std::string lines;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.ucounter); ++k) {
        if (t.uusage[k] <= 0) continue;
        ++used;
        mult += t.umult[k];
        lines += fstr("(i1,3x,a4,3x,a3)", t.uleng[k], t.uname[k], t.ustring[k]);
    }
    write_file(files, 38, file_header(dkhorder, code) + count_line(used, "U") + lines);
    // The total is complete only with this last contribution, so the printed figure is right only
    // if the reduction, S and T passes have already added theirs.
    multcount += mult;
    out << std::string(54, ' ') << "...  done.\n"
        << "  No. of matrix multiplications necessary\n"
        << fstr("(a,2x,i10)", "    for the evaluation of the DKH Hamiltonian:", multcount) << "\n"
        << "  Start evaluation of the DKH Hamiltonian  ...\n"
        << std::flush;
}

std::int64_t parser1(std::int64_t dkhorder, std::string_view code, double clight, const dkh_scratch& files,
                     std::ostream& out) {
    output1(dkhorder, code, clight, out);
    term_list h = get_dkhstring(dkhorder, code, out);
    product_tables t;
    (void)subs_dkhstring(h, t);
    // From here on h is only read, while t and multcount keep changing from pass to pass, so these
    // four calls cannot be reordered.
    const reduction_counts c = red_dkhstring(dkhorder, h, t, code, files);
    std::int64_t multcount = c.multcount;
    const std::int64_t t_used = evaluate_sxxx(dkhorder, h, t, c.s_used, multcount, code, files);
    evaluate_txxx(dkhorder, h, t, t_used, multcount, code, files);
    evaluate_uxxx(dkhorder, t, multcount, code, files, out);
    return multcount;
}

} // namespace qx::dkh
