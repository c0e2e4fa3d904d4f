/*
 * Turns the symbolic operator strings of the DKH files into matrices and adds them up to a
 * relativistic one-electron Hamiltonian. dkh_driver checks the file header against the request,
 * reads the operator counts and calls dkh_main. That routine orthonormalises the basis,
 * diagonalises the kinetic energy, derives the free-particle factors and fills the base matrices,
 * all in the kinetic eigenbasis. It then evaluates the U, T and S definitions and last the
 * Hamiltonian terms, in this order, because a string may name only operators that are already
 * stored. Each order is transformed back to the original basis and the sum replaces the kinetic
 * matrix. Matrices are column-major squares inside and packed lower triangles at the interface.
 */
#include "relhamlib/dkh_evaluation.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <utility>

#include "algebralib/lapack.hpp"
#include "utilib/constants.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx::dkh {

// The evaluation's warnings and stops come from routines that hold no stream (the matrix steps, the
// prefactors): they go to the stream behind unit 6, ahead of the stop message.
void errex(std::string_view message) {
    std::string m(message);
    // When only blanks are left, find_last_not_of gives npos and the erase starts at 0, which
    // leaves an empty text.
    m.erase(m.find_last_not_of(' ') == std::string::npos ? 0 : m.find_last_not_of(' ') + 1);
    fio::output_stream() << fstr("(a50)", m);
    dkh_stop_text("DHK:errex", m);
}

// Gaussian elimination with complete pivoting on column-major a, which is destroyed. The entry
// value of status picks the work: negative gives the determinant alone and leaves b untouched,
// zero gives determinant and solution, positive gives the solution alone. The solutions for m
// right-hand sides overwrite b. On return status is 0 for success, 1 for a pivot not above eps,
// and -1 when n or m is below 1.
void dcopiv(double* a, double* b, std::int64_t n, std::int64_t m, std::int64_t lda, double eps, double& det,
            std::int64_t& exponent, std::int64_t& status) {
    if (n < 1 || m < 1) {
        status = -1;
        return;
    }
    auto A = [&](std::int64_t i, std::int64_t j) -> double& { return a[(i - 1) + (j - 1) * lda]; };
    auto B = [&](std::int64_t i, std::int64_t j) -> double& { return b[(i - 1) + (j - 1) * lda]; };
    const std::int64_t entry = status;
    // Remembers the column exchanged at each step, since column exchanges reorder the unknowns and
    // have to be undone after the back substitution.
    std::vector<std::int64_t> piv(static_cast<std::size_t>(n), 0);
    double sign = 1.0;
    for (std::int64_t k = 1; k < n; ++k) {
        std::int64_t pr = k, pc = k;
        double best = std::abs(A(k, k));
        for (std::int64_t i = k; i <= n; ++i)
            for (std::int64_t j = k; j <= n; ++j)
                if (std::abs(A(i, j)) > best) {
                    best = std::abs(A(i, j));
                    pr = i;
                    pc = j;
                }
        if (pr != k) {
            for (std::int64_t j = 1; j <= n; ++j)
                std::swap(A(k, j), A(pr, j));
            // A row exchange reorders the equations, so the right-hand sides must follow it at
            // once. The column exchange below leaves b alone.
            if (entry >= 0)
                for (std::int64_t j = 1; j <= m; ++j)
                    std::swap(B(k, j), B(pr, j));
            sign = -sign;
        }
        if (pc != k) {
            for (std::int64_t i = 1; i <= n; ++i)
                std::swap(A(i, k), A(i, pc));
            sign = -sign;
        }
        piv[static_cast<std::size_t>(k - 1)] = pc;
        // The pivot is the largest element of the remaining block, so a value within eps means
        // that the whole block is numerically zero.
        if (std::abs(A(k, k)) <= eps) {
            fio::output_stream() << lstr(" case 1. i,sum,eps", k, A(k, k), eps);
            det = 0.0;
            status = 1;
            return;
        }
        // The entries below the pivot are not set to zero, because no later step takes their value
        // into account; only the upper triangle counts from here on.
        for (std::int64_t i = k + 1; i <= n; ++i) {
            const double f = A(i, k) / A(k, k);
            for (std::int64_t j = k + 1; j <= n; ++j)
                A(i, j) -= f * A(k, j);
            if (entry >= 0)
                for (std::int64_t j = 1; j <= m; ++j)
                    B(i, j) -= f * B(k, j);
        }
    }
    // The loop ends at n-1, so the last diagonal element needs its own test. For n = 1 this is the
    // only test.
    if (std::abs(A(n, n)) <= eps) {
        fio::output_stream() << lstr(" case 2. n,sum,eps", n, A(n, n), eps);
        det = 0.0;
        status = 1;
        return;
    }
    // The determinant is det times 10 to the power exponent, rescaled after each factor to avoid
    // overflow and underflow. Two pivots of 1e6 give 1e12, which becomes det = 1e-8 with exponent
    // = 20. The pivot tests above also keep a zero out of the second loop, which would otherwise
    // not end.
    if (entry <= 0) {
        det = sign;
        exponent = 0;
        for (std::int64_t k = 1; k <= n; ++k) {
            det *= A(k, k);
            while (std::abs(det) > 1.0e10) {
                det *= 1.0e-20;
                exponent += 20;
            }
            while (std::abs(det) <= 1.0e-10) {
                det *= 1.0e20;
                exponent -= 20;
            }
        }
        if (entry < 0) {
            status = 0;
            return;
        }
    } else {
        // In solution-only mode det carries just the sign of the exchanges, not the determinant.
        det = sign;
        exponent = 0;
    }
    // Back substitution from the last unknown upwards; each B(l, j) with l > i already holds a
    // solved value.
    for (std::int64_t j = 1; j <= m; ++j) {
        B(n, j) /= A(n, n);
        for (std::int64_t i = n - 1; i >= 1; --i) {
            double s = B(i, j);
            for (std::int64_t l = i + 1; l <= n; ++l)
                s -= A(i, l) * B(l, j);
            B(i, j) = s / A(i, i);
        }
    }
    // The exchanges are undone in reverse order. With 1 and 3 exchanged first and then 2 and 3, b
    // holds x3, x1, x2; undoing step 2 gives x3, x2, x1, and undoing step 1 gives x1, x2, x3.
    for (std::int64_t k = n - 1; k >= 1; --k) {
        const std::int64_t p = piv[static_cast<std::size_t>(k - 1)];
        if (p != k)
            for (std::int64_t j = 1; j <= m; ++j)
                std::swap(B(k, j), B(p, j));
    }
    status = 0;
}

