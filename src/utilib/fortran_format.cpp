#include "utilib/fortran_format.hpp"

#include "utilib/quit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace qx {

namespace {

enum class op : unsigned char {
    a, i, f, e, d, es, g, l,               // data descriptors
    x, t, tl, tr, slash, p, colon, lit,    // control
    sp, ss, s, bn, bz,                     // modes
    group, end_group, end
};

bool is_data(op o) { return o <= op::l; }

struct node {
    op o;
    int r = 1;   // repeat count
    int w = -1;  // width, -1 when not given
    int d = -1;  // digits after the point
    int e = -1;  // exponent digits, -1 when not given
    int m = -1;  // minimum digits of Iw.m
    int n = 0;   // count of X/T/TL/TR, factor of P
    std::size_t jump = 0; // group: index of its end_group; end_group: index of its group
    std::string lit;
};

// Numeric fields are built in stack buffers; a wider numeric field than this is refused at parse time.
constexpr int max_numeric_width = 1024;
// One pass through a format may describe at most this many characters (and descriptor steps): a record
// of a mebibyte is longer than any line of the suite's files.
constexpr std::uint64_t max_pass_cost = 1u << 20;
// A scale factor beyond this shows no digit a double holds; with it the F buffers below are bounded.
constexpr int max_scale_factor = 100;
// Fixed-notation digits: 309 before the point of the largest double, the widest d and the largest k.
constexpr std::size_t fixed_buffer = 310 + max_numeric_width + max_scale_factor + 16;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

struct fortran_format::impl {
    std::vector<node> nodes;
    std::size_t revert = 0; // where format control goes back to when items remain at the end
    std::string text;
};

namespace {

class parser {
public:
    parser(std::string_view s, fortran_format::impl& f) : s_(s), f_(f) {}

    void parse() {
        if (peek() != '(') fail("it does not start with '('");
        ++i_;
        list(1);
        if (peek() != 0) fail("text after the closing ')'");
        node end;
        end.o = op::end;
        f_.nodes.push_back(end);
        std::size_t at = 0;
        if (pass_cost(at, f_.nodes.size() - 1) > max_pass_cost) fail("it describes too long a record");
    }

private:
    // An upper bound of the characters and steps of one pass through nodes [at, stop): repeat counts of
    // nested groups multiply, so a few characters of text can describe years of work. Saturates.
    std::uint64_t pass_cost(std::size_t& at, std::size_t stop) const {
        std::uint64_t sum = 0;
        while (at < stop) {
            const node& n = f_.nodes[at];
            std::uint64_t c = 1;
            if (n.o == op::group) {
                ++at;
                // each repetition is at least the step back to the group's start, even with nothing inside
                c += static_cast<std::uint64_t>(n.r) * std::max<std::uint64_t>(pass_cost(at, n.jump), 1);
            } else if (is_data(n.o)) {
                c = static_cast<std::uint64_t>(n.r) * (1 + static_cast<std::uint64_t>(n.w > 0 ? n.w : 0));
            } else if (n.o == op::x || n.o == op::tr || n.o == op::t) {
                c += static_cast<std::uint64_t>(n.n);
            } else if (n.o == op::slash) {
                c += static_cast<std::uint64_t>(n.r);
            } else if (n.o == op::lit) {
                c += n.lit.size();
            }
            sum = std::min(sum + std::min(c, max_pass_cost + 1), max_pass_cost + 1);
            ++at;
        }
        return sum;
    }

    [[noreturn]] void fail(const char* why) {
        quit("invalid format " + std::string(s_) + ": " + why);
    }
    char peek() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        return i_ < s_.size() ? lower(s_[i_]) : 0;
    }
    bool next_is_digit() { return is_digit(peek()); }
    // Blanks are insignificant in a format text, also between the digits of a number ("f1 0.3").
    int number() {
        if (!next_is_digit()) fail("a number is missing");
        long v = 0;
        while (next_is_digit()) {
            v = v * 10 + (s_[i_++] - '0');
            if (v > 100000000) fail("a number is too large");
        }
        return static_cast<int>(v);
    }
    // Whether the next non-blank character is c and the non-blank one after it a digit.
    bool next_is_then_digit(char c) {
        if (peek() != c) return false;
        std::size_t j = i_ + 1;
        while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t')) ++j;
        return j < s_.size() && is_digit(s_[j]);
    }
    int opt_number() { return next_is_digit() ? number() : -1; }
    int dot_number() {
        if (peek() != '.') fail("'.d' is missing");
        ++i_;
        return number();
    }
    void push(node n) { f_.nodes.push_back(std::move(n)); }
    void check_width(int w) {
        if (w > max_numeric_width) fail("a numeric field is too wide");
    }

    void literal(char q) {
        ++i_;
        node n;
        n.o = op::lit;
        for (;;) {
            if (i_ >= s_.size()) fail("an unterminated text");
            char c = s_[i_++];
            if (c == q) {
                if (i_ < s_.size() && s_[i_] == q) {
                    n.lit.push_back(q);
                    ++i_;
                    continue;
                }
                break;
            }
            n.lit.push_back(c);
        }
        push(std::move(n));
    }