// Schmidt orthonormalisation: returns the upper triangular X with X^T S X = 1, built column by
// column from the packed overlap. For two normalised functions with overlap 0.6, d is 1 - 0.36 =
// 0.64 and the second column becomes (-0.75, 1.25).
std::vector<double> sogr(std::int64_t n, const std::vector<double>& s) {
    std::vector<double> x(
        static_cast<std::size_t>(std::max<std::int64_t>(n, 0) * std::max<std::int64_t>(n, 0)), 0.0);
    if (n < 1) return x;
    auto S = [&](std::int64_t i, std::int64_t j) { // packed, either triangle
        if (j > i) std::swap(i, j);
        // 1-based packed index: (3, 2) and (2, 3) both give 3 + 2 - 1 = 4.
        return s[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)];
    };
    auto X = [&](std::int64_t i, std::int64_t j) -> double& {
        return x[static_cast<std::size_t>((i - 1) + (j - 1) * n)];
    };
    std::vector<double> v(static_cast<std::size_t>(n));
    std::int64_t failed = 0;
    for (std::int64_t k = 1; k <= n; ++k) {
        X(k, k) = 1.0;
        // d starts as the squared norm of function k and loses the square of each projection, so
        // it ends as the squared norm of what is left.
        double d = S(k, k);
        for (std::int64_t j = 1; j < k; ++j) {
            double o = 0.0;
            for (std::int64_t m = 1; m <= j; ++m)
                o += S(k, m) * X(m, j);
            v[static_cast<std::size_t>(j - 1)] = o;
            d -= o * o;
        }
        // Subtracts the projections on the earlier columns. The sum starts at m = j because X(j,
        // m) is zero for m < j.
        for (std::int64_t j = 1; j < k; ++j) {
            double o = 0.0;
            for (std::int64_t m = j; m < k; ++m)
                o -= v[static_cast<std::size_t>(m - 1)] * X(j, m);
            X(j, k) = o;
        }
        // A remainder this small means that function k depends linearly on the earlier ones. The
        // loop goes on so that further cases are printed too, and the run ends after it.
        if (d <= 1.0e-16) {
            fio::output_stream() << lstr("    Sogr| j=", k, " s1kk=", d);
            ++failed;
            continue;
        }
        const double f = 1.0 / std::sqrt(d);
        for (std::int64_t m = 1; m <= k; ++m)
            X(m, k) *= f;
    }
    if (failed > 0) errex("function has negative norm");
    return x;
}

// Free-particle quantities for each kinetic eigenvalue t = p^2/2: the energy without rest energy
// (ew) and with it (e), and the factors a, k and p that dkh_main multiplies into the matrices.
free_particle calc_prefactors(const std::vector<double>& t, double c) {
    const std::size_t n = t.size();
    free_particle f;
    f.t = f.ew = f.e = f.a = f.k = f.p = std::vector<double>(n);
    const double c2 = c * c;
    for (std::size_t i = 0; i < n; ++i) {
        const double ti = t[i];
        // Q = 1/P needs P > 0, so an eigenvalue of exactly 0 is refused like a negative one.
        if (ti <= 0.0) {
            fio::output_stream() << fstr("(2x,a,i4,a,f16.8)", " SR calc_prefactors:   ew(",
                                         static_cast<std::int64_t>(i + 1), ") = ", ti);
            errex(ti < 0.0 ? "kinetic energy eigenvalue less than zero"
                           : "kinetic energy eigenvalue equal to zero");
        }
        double e;
        // The closed form subtracts two nearly equal numbers when t is small, so its Taylor series
        // to fourth order in t takes over there. With c = 100 and t = 1 the ratio is 0.01 and the
        // series applies: 1 - 5e-5 + 5e-9 and a last term of about 6e-13.
        if (ti / c > 0.02) {
            e = c2 * (std::sqrt(1.0 + 2.0 * ti / c2) - 1.0);
        } else {
            const double l = -(0.5 / c2) * ti * ti;
            const double m = -(ti / c2) * l;
            e = l + ti + m - (1.25 / c2) * ti * m;
        }
        f.t[i] = ti;
        f.ew[i] = e;
        f.e[i] = e + c2;
        f.a[i] = std::sqrt((c2 + f.e[i]) / (2.0 * f.e[i]));
        f.k[i] = c / (c2 + f.e[i]);
        // Equals (E - c^2)/(E + c^2) with E = f.e[i], so it lies between 0 and 1 and tends to 0
        // with t.
        f.p[i] = 2.0 * ti * f.k[i] * f.k[i];
    }
    return f;
}