    void list(int depth) {
        if (depth > 64) fail("groups nested too deeply");
        for (;;) {
            char c = peek();
            if (c == 0) fail("a ')' is missing");
            if (c == ')') {
                ++i_;
                return;
            }
            if (c == ',') {
                ++i_;
                continue;
            }
            if (c == '\'' || c == '"') {
                literal(s_[i_]);
                continue;
            }
            if (c == ':') {
                ++i_;
                node n;
                n.o = op::colon;
                push(n);
                continue;
            }
            int sign = 1;
            if (c == '-' || c == '+') {
                sign = c == '-' ? -1 : 1;
                ++i_;
                if (!next_is_digit()) fail("a sign without a scale factor");
            }
            int rep = opt_number();
            c = peek();
            if (c == 'p') {
                ++i_;
                if (rep < 0) fail("'p' without a scale factor");
                node n;
                n.o = op::p;
                if (rep > max_scale_factor) fail("a scale factor is too large");
                n.n = sign * rep;
                push(n);
                continue;
            }
            if (sign < 0) fail("a sign without a scale factor");
            if (rep == 0) fail("a repeat count of zero");
            if (c == '(') {
                ++i_;
                node g;
                g.o = op::group;
                g.r = rep < 0 ? 1 : rep;
                std::size_t at = f_.nodes.size();
                push(g);
                list(depth + 1);
                node eg;
                eg.o = op::end_group;
                eg.jump = at;
                f_.nodes[at].jump = f_.nodes.size();
                push(eg);
                if (depth == 1) f_.revert = at;
                continue;
            }
            if (c == '/') {
                ++i_;
                node n;
                n.o = op::slash;
                n.r = rep < 0 ? 1 : rep;
                push(n);
                continue;
            }
            if (c == 'x') {
                ++i_;
                node n;
                n.o = op::x;
                n.n = rep < 0 ? 1 : rep;
                push(n);
                continue;
            }
            if (c == 'h') {
                ++i_;
                if (rep < 0 || i_ + static_cast<std::size_t>(rep) > s_.size()) fail("a bad H text");
                node n;
                n.o = op::lit;
                n.lit = std::string(s_.substr(i_, static_cast<std::size_t>(rep)));
                i_ += static_cast<std::size_t>(rep);
                push(std::move(n));
                continue;
            }
            node n;
            n.r = rep < 0 ? 1 : rep;
            ++i_;
            switch (c) {
            case 'a':
                n.o = op::a;
                n.w = opt_number();
                if (n.w == 0) fail("a zero width");
                break;
            case 'i':
                n.o = op::i;
                n.w = number();
                check_width(n.w);
                if (peek() == '.') {
                    ++i_;
                    n.m = number();
                    check_width(n.m); // I0.m writes at least m digits
                    if (n.w > 0 && n.m > n.w) fail("m larger than w in Iw.m");
                }
                break;
            case 'f':
                n.o = op::f;
                n.w = number();
                check_width(n.w);
                n.d = dot_number();
                check_width(n.d);
                break;
            case 'e':
            case 'd':
            case 'g':
                if (c == 'e' && peek() == 's') {
                    ++i_;
                    n.o = op::es;
                } else if (c == 'e' && peek() == 'n') {
                    fail("EN editing is not supported");
                } else {
                    n.o = c == 'e' ? op::e : c == 'd' ? op::d : op::g;
                }
                n.w = number();
                if (n.w == 0) fail("a zero width");
                check_width(n.w);
                if (n.o == op::g && peek() != '.') break; // Gw: for integer, logical and text items
                n.d = dot_number();
                check_width(n.d);
                if (n.o != op::d && next_is_then_digit('e')) {
                    ++i_;
                    n.e = number();
                    if (n.e == 0 || n.e > 9) fail("a bad exponent width");
                }
                break;
            case 'l':
                n.o = op::l;
                n.w = opt_number();
                if (n.w < 0) n.w = 1;
                if (n.w == 0) fail("a zero width");
                break;
            case 't':
                if (peek() == 'l') {
                    ++i_;
                    n.o = op::tl;
                } else if (peek() == 'r') {
                    ++i_;
                    n.o = op::tr;
                } else {
                    n.o = op::t;
                }
                n.n = number();
                if (n.o == op::t && n.n < 1) fail("T0");
                n.r = 1;
                break;
            case 's':
                if (peek() == 'p') {
                    ++i_;
                    n.o = op::sp;
                } else if (peek() == 's') {
                    ++i_;
                    n.o = op::ss;
                } else {
                    n.o = op::s;
                }
                break;
            case 'b':
                if (peek() == 'n') {
                    ++i_;
                    n.o = op::bn;
                } else if (peek() == 'z') {
                    ++i_;
                    n.o = op::bz;
                } else {
                    fail("an unknown edit descriptor");
                }
                break;
            default:
                fail("an unknown edit descriptor");
            }
            if (!is_data(n.o) && rep >= 0) fail("a repeat count before a control descriptor");
            push(std::move(n));
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    fortran_format::impl& f_;
};

// Walks the format for one WRITE or READ. The handler answers more() (items left), data() for each data
// descriptor, control() for the others and next_record() on reversion; data() and next_record() return
// false to stop.
template <class H> void run(const fortran_format::impl& f, const std::string& text, H& h) {
    struct frame {
        std::size_t begin;
        int left;
    };
    frame stack[66];
    int sp = 0;
    std::size_t pc = 0;
    bool any_data = false;
    for (;;) {
        const node& n = f.nodes[pc];
        switch (n.o) {
        case op::group:
            stack[sp++] = {pc, n.r};
            ++pc;
            break;
        case op::end_group:
            if (--stack[sp - 1].left > 0) {
                pc = stack[sp - 1].begin + 1;
            } else {
                --sp;
                ++pc;
            }
            break;
        case op::end:
            if (!h.more()) return;
            if (!any_data) quit("format " + text + " has no edit descriptor for the remaining items");
            if (!h.next_record()) return;
            pc = f.revert;
            sp = 0;
            any_data = false;
            break;
        case op::colon:
            if (!h.more()) return;
            ++pc;
            break;
        default:
            if (is_data(n.o)) {
                for (int j = 0; j < n.r; ++j) {
                    if (!h.more()) return;
                    if (!h.data(n)) return;
                }
                any_data = true;
            } else if (!h.control(n)) {
                return;
            }
            ++pc;
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Number output. Digits come from std::to_chars with a precision, which rounds the exact binary value
// correctly (ties to even), as the C library's printf does.

int stars(char* dst, int w) {
    std::memset(dst, '*', static_cast<std::size_t>(w));
    return w;
}

int fmt_infnan(char* dst, int w, double v, bool plus) {
    const bool nan = std::isnan(v);
    const bool neg = !nan && std::signbit(v);
    // A plus sign is optional: +Inf in three columns goes without it. The narrowest field is "Inf".
    const bool signed_out = !nan && (neg || (plus && w != 3));
    if (w == 0) w = nan ? 3 : (signed_out ? 4 : 3);
    if (w < 3 || (signed_out && w == 3)) return stars(dst, w);
    std::memset(dst, ' ', static_cast<std::size_t>(w));
    if (nan) {
        std::memcpy(dst + w - 3, "NaN", 3);
        return w;
    }
    const int mark = signed_out ? 8 : 7;
    if (w > mark) {
        std::memcpy(dst + w - 8, "Infinity", 8);
        if (signed_out) dst[w - 9] = neg ? '-' : '+';
    } else {
        std::memcpy(dst + w - 3, "Inf", 3);
        if (signed_out) dst[w - 4] = neg ? '-' : '+';
    }
    return w;
}

int fmt_int(char* dst, int w, int m, std::int64_t v, bool plus) {
    char digits[24];
    const bool neg = v < 0;
    const std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    int nd = static_cast<int>(std::to_chars(digits, digits + sizeof digits, u).ptr - digits);
    if (m == 0 && u == 0) {
        nd = 0;
        plus = false; // Iw.0 of zero is all blanks, sign included
    }
    const int nz = m > nd ? m - nd : 0;
    const int len = (neg || plus ? 1 : 0) + nz + nd;
    if (w == 0) w = len > 0 ? len : 1;
    if (len > w) return stars(dst, w);
    char* p = dst;
    std::memset(p, ' ', static_cast<std::size_t>(w - len));
    p += w - len;
    if (neg) *p++ = '-';
    else if (plus) *p++ = '+';
    std::memset(p, '0', static_cast<std::size_t>(nz));
    p += nz;
    std::memcpy(p, digits, static_cast<std::size_t>(nd));
    return w;
}

// Lays out sign, integer digits, point, fraction digits and exponent text in a field of width w
// (w == 0: as narrow as possible). A missing integer part gets a "0" when there is room for it.
int layout(char* dst, int w, bool neg, bool plus, const char* before, int nbefore, const char* after,
           int nafter, const char* exp, int nexp) {
    const bool sign = neg || plus;
    int nblanks = w - (nbefore + 1 + nafter + nexp) - (sign ? 1 : 0);
    bool leadzero = false;
    if (w == 0) { // the narrowest field: the optional zero only where there is no digit else ("0.")
        leadzero = nbefore == 0 && nafter == 0;
        w = (sign ? 1 : 0) + (leadzero ? 1 : 0) + nbefore + 1 + nafter + nexp;
        nblanks = 0;
    } else if (nbefore == 0 && nblanks > 0) {
        leadzero = true;
        --nblanks;
    }
    if (nblanks < 0 || (!leadzero && (w == 1 || (w == 2 && sign)))) return stars(dst, w);
    char* p = dst;
    std::memset(p, ' ', static_cast<std::size_t>(nblanks));
    p += nblanks;
    if (neg) *p++ = '-';
    else if (plus) *p++ = '+';
    if (leadzero) *p++ = '0';
    std::memcpy(p, before, static_cast<std::size_t>(nbefore));
    p += nbefore;
    *p++ = '.';
    std::memcpy(p, after, static_cast<std::size_t>(nafter));
    p += nafter;
    if (nexp > 0) std::memcpy(p, exp, static_cast<std::size_t>(nexp));
    return w;
}

// The value rounded to a multiple of 10**r (r > 0), nearest with ties to even as for the digits right of
// the point, written as an integer without a point into buf; returns the end of the text.
char* round_left_of_point(char* buf, double m, int r) {
    const double ip = std::floor(m); // exact, and so is its text
    char ib[400];
    const int ni = static_cast<int>(std::to_chars(ib, ib + sizeof ib, ip, std::chars_format::fixed, 0).ptr - ib);
    const int keep = ni - r;
    bool up = false;
    if (keep >= 0) {
        bool rest = m != ip;
        for (int j = keep + 1; j < ni && !rest; ++j) rest = ib[j] != '0';
        const char first = ib[keep];
        up = first > '5' || (first == '5' && (rest || (keep > 0 && (ib[keep - 1] - '0') % 2 == 1)));
    }
    char* p = buf;
    *p++ = '0'; // room for a carry
    for (int j = 0; j < keep; ++j) *p++ = ib[j];
    if (up) {
        char* q = p - 1;
        while (*q == '9') *q-- = '0';
        ++*q;
    }
    std::memset(p, '0', static_cast<std::size_t>(r));
    return p + r;
}

// Fw.d with scale factor k (the value is shown times 10**k).
int fmt_f(char* dst, int w, int d, int k, double v, bool plus) {
    if (!std::isfinite(v)) return fmt_infnan(dst, w, v, plus);
    const bool neg = std::signbit(v);
    const double m = std::fabs(v);
    char buf[fixed_buffer];
    char* end = d + k >= 0 ? std::to_chars(buf, buf + sizeof buf, m, std::chars_format::fixed, d + k).ptr
                           : round_left_of_point(buf, m, -(d + k));
    // Digits without the point; p digits stand before it.
    char digits[fixed_buffer];
    int nd = 0, p = -1;
    for (char* q = buf; q < end; ++q) {
        if (*q == '.') p = nd;
        else digits[nd++] = *q;
    }
    if (p < 0) p = nd;
    int pk = p + k; // point position after scaling
    const char* before = digits;
    int nbefore = pk > 0 ? pk : 0;
    char after_buf[fixed_buffer];
    const char* after;
    int nafter = d;
    if (pk >= 0) {
        after = digits + pk;
        int have = nd - pk;
        if (have < d) { // only when the precision was clipped at zero
            std::memcpy(after_buf, digits + pk, static_cast<std::size_t>(have > 0 ? have : 0));
            std::memset(after_buf + (have > 0 ? have : 0), '0', static_cast<std::size_t>(d - (have > 0 ? have : 0)));
            after = after_buf;
        }
    } else {
        int z = -pk;
        if (z > d) z = d;
        std::memset(after_buf, '0', static_cast<std::size_t>(z));
        int rest = d - z;
        if (rest > nd) rest = nd;
        std::memcpy(after_buf + z, digits, static_cast<std::size_t>(rest));
        if (z + rest < d) std::memset(after_buf + z + rest, '0', static_cast<std::size_t>(d - z - rest));
        after = after_buf;
    }
    while (nbefore > 0 && *before == '0') {
        ++before;
        --nbefore;
    }
    return layout(dst, w, neg, plus, before, nbefore, after, nafter, nullptr, 0);
}

// The first nsig digits (1 <= nsig <= 17) of m >= 0 and the decimal exponent x of the first (m is about
// d.ddd times 10**x), rounded as std::to_chars rounds: the exact binary value to nearest, ties to even.
// The digits come from integer arithmetic on the exact value, m = f 2**e2 times 10**p held in 192 bits;
// false where that does not fit (m below about 1e-24 or at least 2**52, or subnormal), and the caller asks
// to_chars. The whole digit string is an integer of nsig digits, far cheaper than to_chars' general path
// for the many coefficients a file of orbitals holds.
using u128 = unsigned __int128;
constexpr int max_pow10 = 38; // 10**38 < 2**127
struct pow10_table {
    u128 v[max_pow10 + 1];
    constexpr pow10_table() : v() {
        v[0] = 1;
        for (int j = 1; j <= max_pow10; ++j) v[j] = v[j - 1] * 10;
    }
};
constexpr pow10_table pow10s;

constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";
// v < 10**8 as eight digits
void eight_digits(char* d, std::uint32_t v) {
    const std::uint32_t a = v / 10000, b = v % 10000;
    std::memcpy(d, digit_pairs + 2 * (a / 100), 2);
    std::memcpy(d + 2, digit_pairs + 2 * (a % 100), 2);
    std::memcpy(d + 4, digit_pairs + 2 * (b / 100), 2);
    std::memcpy(d + 6, digit_pairs + 2 * (b % 100), 2);
}

bool scientific_digits(double m, int nsig, char* digits, int& x) {
    if (nsig < 1 || nsig > 17) return false;
    if (m == 0.0) {
        std::memset(digits, '0', static_cast<std::size_t>(nsig));
        x = 0;
        return true;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    const int be = static_cast<int>(bits >> 52) & 0x7ff;
    if (be == 0 || be == 0x7ff) return false;
    const std::uint64_t f = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - be; // m = f / 2**shift
    if (shift <= 0) return false;
    // floor(log10 m) is xe or xe + 1 (m lies in [2**l, 2**(l+1)) with l = be - 1023)
    // (78913 / 2**18 is log10 2 to within 1e-6, close enough here: the loop below mends a place too few or many)
    int xe = ((be - 1023) * 78913) >> 18;
    const std::uint64_t low = static_cast<std::uint64_t>(pow10s.v[nsig - 1]),
                        high = static_cast<std::uint64_t>(pow10s.v[nsig]);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = nsig - 1 - xe; // m 10**p has nsig digits before the point
        if (p < 0 || p > max_pow10) return false;
        const u128 t = pow10s.v[p];
        const u128 a = static_cast<u128>(f) * static_cast<std::uint64_t>(t),
                   b = static_cast<u128>(f) * static_cast<std::uint64_t>(t >> 64);
        const u128 mid = (a >> 64) + static_cast<std::uint64_t>(b);
        const std::uint64_t w[4] = {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(mid),
                                    static_cast<std::uint64_t>(b >> 64) + static_cast<std::uint64_t>(mid >> 64), 0};
        if (shift >= 192) return false;
        // q = N >> shift (it has at most nsig + 1 digits, so the limbs above it are zero)
        const int l = shift / 64, r = shift % 64;
        for (int j = r == 0 ? l + 1 : l + 2; j < 4; ++j)
            if (w[j] != 0) return false;
        if (r != 0 && (w[l + 1] >> r) != 0) return false;
        const std::uint64_t q = r == 0 ? w[l] : (w[l] >> r) | (w[l + 1] << (64 - r));
        if (q >= high) {
            ++xe;
            continue;
        }
        if (q < low) {
            --xe;
            continue;
        }
        // the bits below: the half bit at shift - 1 and whether any below it is set
        const int hb = shift - 1;
        const bool half = (w[hb / 64] >> (hb % 64)) & 1;
        bool rest = (w[hb / 64] & ((std::uint64_t{1} << (hb % 64)) - 1)) != 0;
        for (int j = 0; j < hb / 64 && !rest; ++j) rest = w[j] != 0;
        std::uint64_t n = q + (half && (rest || (q & 1)) ? 1 : 0);
        if (n == high) { // 9.99... carried into the next power of ten
            n = low;
            ++xe;
        }
        // all 17 places, in pieces of four digits that do not wait for each other, then the last nsig
        char all[17];
        const std::uint64_t hi = n / 100000000;
        all[0] = static_cast<char>('0' + hi / 100000000);
        eight_digits(all + 1, static_cast<std::uint32_t>(hi % 100000000));
        eight_digits(all + 9, static_cast<std::uint32_t>(n % 100000000));
        std::memcpy(digits, all + 17 - nsig, static_cast<std::size_t>(nsig));
        x = xe;
        return true;
    }
    return false;
}

// Without an exponent width, the exponent is written after its letter in two digits up to this
// magnitude, and beyond it in three digits without the letter ("0.1+309"), up to the next.
constexpr int lettered_exponent_max = 99;
constexpr int letterless_exponent_max = 999;

// Ew.d[Ee], Dw.d and ESw.d[Ee]; k is the scale factor (ignored by ES).
int fmt_e(char* dst, int w, int d, int e, int k, double v, char letter, bool es, bool plus) {
    if (!std::isfinite(v)) return fmt_infnan(dst, w, v, plus);
    const bool neg = std::signbit(v);
    const double m = std::fabs(v);
    if (es) k = 1;
    const int nsig = k <= 0 ? d + k : d + 1;
    if (nsig <= 0 || k > d + 1) return stars(dst, w);
    char digits[1100];
    int nd = 0, x = 0;
    if (!scientific_digits(m, nsig, digits, x)) {
        char buf[1100];
        char* end = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific, nsig - 1).ptr;
        char* q = buf;
        for (; q < end && *q != 'e'; ++q)
            if (*q != '.') digits[nd++] = *q;
        if (q < end) {
            ++q;
            bool xneg = *q == '-';
            ++q;
            std::from_chars(q, end, x);
            if (xneg) x = -x;
        }
    } else {
        nd = nsig;
    }
    int ex = m == 0.0 ? 0 : x + 1 - k;
    const char* before;
    int nbefore;
    const char* after;
    int nafter;
    char after_buf[1100];
    if (k <= 0) {
        before = digits;
        nbefore = 0;
        std::memset(after_buf, '0', static_cast<std::size_t>(-k));
        std::memcpy(after_buf - k, digits, static_cast<std::size_t>(nd));
        after = after_buf;
        nafter = d;
    } else {
        before = digits;
        nbefore = k;
        after = digits + k;
        nafter = d + 1 - k;
    }
    // Exponent: without Ee two digits after the letter, or three digits and no letter past 99.
    char exp[16];
    int nexp = 0;
    const int ax = ex < 0 ? -ex : ex;
    int edig = 1;
    for (int t = ax; t >= 10; t /= 10) ++edig;
    if (e < 0) {
        if (ax > letterless_exponent_max) return stars(dst, w);
        if (ax <= lettered_exponent_max) {
            exp[nexp++] = letter;
            exp[nexp++] = ex < 0 ? '-' : '+';
            exp[nexp++] = static_cast<char>('0' + ax / 10);
            exp[nexp++] = static_cast<char>('0' + ax % 10);
        } else {
            exp[nexp++] = ex < 0 ? '-' : '+';
            exp[nexp++] = static_cast<char>('0' + ax / 100);
            exp[nexp++] = static_cast<char>('0' + ax / 10 % 10);
            exp[nexp++] = static_cast<char>('0' + ax % 10);
        }
    } else {
        if (edig > e) return stars(dst, w);
        exp[nexp++] = letter;
        exp[nexp++] = ex < 0 ? '-' : '+';
        for (int j = e - 1, t = ax; j >= 0; --j, t /= 10) exp[nexp + j] = static_cast<char>('0' + t % 10);
        nexp += e;
    }
    return layout(dst, w, neg, plus, before, nbefore, after, nafter, exp, nexp);
}

double power10(int n) {
    double r = 1.0;
    for (int j = 0; j < (n >= 0 ? n : -n); ++j) r *= 10;
    return n >= 0 ? r : 1.0 / r;
}

// Gw.d[Ee] for a real: F form with trailing blanks in the decimal range of d digits, E form outside it.
// The range test is done in binary floating point with the rounding margin 0.5*10**-d, as gfortran does.
int fmt_g(char* dst, int w, int d, int e, int k, double v, bool plus) {
    if (!std::isfinite(v)) return fmt_infnan(dst, w, v, plus);
    const double m = std::fabs(v);
    const double exp_d = power10(d);
    const double r_sc = 1 - 0.5 / exp_d;
    volatile double temp = 0.1 * r_sc;
    if ((m > 0.0 && (m < temp || 0.5 >= exp_d - m)) || d == 0)
        return fmt_e(dst, w, d, e, k, v, 'E', false, plus);
    int mid = 0;
    if (m > 0.0) {
        mid = 1;
        while (mid <= d + 1 && !(m < power10(mid - 1) * r_sc)) ++mid;
    }
    int npad = e <= 0 ? 4 : e + 2;
    if (npad >= w) npad = w - 1;
    const int fd = m == 0.0 ? d - 1 : d + 1 - mid;
    int n = fmt_f(dst, w - npad, fd, 0, v, plus);
    if (dst[0] == '*') return stars(dst, w); // a number that does not fit fills the whole field
    std::memset(dst + n, ' ', static_cast<std::size_t>(npad));
    return n + npad;
}

const char* kind_name(fitem::kind k) {
    switch (k) {
    case fitem::kind::integer: return "an integer";
    case fitem::kind::real: return "a real";
    case fitem::kind::logical: return "a logical";
    default: return "a text";
    }
}

const char* descriptor_name(op o) {
    switch (o) {
    case op::a: return "A";
    case op::i: return "I";
    case op::f: return "F";
    case op::e: return "E";
    case op::d: return "D";
    case op::es: return "ES";
    case op::g: return "G";
    default: return "L";
    }
}

// ---------------------------------------------------------------------------------------------------

struct writer {
    std::string& out;
    std::span<const fitem> items;
    const std::string& text;
    std::size_t next = 0;
    std::size_t rec_start = 0;
    std::size_t pos = 0; // column in the current record
    int k = 0;
    bool plus = false;

    bool more() const { return next < items.size(); }

    void put(const char* p, std::size_t n) {
        const std::size_t len = out.size() - rec_start;
        if (pos == len) {
            out.append(p, n);
        } else if (pos > len) {
            out.append(pos - len, ' ');
            out.append(p, n);
        } else {
            if (pos + n > len) out.resize(rec_start + pos + n);
            std::memcpy(out.data() + rec_start + pos, p, n);
        }
        pos += n;
    }
    void put_blanks(std::size_t n) {
        const std::size_t len = out.size() - rec_start;
        if (pos >= len) {
            if (pos > len) out.append(pos - len, ' ');
            out.append(n, ' ');
            pos += n;
        } else {
            for (std::size_t j = 0; j < n; ++j) put(" ", 1);
        }
    }

    [[noreturn]] void mismatch(const node& n, const fitem& it) {
        quit("format " + text + ": " + kind_name(it.k) + " item for the " + descriptor_name(n.o) +
             " edit descriptor");
    }

    bool data(const node& n) {
        const fitem& it = items[next++];
        char buf[fixed_buffer];
        int len = 0;
        switch (n.o) {
        case op::a:
            if (it.k != fitem::kind::text) mismatch(n, it);
            put_text(n.w, it.s);
            return true;
        case op::i:
            if (it.k != fitem::kind::integer) mismatch(n, it);
            len = fmt_int(buf, n.w, n.m, it.i, plus);
            break;
        case op::l:
            if (it.k != fitem::kind::logical) mismatch(n, it);
            put_logical(n.w, it.l);
            return true;
        case op::f:
            if (it.k != fitem::kind::real) mismatch(n, it);
            len = fmt_f(buf, n.w, n.d, k, it.d, plus);
            break;
        case op::e:
        case op::d:
        case op::es:
            if (it.k != fitem::kind::real) mismatch(n, it);
            len = fmt_e(buf, n.w, n.d, n.e, k, it.d, n.o == op::d ? 'D' : 'E', n.o == op::es, plus);
            break;
        case op::g:
            switch (it.k) {
            case fitem::kind::integer: len = fmt_int(buf, n.w, -1, it.i, plus); break;
            case fitem::kind::logical: put_logical(n.w, it.l); return true;
            case fitem::kind::text: put_text(n.w, it.s); return true;
            case fitem::kind::real:
                if (n.d < 0) quit("format " + text + ": Gw without .d for a real item");
                len = fmt_g(buf, n.w, n.d, n.e, k, it.d, plus);
                break;
            }
            break;
        default: break;
        }
        put(buf, static_cast<std::size_t>(len));
        return true;
    }
    void put_text(int w, std::string_view s) {
        if (w < 0) {
            put(s.data(), s.size());
        } else if (s.size() >= static_cast<std::size_t>(w)) {
            put(s.data(), static_cast<std::size_t>(w));
        } else {
            put_blanks(static_cast<std::size_t>(w) - s.size());
            put(s.data(), s.size());
        }
    }
    void put_logical(int w, bool v) {
        put_blanks(static_cast<std::size_t>(w - 1));
        put(v ? "T" : "F", 1);
    }

    bool control(const node& n) {
        switch (n.o) {
        case op::lit: put(n.lit.data(), n.lit.size()); break;
        case op::x:
        case op::tr: pos += static_cast<std::size_t>(n.n); break;
        case op::tl: pos = pos >= static_cast<std::size_t>(n.n) ? pos - static_cast<std::size_t>(n.n) : 0; break;
        case op::t: pos = static_cast<std::size_t>(n.n - 1); break;
        case op::slash:
            for (int j = 0; j < n.r; ++j) next_record();
            break;
        case op::p: k = n.n; break;
        case op::sp: plus = true; break;
        case op::ss:
        case op::s: plus = false; break;
        default: break;
        }
        return true;
    }
    bool next_record() {
        out.push_back('\n');
        rec_start = out.size();
        pos = 0;
        return true;
    }
};

// ---------------------------------------------------------------------------------------------------
// Number input.

// An integer field or token: optional sign, digits. In a formatted field blanks are ignored (or taken as
// zeros with bz); an all-blank field is zero.
bool parse_int(std::string_view f, bool bz, bool list, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    bool neg = false, any = false, sign = false;
    std::uint64_t v = 0;
    std::size_t j = 0;
    while (j < f.size() && f[j] == ' ') ++j;
    if (j < f.size() && (f[j] == '+' || f[j] == '-')) {
        neg = f[j] == '-';
        sign = true;
        ++j;
    }
    const std::uint64_t limit =
        neg ? static_cast<std::uint64_t>(-(lo + 1)) + 1 : static_cast<std::uint64_t>(hi);
    for (; j < f.size(); ++j) {
        char c = f[j];
        if (c == ' ') {
            if (list) return false;
            if (!bz) continue;
            c = '0';
        }
        if (!is_digit(c)) return false;
        any = true;
        const std::uint64_t dgt = static_cast<std::uint64_t>(c - '0');
        if (v > (limit - dgt) / 10) return false;
        v = v * 10 + dgt;
    }
    if (!any && (sign || list)) return false;
    out = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t j = 0; j < a.size(); ++j)
        if (lower(a[j]) != b[j]) return false;
    return true;
}

// The value of the digits digit[0..nm) times 10**scale, negated with neg.
bool convert_real(const char* digit, std::size_t nm, long scale, bool neg, double& out) {
    char tail[24];
    tail[0] = 'e';
    char* te = std::to_chars(tail + 1, tail + sizeof tail, scale).ptr;
    // digits and exponent side by side for the conversion; on the stack for every usual field, as a
    // large file of orbitals reads hundreds of thousands of them
    char small[160];
    std::string large;
    const std::size_t len = std::max<std::size_t>(nm, 1) + static_cast<std::size_t>(te - tail);
    char* conv = small;
    if (len > sizeof small) {
        large.resize(len);
        conv = large.data();
    }
    if (nm == 0)
        conv[0] = '0';
    else
        std::memcpy(conv, digit, nm);
    std::memcpy(conv + std::max<std::size_t>(nm, 1), tail, static_cast<std::size_t>(te - tail));
    double x = 0.0;
    auto r = std::from_chars(conv, conv + len, x);
    if (r.ec == std::errc::result_out_of_range) {
        // Past the range of a double: infinity above, zero below, as strtod gives.
        long mag = static_cast<long>(nm) + scale;
        std::size_t z = 0;
        while (z < nm && digit[z] == '0')
            ++z;
        x = (z < nm && mag - static_cast<long>(z) > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = neg ? -x : x;
    return true;
}

// The usual formatted field in one pass: leading blanks, an optional sign, at least one digit with at most
// one point among them, an optional exponent (E, D or Q with an optional sign, or a sign alone) of one to
// four digits, trailing blanks. Anything else (blanks inside, no digit, Inf, NaN, long fields) returns
// false and goes the general way, which gives these fields the same value.
bool parse_plain_real(std::string_view f, int d, int k, double& out) {
    std::size_t j = 0;
    const std::size_t n = f.size();
    while (j < n && f[j] == ' ')
        ++j;
    bool neg = false;
    if (j < n && (f[j] == '+' || f[j] == '-')) neg = f[j++] == '-';
    char digit[64];
    std::size_t nm = 0;
    bool point = false;
    long fracdigits = 0;
    for (; j < n; ++j) {
        const char c = f[j];
        if (is_digit(c)) {
            if (nm == sizeof digit) return false;
            digit[nm++] = c;
            if (point) ++fracdigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (nm == 0) return false;
    long ex = 0;
    bool has_exp = false;
    if (j < n && f[j] != ' ') {
        const char c = lower(f[j]);
        if (c == 'e' || c == 'd' || c == 'q')
            ++j;
        else if (c != '+' && c != '-')
            return false;
        has_exp = true;
        bool eneg = false;
        if (j < n && (f[j] == '+' || f[j] == '-')) eneg = f[j++] == '-';
        const std::size_t e0 = j;
        // More than four exponent digits go to the general reader; accumulate no more than that.
        for (; j < n && is_digit(f[j]); ++j)
            if (j - e0 < 5) ex = ex * 10 + (f[j] - '0');
        if (j == e0 || j - e0 > 4) return false;
        if (eneg) ex = -ex;
    }
    for (; j < n; ++j)
        if (f[j] != ' ') return false;
    long scale = ex - fracdigits;
    if (!point && d > 0) scale -= d;
    if (!has_exp) scale -= k;
    return convert_real(digit, nm, scale, neg, out);
}

// A real field or token: [sign] digits [. digits] [exponent], the exponent a letter E, D or Q with an
// optional sign, or a sign alone. Without a point, d digits are taken as decimals; without an exponent,
// the scale factor k divides the value by 10**k. Also Inf, Infinity and NaN.
bool parse_real(std::string_view f, int d, int k, bool bz, double& out) {
    if (d >= 0 && !bz && parse_plain_real(f, d, k, out)) return true;
    char s[160];
    std::string big;
    char* t = s;
    std::size_t cap = sizeof s;
    if (f.size() + 1 > cap) {
        big.resize(f.size() + 1);
        t = big.data();
        cap = big.size();
    }
    // Compact the field: drop blanks (or take them as zeros after the first non-blank).
    std::size_t n = 0;
    {
        std::size_t j = 0;
        while (j < f.size() && f[j] == ' ') ++j;
        // A sign followed by blanks only is a blank field, +0 also under bz.
        if (j < f.size() && (f[j] == '+' || f[j] == '-') &&
            f.find_first_not_of(' ', j + 1) == std::string_view::npos) {
            if (d < 0) return false; // list-directed input needs a digit
            out = 0.0;
            return true;
        }
        std::size_t last = f.size();
        while (last > j && f[last - 1] == ' ' && !bz) --last;
        for (; j < last; ++j) {
            char c = f[j];
            if (c == ' ') {
                if (!bz) continue;
                // Blanks right after the exponent letter or its sign are skipped even under bz: the
                // exponent still needs a digit of its own ("1.5e 3" is 1500, "1.5e  " an error).
                const char prev = n > 0 ? lower(t[n - 1]) : 0;
                const char prev2 = n > 1 ? lower(t[n - 2]) : 0;
                const bool exp_start = prev == 'e' || prev == 'd' || prev == 'q' ||
                                       ((prev == '+' || prev == '-') && (prev2 == 'e' || prev2 == 'd' || prev2 == 'q'));
                if (exp_start) continue;
                c = '0';
            }
            t[n++] = c;
        }
    }
    std::string_view v(t, n);
    if (v.empty()) {
        out = 0.0;
        return true;
    }
    bool neg = false;
    std::size_t j = 0;
    if (v[0] == '+' || v[0] == '-') {
        neg = v[0] == '-';
        ++j;
    }
    std::string_view rest = v.substr(j);
    if (iequal(rest, "inf") || iequal(rest, "infinity")) {
        out = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (rest.size() >= 3 && iequal(rest.substr(0, 3), "nan")) {
        if (rest.size() == 3 || (rest[3] == '(' && rest.back() == ')')) {
            out = std::copysign(std::numeric_limits<double>::quiet_NaN(), neg ? -1.0 : 1.0);
            return true;
        }
        return false;
    }
    // Mantissa digits, written over the compacted text (it is never longer).
    std::size_t nm = 0;
    bool point = false, any = false;
    long fracdigits = 0;
    for (; j < n; ++j) {
        char c = t[j];
        if (is_digit(c)) {
            t[nm++] = c;
            any = true;
            if (point) ++fracdigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) {
        // A formatted field may leave the mantissa out (".", "e5" read as zero); a sign alone is a
        // blank field. List-directed input needs a digit.
        if (d < 0) return false;
        if (!point && j == n) {
            out = 0.0;
            return true;
        }
    }
    long ex = 0;
    bool has_exp = false;
    if (j < n) {
        char c = lower(t[j]);
        if (c == 'e' || c == 'd' || c == 'q') {
            ++j;
        } else if (c != '+' && c != '-') {
            return false;
        }
        has_exp = true;
        bool eneg = false;
        if (j < n && (t[j] == '+' || t[j] == '-')) {
            eneg = t[j] == '-';
            ++j;
        }
        if (j >= n) return false;
        for (; j < n; ++j) {
            if (!is_digit(t[j])) return false;
            if (ex < 100000) ex = ex * 10 + (t[j] - '0');
        }
        if (d >= 0 && ex > 9999) return false; // gfortran refuses such exponents in formatted input
        if (eneg) ex = -ex;
    }
    long scale = ex - fracdigits;
    if (!point && d > 0) scale -= d;
    if (!has_exp) scale -= k;
    return convert_real(t, nm, scale, neg, out);
}

bool parse_logical(std::string_view f, bool& out) {
    std::size_t j = 0;
    while (j < f.size() && f[j] == ' ') ++j;
    if (j < f.size() && f[j] == '.') ++j;
    if (j >= f.size()) return false;
    char c = lower(f[j]);
    if (c == 't') out = true;
    else if (c == 'f') out = false;
    else return false;
    return true;
}

// Gives a CHARACTER target its text: a non-empty std::string keeps its length as the declared length
// (cut or blank-padded); an empty one takes the text as it is.
void store_text(std::string& target, std::string_view s, std::size_t declared) {
    if (declared == 0) {
        target.assign(s);
    } else if (s.size() >= declared) {
        target.assign(s.substr(0, declared));
    } else {
        target.assign(s);
        target.append(declared - s.size(), ' ');
    }
}

using next_fn = int (*)(void* ctx, std::string_view& rec);

// Stops the run when a number just read lies outside the domain of its target (nothing for a target
// without one). The place is the target's group or file and the record the number stood in.
void check_read(const fref& it, double v, std::string_view word, std::string_view rec) {
    if (!it.checked || (it.domain.holds(v) && it.domain.bytes_each <= 0.0)) return;
    const auto trimmed = [](std::string_view t) {
        t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
    };
    const std::string where =
        it.in_names_line ? std::string(it.in) : std::string(it.in) + ", line \"" + std::string(trimmed(rec)) + "\"";
    checked_real(v, trimmed(word), it.domain, it.name.str(), where);
}

struct span_source {
    std::span<const std::string_view> recs;
    std::size_t at = 0;
    static int next(void* ctx, std::string_view& rec) {
        auto* s = static_cast<span_source*>(ctx);
        if (s->at >= s->recs.size()) return iostat_end;
        rec = s->recs[s->at++];
        return iostat_ok;
    }
};

struct reader {
    next_fn next_rec;
    void* ctx;
    std::span<const fref> items;
    const std::string& text;
    std::string_view rec;
    std::size_t next = 0;
    std::size_t pos = 0;
    int k = 0;
    bool bz = false;
    int status = iostat_ok;

    bool more() const { return next < items.size(); }

    // The next w characters of the record; past its end the record counts as blank-padded.
    std::string_view field(std::size_t w) {
        std::string_view f;
        if (pos < rec.size()) f = rec.substr(pos, w);
        pos += w;
        return f;
    }

    [[noreturn]] void mismatch(const node& n) {
        quit("format " + text + ": wrong input item type for the " + std::string(descriptor_name(n.o)) +
             " edit descriptor");
    }

    bool fail() {
        status = iostat_error;
        return false;
    }

    bool read_int(const node& n, const fref& it) {
        std::int64_t v = 0;
        std::string_view f = field(static_cast<std::size_t>(n.w));
        if (it.k == fref::kind::int64) {
            if (!parse_int(f, bz, false, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), v))
                return fail();
            check_read(it, static_cast<double>(v), f, rec);
            *static_cast<std::int64_t*>(it.p) = v;
        } else {
            if (!parse_int(f, bz, false, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v))
                return fail();
            check_read(it, static_cast<double>(v), f, rec);
            *static_cast<int*>(it.p) = static_cast<int>(v);
        }
        return true;
    }
    bool read_text(int w, const fref& it) {
        auto& s = *static_cast<std::string*>(it.p);
        std::size_t width;
        if (w > 0) width = static_cast<std::size_t>(w);
        else if (!s.empty()) width = s.size();
        else width = pos < rec.size() ? rec.size() - pos : 0;
        std::string_view f = field(width);
        store_text(s, f, width);
        return true;
    }
    bool read_logical(int w, const fref& it) {
        bool v = false;
        if (!parse_logical(field(static_cast<std::size_t>(w)), v)) return fail();
        *static_cast<bool*>(it.p) = v;
        return true;
    }

    bool data(const node& n) {
        const fref& it = items[next++];
        const bool integer = it.k == fref::kind::int64 || it.k == fref::kind::int32;
        switch (n.o) {
        case op::a:
            if (it.k != fref::kind::text) mismatch(n);
            return read_text(n.w, it);
        case op::i:
            if (!integer) mismatch(n);
            if (n.w == 0) quit("format " + text + ": I0 cannot be read");
            return read_int(n, it);
        case op::l:
            if (it.k != fref::kind::logical) mismatch(n);
            return read_logical(n.w, it);
        case op::g:
            if (integer) return read_int(n, it);
            if (it.k == fref::kind::logical) return read_logical(n.w, it);
            if (it.k == fref::kind::text) return read_text(n.w, it);
            [[fallthrough]];
        default: {
            if (it.k != fref::kind::real) mismatch(n);
            if (n.w == 0) quit("format " + text + ": a zero width cannot be read");
            double v = 0.0;
            const std::string_view f = field(static_cast<std::size_t>(n.w));
            if (!parse_real(f, n.d, k, bz, v)) return fail();
            check_read(it, v, f, rec);
            *static_cast<double*>(it.p) = v;
            return true;
        }
        }
    }
    bool control(const node& n) {
        switch (n.o) {
        case op::x:
        case op::tr: pos += static_cast<std::size_t>(n.n); break;
        case op::tl: pos = pos >= static_cast<std::size_t>(n.n) ? pos - static_cast<std::size_t>(n.n) : 0; break;
        case op::t: pos = static_cast<std::size_t>(n.n - 1); break;
        case op::slash:
            for (int j = 0; j < n.r; ++j)
                if (!next_record()) return false;
            break;
        case op::p: k = n.n; break;
        case op::bn: bz = false; break;
        case op::bz: bz = true; break;
        case op::lit: quit("format " + text + ": a text in a format used for reading");
        default: break;
        }
        return true;
    }
    bool next_record() {
        int st = next_rec(ctx, rec);
        pos = 0;
        if (st != iostat_ok) {
            status = st;
            return false;
        }
        return true;
    }
};

struct format_cache {
    struct hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::mutex mu;
    std::unordered_map<std::string, std::unique_ptr<fortran_format>, hash, std::equal_to<>> map;
};

format_cache& cache() {
    static format_cache c;
    return c;
}

} // namespace

fortran_format::fortran_format(std::string_view text) : p_(std::make_unique<impl>()) {
    p_->text = std::string(text);
    parser(text, *p_).parse();
}
fortran_format::~fortran_format() = default;
fortran_format::fortran_format(fortran_format&&) noexcept = default;
fortran_format& fortran_format::operator=(fortran_format&&) noexcept = default;

void fortran_format::write(std::string& out, std::span<const fitem> items) const {
    writer w{out, items, p_->text};
    w.rec_start = out.size();
    run(*p_, p_->text, w);
    out.push_back('\n');
}

std::string fortran_format::write(std::span<const fitem> items) const {
    std::string out;
    write(out, items);
    return out;
}

int fortran_format::read(int (*next)(void* ctx, std::string_view& rec), void* ctx,
                         std::span<const fref> items) const {
    reader r{next, ctx, items, p_->text, {}};
    if (!r.next_record()) return r.status;
    run(*p_, p_->text, r);
    return r.status;
}

int fortran_format::read(std::span<const std::string_view> records, std::span<const fref> items) const {
    span_source src{records};
    return read(&span_source::next, &src, items);
}

const fortran_format& fortran_format::cached(std::string_view text) {
    format_cache& c = cache();
    {
        std::lock_guard lock(c.mu);
        auto it = c.map.find(text);
        if (it != c.map.end()) return *it->second;
    }
    // Parsed without the lock: a malformed text stops through quit(), which itself writes through this
    // cache. Two threads parsing the same new text keep the first one's.
    auto f = std::make_unique<fortran_format>(text);
    std::lock_guard lock(c.mu);
    return *c.map.try_emplace(std::string(text), std::move(f)).first->second;
}

namespace {

// A real written by the data descriptor n alone (no scale factor, no plus sign); its length.
int write_real(const node& n, double v, char* buf) {
    switch (n.o) {
    case op::f: return fmt_f(buf, n.w, n.d, 0, v, false);
    case op::g: return fmt_g(buf, n.w, n.d, n.e, 0, v, false);
    default: return fmt_e(buf, n.w, n.d, n.e, 0, v, n.o == op::d ? 'D' : 'E', n.o == op::es, false);
    }
}

// Whether n writes v with a three-digit exponent that lost its letter: a sign right after a digit.
bool letter_lost(const node& n, double v) {
    char buf[fixed_buffer];
    const int len = write_real(n, v, buf);
    for (int j = 1; j < len; ++j)
        if ((buf[j] == '+' || buf[j] == '-') && is_digit(buf[j - 1])) return true;
    return false;
}

// The first double of [lo, hi] at which pred turns from false to true, pred(lo) being false and
// pred(hi) true (both positive): bisection over the doubles in their order, about 64 steps.
template <class P> double first_true(double lo, double hi, const P& pred) {
    std::uint64_t a, b;
    std::memcpy(&a, &lo, sizeof a);
    std::memcpy(&b, &hi, sizeof b);
    while (b - a > 1) {
        const std::uint64_t m = a + (b - a) / 2;
        double v;
        std::memcpy(&v, &m, sizeof v);
        (pred(v) ? b : a) = m;
    }
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

} // namespace

field_range fortran_format::first_field_range() const {
    const node* found = nullptr;
    for (const node& n : p_->nodes)
        if (is_data(n.o)) {
            found = &n;
            break;
        }
    const auto refuse = [&] { quit("no written field \"" + p_->text + "\""); };
    if (found == nullptr || found->o == op::a || found->o == op::l || found->w <= 0) refuse();
    const node& n = *found;
    const int w = n.w, m = n.d, e = n.e;
    field_range r;
    if (n.o == op::i) {
        // w digits without a sign, w - 1 with one
        r.holds = number_domain::integer().at_most(std::pow(10.0, w) - 1.0).narrowed_to_at_least(-(std::pow(10.0, w - 1) - 1.0));
        return r;
    }
    if (m < 0) refuse();
    if (n.o == op::f) {
        // The integer digits left beside the point and the d decimals; a value rounds to the field's last
        // digit, so the bounds lie half a unit of it beyond the largest written value. A value below 1 in
        // magnitude is written without its leading zero when the field is full.
        const double half = 0.5 * std::pow(10.0, -m);
        const int left = w - m - 1;
        if (left < 0) refuse();
        r.holds = number_domain::finite().below(left > 0 ? std::pow(10.0, left) - half : 1.0 - half);
        r.holds.above(left > 1 ? -(std::pow(10.0, left - 1) - half) : -(1.0 - half));
        r.smallest_nonzero = half;
        return r;
    }
    // E, D, ES and G forms. Without an exponent width every finite number fits (three exponent digits
    // reach past the doubles); with one, the exponent's digits bound the magnitude both ways.
    r.holds = number_domain::finite();
    if (e > 0) {
        const double top = std::pow(10.0, e) - 1.0; // the largest exponent written
        // 0.d form (e, d, g) reaches 10^top; the scientific form one decade further
        const double reach = n.o == op::es ? top + 1.0 : top;
        if (reach < 308) {
            r.holds.below(std::pow(10.0, reach)).above(-std::pow(10.0, reach));
            r.smallest_nonzero = std::pow(10.0, -reach - 1.0);
        }
    } else {
        const auto lost = [&](double v) { return letter_lost(n, v); };
        const auto kept = [&](double v) { return !letter_lost(n, v); };
        r.letter_below = first_true(1.0, std::numeric_limits<double>::max(), lost);
        r.letter_from = first_true(std::numeric_limits<double>::denorm_min(), 1.0, kept);
    }
    return r;
}

void fput_text(std::ostream& os, std::string_view text) { os.write(text.data(), static_cast<std::streamsize>(text.size())); }

// ---------------------------------------------------------------------------------------------------
// List-directed output and input.

std::string list_write(std::span<const fitem> items) {
    std::string out;
    out.push_back(' ');
    char buf[64];
    bool first = true;
    for (const fitem& it : items) {
        if (!first) out.push_back(' ');
        first = false;
        switch (it.k) {
        case fitem::kind::integer: out.append(buf, std::to_chars(buf, buf + sizeof buf, it.i).ptr); break;
        case fitem::kind::logical: out.push_back(it.l ? 'T' : 'F'); break;
        case fitem::kind::text: out.append(it.s); break;
        case fitem::kind::real: {
            if (!std::isfinite(it.d)) {
                out.append(std::isnan(it.d) ? "NaN" : it.d < 0 ? "-Infinity" : "Infinity");
                break;
            }
            // The shortest text that reads back to the same double, always with a point or exponent.
            char* e = std::to_chars(buf, buf + sizeof buf, it.d).ptr;
            std::string_view s(buf, static_cast<std::size_t>(e - buf));
            out.append(s);
            if (s.find_first_of(".e") == std::string_view::npos) out.append(".0");
            break;
        }
        }
    }
    out.push_back('\n');
    return out;
}

int list_read(int (*next)(void* ctx, std::string_view& rec), void* ctx, std::span<const fref> items) {
    std::string_view rec;
    std::size_t pos = 0;
    int st = next(ctx, rec);
    if (st != iostat_ok) return st;
    std::size_t repeat_left = 0; // values still to give from an r*value
    bool repeat_null = false, repeat_quoted = false;
    std::string repeat_value;
    bool after_value = false; // a value (or an r* form) was just taken; one comma after it is its separator
    std::string quoted;
    auto separator_at = [&](std::size_t p) {
        return p >= rec.size() || rec[p] == ' ' || rec[p] == '\t' || rec[p] == ',' || rec[p] == '/';
    };
    // A quoted text starting at pos into quoted; it may go on in the next records, and a separator must
    // follow its closing quote ("'ab'c" is an error).
    auto read_quoted = [&]() {
        const char q = rec[pos++];
        quoted.clear();
        for (;;) {
            if (pos >= rec.size()) {
                st = next(ctx, rec);
                pos = 0;
                if (st != iostat_ok) return st == iostat_end ? iostat_error : st;
                continue;
            }
            const char ch = rec[pos++];
            if (ch == q) {
                if (pos < rec.size() && rec[pos] == q) {
                    quoted.push_back(q);
                    ++pos;
                    continue;
                }
                break;
            }
            quoted.push_back(ch);
        }
        return separator_at(pos) ? iostat_ok : iostat_error;
    };
    for (std::size_t n = 0; n < items.size();) {
        std::string_view tok;
        bool null = false;
        bool is_quoted = false;
        if (repeat_left > 0) {
            --repeat_left;
            null = repeat_null;
            tok = repeat_value;
            is_quoted = repeat_quoted;
        } else {
            // Skip blanks, moving to the next record at the end of one.
            for (;;) {
                while (pos < rec.size() && (rec[pos] == ' ' || rec[pos] == '\t')) ++pos;
                if (pos < rec.size()) break;
                st = next(ctx, rec);
                pos = 0;
                if (st != iostat_ok) return st;
                after_value = false;
            }
            char c = rec[pos];
            if (c == '/') return iostat_ok;
            // An r* prefix: r copies of the value after it, or r null values when a separator follows.
            std::size_t digits_end = pos;
            while (digits_end < rec.size() && is_digit(rec[digits_end])) ++digits_end;
            std::int64_t r = 0;
            const bool repeated = digits_end > pos && digits_end < rec.size() && rec[digits_end] == '*';
            if (repeated) {
                if (!parse_int(rec.substr(pos, digits_end - pos), false, true, 1,
                               std::numeric_limits<std::int64_t>::max(), r) ||
                    r < 1)
                    return iostat_error;
                pos = digits_end + 1;
                c = pos < rec.size() ? rec[pos] : ' ';
            }
            if (repeated && separator_at(pos)) {
                null = true;
            } else if (c == ',') {
                ++pos;
                if (after_value) {
                    after_value = false;
                    continue;
                }
                null = true;
            } else if (c == '\'' || c == '"') {
                if (const int qs = read_quoted(); qs != iostat_ok) return qs;
                tok = quoted;
                is_quoted = true;
            } else {
                std::size_t b = pos;
                while (!separator_at(pos)) ++pos;
                tok = rec.substr(b, pos - b);
            }
            if (repeated) {
                repeat_null = null;
                repeat_quoted = is_quoted;
                repeat_value.assign(tok);
                tok = repeat_value;
                repeat_left = static_cast<std::size_t>(r) - 1;
            }
            if (!null || repeated) after_value = true;
        }
        const fref& it = items[n++];
        if (null) continue;
        switch (it.k) {
        case fref::kind::int64:
        case fref::kind::int32: {
            std::int64_t v = 0;
            const bool i64 = it.k == fref::kind::int64;
            if (is_quoted ||
                !parse_int(tok, false, true, i64 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<int>::min(),
                           i64 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<int>::max(), v))
                return iostat_error;
            check_read(it, static_cast<double>(v), tok, rec);
            if (i64) *static_cast<std::int64_t*>(it.p) = v;
            else *static_cast<int*>(it.p) = static_cast<int>(v);
            break;
        }
        case fref::kind::real: {
            double v = 0.0;
            if (is_quoted || tok.empty() || !parse_real(tok, -1, 0, false, v)) return iostat_error;
            check_read(it, v, tok, rec);
            *static_cast<double*>(it.p) = v;
            break;
        }
        case fref::kind::logical: {
            bool v = false;
            if (is_quoted || !parse_logical(tok, v)) return iostat_error;
            *static_cast<bool*>(it.p) = v;
            break;
        }
        case fref::kind::text: {
            auto& s = *static_cast<std::string*>(it.p);
            store_text(s, tok, s.size());
            break;
        }
        }
    }
    return iostat_ok;
}

int list_read(std::string_view record, std::span<const fref> items) {
    const std::string_view recs[] = {record};
    span_source src{recs};
    return list_read(&span_source::next, &src, items);
}

} // namespace qx