namespace {

using matrix = std::vector<double>;

// op(a) times op(b) for n by n matrices, where 't' transposes the factor.
matrix product(const matrix& a, const matrix& b, std::int64_t n, char ta = 'n', char tb = 'n') {
    matrix c(static_cast<std::size_t>(n * n));
    dgemm(ta, tb, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
    return c;
}

matrix square_from_packed(const std::vector<double>& p, std::int64_t n) {
    matrix sq(static_cast<std::size_t>(n * n));
    // 0-based packed index i(i+1)/2 + j with j <= i, so element (2, 1) is at 4; each value is
    // mirrored into the upper triangle.
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            sq[static_cast<std::size_t>(i + j * n)] = sq[static_cast<std::size_t>(j + i * n)] =
                p[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
    return sq;
}

// Takes the lower triangle alone, so sq must be symmetric for nothing to be lost.
std::vector<double> packed_from_square(const matrix& sq, std::int64_t n) {
    std::vector<double> p(static_cast<std::size_t>(n * (n + 1) / 2));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            p[static_cast<std::size_t>(i * (i + 1) / 2 + j)] = sq[static_cast<std::size_t>(i + j * n)];
    return p;
}

// m / (E_i + E_j), element-wise.
void over_h(matrix& m, const std::vector<double>& e, std::int64_t n) {
    // The e values include the rest energy, so each divisor exceeds 2 c^2 and cannot vanish.
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i)
            m[static_cast<std::size_t>(i + j * n)] /=
                e[static_cast<std::size_t>(i)] + e[static_cast<std::size_t>(j)];
}

[[noreturn]] void refuse(const std::string& text) {
    dkh_stop("  " + text + "\n\n  STOP\n\n");
}

const matrix* determine_factor(const std::string& str, std::size_t& pos, const dkh_block& b,
                               const std::vector<matrix>& tmp) {
    // The position of a letter is its index in b.base, so this order must match the order in which
    // dkh_main fills the base matrices.
    static constexpr std::string_view letters = "VNXYFGZQ";
    const char ch = str[pos];
    // Reads the factor at pos and moves pos behind it: one character for a base letter, four for
    // S, T or U with its number, three for a temporary. Any other character gives nullptr and
    // leaves pos where it was.
    if (const std::size_t l = letters.find(ch); l != std::string_view::npos) {
        pos += 1;
        return &b.base[l];
    }
    if (ch == 'S' || ch == 'T' || ch == 'U') {
        const std::int64_t m = char2int(3, std::string_view(str).substr(pos + 1, 3));
        const auto& store = ch == 'S' ? b.sop : ch == 'T' ? b.top : b.uop;
        // An empty matrix marks an operator that has not been evaluated yet, so a definition used
        // too early stops here.
        if (m < 1 || m > max_operator_number || store[static_cast<std::size_t>(m)].empty())
            refuse(std::string("Error in SR determine_factor: operator ") + ch + int2char3(m) +
                   " is not defined or its number is above 150.");
        pos += 4;
        return &store[static_cast<std::size_t>(m)];
    }
    if (ch == 'A') {
        // Temporaries count from 1: A01 is tmp[0].
        const std::int64_t m = char2int(2, std::string_view(str).substr(pos + 1, 2));
        if (m < 1 || m > static_cast<std::int64_t>(tmp.size()))
            refuse("Error in SR determine_factor: temporary A" + int2char2(m) + " is not defined.");
        pos += 3;
        return &tmp[static_cast<std::size_t>(m - 1)];
    }
    return nullptr;
}

std::string temp_name(std::size_t k) {
    // The name must keep two digits, because determine_factor reads temporaries with a fixed
    // width.
    if (static_cast<std::int64_t>(k) > max_temporaries)
        refuse("Error in SR multiply: more than 90 temporaries in one operator string.");
    return "A" + int2char2(static_cast<std::int64_t>(k));
}

// coeff times the bracket-free product str, formed left to right.
matrix multiply(std::string str, double coeff, const dkh_block& b, std::vector<matrix>& tmp) {
    const std::int64_t n = b.n;
    // Each round replaces the first two factors by a temporary. With tmp empty, VNS012 becomes
    // A01S012, then A02, which is then the single factor left.
    for (;;) {
        std::size_t pos = 0;
        const matrix* f1 = determine_factor(str, pos, b, tmp);
        // The coefficient enters once, on the final factor; the temporaries stay unscaled.
        if (f1 && pos >= str.size()) {
            matrix r = *f1;
            for (double& x : r)
                x *= coeff;
            return r;
        }
        const matrix* f2 = pos < str.size() ? determine_factor(str, pos, b, tmp) : nullptr;
        if (!f1 || !f2 || pos < 2)
            dkh_stop("  Error in SR multiply: 2 factors must at least have length=2. Check substitution "
                     "procedure!\n");
        tmp.push_back(product(*f1, *f2, n));
        const std::string name = temp_name(tmp.size());
        str.replace(0, pos, name);
        // The string can grow, since two one-letter factors give way to a three-character name.
        if (static_cast<std::int64_t>(str.size()) > maxlength)
            refuse("Error in SR multiply: the operator string grows beyond 90 characters.");
    }
}

} // namespace

// Evaluates a string with nested brackets, where a bracket means its content divided element-wise
// by E_i + E_j. The first ']' and the nearest '[' before it enclose an innermost bracket, which is
// replaced by a temporary until none is left. For Z[VF], A01 is the product VF and A02 the divided
// one, so the rest is ZA02. A '[' without partner stays in the string and stops multiply.
matrix evalstring(std::string str, double coeff, const dkh_block& b) {
    std::vector<matrix> tmp;
    tmp.reserve(static_cast<std::size_t>(max_temporaries));
    for (std::size_t close; (close = str.find(']')) != std::string::npos;) {
        // At close = 0 the expression close - 1 would wrap to npos and search the whole string, so
        // this case is taken out first.
        const std::size_t open = close == 0 ? std::string::npos : str.rfind('[', close - 1);
        if (open == std::string::npos) {
            std::string field = str;
            field.resize(90, ' ');
            dkh_stop(fstr("(2x,a,a,/,2x,a,i2,a,a,a90)", "Error1 in SR evalstring: unbalanced occurence ",
                          "of brackets:", "] at pos = ", static_cast<std::int64_t>(close + 1),
                          ", but no [ left", " of it in term = ", field));
        }
        matrix g = multiply(str.substr(open + 1, close - open - 1), 1.0, b, tmp);
        over_h(g, b.fp.e, b.n);
        tmp.push_back(std::move(g));
        str.replace(open, close - open + 1, temp_name(tmp.size()));
    }
    return multiply(str, coeff, b, tmp);
}

namespace {

// The lines of one operator file, read from the start.
struct file_reader {
    std::vector<std::string> lines;
    // Index of the next unread line; setting it to 0 rewinds the file.
    std::size_t at = 0;
    std::string name;
    std::string place; // where its numbers stand, for the refusals of the reading layer
    // Loads the whole file, so the stream is closed before any line is interpreted. place is built
    // from name, which must therefore stay declared before it.
    file_reader(const dkh_scratch& files, int unit)
        : name("dkhops." + std::to_string(unit)), place("the DKH operator file " + name) {
        std::ifstream is(files.path(unit));
        if (!is) refuse("ERROR: the DKH operator file " + name + " cannot be opened.");
        for (std::string l; std::getline(is, l);)
            lines.push_back(l);
    }
    const std::string& next() {
        // Running out of lines ends the run here, which also ends skip_to when its mark is
        // missing.
        if (at >= lines.size()) refuse("ERROR: end of the DKH operator file " + name + " reached too early.");
        return lines[at++];
    }
    void skip_to(std::string_view mark) {
        // The marked line itself is consumed, so the next read gets the line after it.
        while (next().compare(0, 3, mark) != 0) {
        }
    }
    template <class... A> void read(std::string_view format, A&&... a) {
        if (fread_line(next(), format, std::forward<A>(a)...) != iostat_ok)
            refuse("ERROR: unreadable record in " + name + ".");
    }
    // An integer of the file: the callers judge its range with their own messages (a length, an
    // operator number), or it only bounds a loop over the lines that follow.
    fref whole(std::int64_t& v, std::string_view field) const {
        return fref(v, number_domain::integer(), field, place);
    }
    // One term line: coefficient times string.
    matrix term(const dkh_block& b) {
        std::int64_t number = 0, leng = 0;
        std::string field;
        double coeff = 0.0;
        read("(i7,2x,i3,2x,a90,4x,f17.14)", whole(number, "term number"), whole(leng, "term length"), field,
             fref(coeff, number_domain::finite(), "coefficient", place));
        // The string stands right-justified in its 90 columns: a length of 6 takes the characters
        // from offset 84. Padding to 90 first keeps that offset inside the field.
        field.resize(90, ' ');
        if (leng < 1 || leng > 90)
            refuse("ERROR: a term of " + name + " has the length " + std::to_string(leng) + ".");
        return evalstring(field.substr(static_cast<std::size_t>(90 - leng)), coeff, b);
    }
};

void add_to(matrix& a, const matrix& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
}

// T and S definitions: operators of too high an order stay zero.
void read_products(file_reader& f, std::int64_t count, std::int64_t dkhorder, const dkh_block& b,
                   std::vector<matrix>& store, std::string_view header_format) {
    for (std::int64_t i = 0; i < count; ++i) {
        f.skip_to("***");
        std::string lead, expr;
        std::int64_t number = 0, order = 0, nterms = 0;
        f.read(header_format, lead, f.whole(number, "operator number"), expr, f.whole(order, "order"),
               f.whole(nterms, "number of terms"));
        if (number < 1 || number > max_operator_number)
            refuse("ERROR: operator number above 150 in " + f.name + ".");
        matrix sum(static_cast<std::size_t>(b.n * b.n), 0.0);
        // An operator of too high an order still gets a full zero matrix, not an empty one, so
        // strings that name it evaluate to zero instead of stopping. Its term lines are passed
        // over by the next skip_to.
        if (order <= dkhorder && nterms > 0)
            for (std::int64_t m = 0; m < nterms; ++m)
                add_to(sum, f.term(b));
        store[static_cast<std::size_t>(number)] = std::move(sum);
    }
}

} // namespace

// On entry t holds the packed kinetic matrix, on return the sum of all orders. ns, nt and nu are
// the numbers of S, T and U definitions to read. ordmat, if given, receives the single orders,
// with order 0 first.
void dkh_main(bool delete_files, const std::vector<double>& s, std::vector<double>& t,
              const std::vector<double>& v, const std::vector<double>& pvp, std::int64_t n, double c,
              std::int64_t dkhorder, std::int64_t ns, std::int64_t nt, std::int64_t nu,
              const dkh_scratch& files, std::vector<std::vector<double>>* ordmat) {
    if (dkhorder > ordmx)
        dkh_stop(fstr("(/,a,i2,a,i2,a,/,a,/,/,2x,a,/,1x)", "Warning: dkhorder = ", dkhorder,
                      ", but ordmx = ", ordmx, ".", "Increase parameter ordmx.", "STOP !"));
    // Singularity test of the overlap.
    const matrix ssq = square_from_packed(s, n);
    {
        matrix work = ssq;
        double det = 0.0;
        // A negative status asks for the determinant alone, so b is not touched and work can stand
        // in for it. work is a copy because the elimination destroys it.
        std::int64_t exponent = 0, status = -1;
        dcopiv(work.data(), work.data(), n, 1, n, 1.0e-14, det, exponent, status);
        if (status != 0) {
            fio::output_stream() << fstr("(a,/,a,/,a,d20.4,a,/,a,/,/)", "  D K H |****** ",
                                         "        |****** WARNING - OVERLAP MATRIX SINGULAR ",
                                         "        |****** PIVOTAL ELEMENT LESS THAN ", 1.0e-14, " FOUND",
                                         "        |******");
            errex(" D K H | singular overlap matrix");
        }
    }
    const matrix x = sogr(n, s);
    // Kinetic eigenbasis of the orthonormal block.
    matrix u = product(x, product(square_from_packed(t, n), x, n), n, 't');
    std::vector<double> tev(static_cast<std::size_t>(n));
    {
        std::int64_t info = 0;
        std::vector<double> work(static_cast<std::size_t>(std::max<std::int64_t>(1, 4 * n)));
        // u enters as the kinetic matrix and leaves with the eigenvectors in its columns, in
        // ascending order of tev.
        dsyev('V', 'L', n, u.data(), n, tev.data(), work.data(), static_cast<std::int64_t>(work.size()),
              info);
        if (info != 0) errex(" D K H | diagonalisation failed");
    }
    dkh_block b;
    b.n = n;
    b.fp = calc_prefactors(tev, c);
    const free_particle& fp = b.fp;
    // The columns of xu are the kinetic eigenvectors in the original basis, with xu^T S xu = 1.
    const matrix xu = product(x, u, n);
    // S xu is the inverse of xu^T, so back undoes the transformation xu^T M xu without a matrix
    // inversion.
    const matrix revt = product(ssq, xu, n);
    auto back = [&](const matrix& m) {
        return packed_from_square(product(revt, product(m, revt, n, 'n', 't'), n), n);
    };

    std::vector<std::vector<double>> orders;
    matrix e0(static_cast<std::size_t>(n * n), 0.0);
    // Order 0 is the free-particle energy without the rest energy, diagonal in this basis.
    for (std::int64_t i = 0; i < n; ++i)
        e0[static_cast<std::size_t>(i + i * n)] = fp.ew[static_cast<std::size_t>(i)];
    orders.push_back(back(e0));

    const matrix vp = product(xu, product(square_from_packed(v, n), xu, n), n, 't');
    const matrix wp = product(xu, product(square_from_packed(pvp, n), xu, n), n, 't');
    // The zeros matter for the last two matrices, of which only the diagonal is set below.
    for (matrix& m : b.base)
        m.assign(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t j = 0; j < n; ++j) {
        const std::size_t sj = static_cast<std::size_t>(j);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::size_t si = static_cast<std::size_t>(i), ij = static_cast<std::size_t>(i + j * n);
            const double aa = fp.a[si] * fp.a[sj], kk = fp.k[si] * fp.k[sj], h = fp.e[si] + fp.e[sj];
            b.base[0][ij] = aa * vp[ij];
            b.base[1][ij] = aa * vp[ij] / h;
            b.base[2][ij] = aa * kk * wp[ij];
            b.base[3][ij] = aa * kk * wp[ij] / h;
            b.base[4][ij] = aa * (vp[ij] + kk * wp[ij]);
            b.base[5][ij] = aa * (fp.p[si] * vp[ij] * fp.p[sj] + kk * wp[ij]);
        }
        b.base[6][static_cast<std::size_t>(j + j * n)] = fp.p[sj];
        // Finite because calc_prefactors refuses eigenvalues that are not positive.
        b.base[7][static_cast<std::size_t>(j + j * n)] = 1.0 / fp.p[sj];
    }
    // Order 1 comes straight from the base matrix F; file 35 is read from order 2 on.
    orders.push_back(back(b.base[4]));

    // One slot more than the highest number lets operator numbers serve as indices; slot 0 stays
    // unused.
    b.sop.assign(static_cast<std::size_t>(max_operator_number + 1), {});
    b.top = b.uop = b.sop;
    {
        // Files 38, 37, 36 and 35 must be read in this order, since each may use the stores filled
        // before it. The line after the +++ mark holds the count that the driver has already read,
        // so it is skipped.
        file_reader f(files, 38);
        f.skip_to("+++");
        (void)f.next();
        for (std::int64_t i = 0; i < nu; ++i) {
            std::int64_t leng = 0, number = 0;
            std::string letter, shortform;
            f.read("(i1,3x,a1,i3,3x,a3)", f.whole(leng, "length"), letter, f.whole(number, "operator number"),
                   shortform);
            if (number < 1 || number > max_operator_number || leng < 1 || leng > 3)
                refuse("ERROR: unreadable U definition in dkhops.38.");
            b.uop[static_cast<std::size_t>(number)] =
                evalstring(shortform.substr(0, static_cast<std::size_t>(leng)), 1.0, b);
        }
    }
    {
        file_reader f(files, 37);
        f.skip_to("+++");
        (void)f.next();
        read_products(f, nt, dkhorder, b, b.top, "(a6,i3,2x,a11,2x,i2,2x,i7)");
    }
    {
        file_reader f(files, 36);
        f.skip_to("+++");
        (void)f.next();
        read_products(f, ns, dkhorder, b, b.sop, "(a6,i3,2x,a9,2x,i2,2x,i7)");
    }
    {
        file_reader f(files, 35);
        f.skip_to("+++");
        // The blocks are taken in file order as orders 2, 3 and so on. For dkhorder 1 none is
        // read.
        for (std::int64_t j = 2; j <= dkhorder; ++j) {
            f.skip_to("***");
            std::int64_t order = 0, nterms = 0;
            f.read("(5x,i2,3x,i7)", f.whole(order, "order"), f.whole(nterms, "number of terms"));
            matrix sum(static_cast<std::size_t>(n * n), 0.0);
            for (std::int64_t m = 0; m < nterms; ++m)
                add_to(sum, f.term(b));
            orders.push_back(back(sum));
        }
    }
    if (delete_files) files.remove_files();
    // t is cleared only now, after its kinetic input has gone into the eigenbasis.
    t.assign(orders[0].size(), 0.0);
    for (const auto& o : orders)
        add_to(t, o);
    if (ordmat) *ordmat = std::move(orders);
}

// Checks that the operator files fit order and code, then replaces t by the relativistic result. A
// c of zero is set to the default speed of light, which the caller gets back through the
// reference.
void dkh_driver(bool delete_files, std::int64_t n, std::int64_t order, const std::vector<double>& s,
                std::vector<double>& t, const std::vector<double>& v, const std::vector<double>& pvp,
                double& c, std::string_view code, const dkh_scratch& files, std::ostream& out) {
    if (c == 0.0) c = speed_of_light_dkh_default;
    auto count = [&](file_reader& f) {
        f.skip_to("+++");
        std::int64_t k = 0;
        f.read("(i3)", f.whole(k, "number of operators"));
        return k;
    };
    std::int64_t k36 = 0;
    {
        file_reader f(files, 36);
        (void)f.next();
        // The header to be tested is the second line of the file, hence the skipped first one; the
        // rewind lets count search from the top.
        ordertest(order, code, f.next());
        f.at = 0;
        k36 = count(f);
    }
    file_reader f37(files, 37), f38(files, 38);
    const std::int64_t k37 = count(f37), k38 = count(f38);
    // the evaluation sizes its matrix stores from the three counts; memory that cannot be had ends the run
    // with the driver's own message
    or_stop([&] { dkh_main(delete_files, s, t, v, pvp, n, c, order, k36, k37, k38, files); },
            [] { quit("failed in allocating mem in dkh_driver"); });
    out << std::string(54, ' ') << "...  done.\n";
}

} // namespace qx::dkh
