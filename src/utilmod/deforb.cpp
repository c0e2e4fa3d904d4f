#include "utilmod/deforb.hpp"

#include "utilib/control_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr i64 out_unit = 6;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at position p of buf as a number (p moves past them); a number too large for 64 bits
// becomes the largest value, which no bound admits.
bool read_number(const std::string& buf, std::size_t& p, i64& k) {
    const std::size_t b = p;
    while (p < buf.size() && is_digit(buf[p]))
        ++p;
    if (p == b) return false;
    if (std::from_chars(buf.data() + b, buf.data() + p, k).ec != std::errc()) k = std::numeric_limits<i64>::max();
    return true;
}

void skip_blanks(const std::string& buf, std::size_t& p) {
    while (p < buf.size() && buf[p] == ' ')
        ++p;
}

// The value in parentheses: p/q as a quotient of two integers (p alone when q is 0), anything else as
// a real. False when it cannot be read.
bool read_value(std::string_view f, double& value) {
    const std::size_t slash = f.find('/');
    if (slash != std::string_view::npos) {
        i64 a = 0, b = 0, na = 0, nb = 0;
        std::string ta = pad_to(f.substr(0, slash), f.size() + 1), tb = pad_to(f.substr(slash + 1), f.size() + 1);
        rdintg(ta, a, -1, na);
        if (na <= 0) return false;
        rdintg(tb, b, -1, nb);
        if (nb < 0) return false;
        value = b == 0 ? static_cast<double>(a) : static_cast<double>(a) / static_cast<double>(b);
        return true;
    }
    std::string t = pad_to(f, f.size() + 1);
    double r = 0.0;
    i64 nlen = 0;
    rdreal(t, r, -1, nlen);
    if (nlen <= 0) return false;
    value = r;
    return true;
}

// The index-list reader of the control file, limited to what one orbital list needs: marks the
// indices of text (1..hi, flags(k) at element k - 1) and returns status 0 (list), 1 (list and value)
// or -1 (error, message printed). The list is blanked out of text once it has been read.
void read_orbital_list(std::string& text, i64 iprint, i64& status, double& value, i64 hi, std::span<i64> flags) {
    const std::size_t len = text.size();
    status = 0;
    value = 0.0;
    std::string buf;
    bool blank = false;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (c == ' ') {
            blank = true;
        } else if (c == ',') {
            buf += ' ';
            blank = false;
        } else if (c == '-') {
            buf += '-';
            blank = false;
        } else if (is_digit(c)) {
            if (blank) buf += ' ';
            buf += c;
            blank = false;
        } else if (c == '(') {
            const std::size_t close = text.find(')', i + 1);
            const std::string_view f = close == std::string::npos
                                           ? std::string_view()
                                           : trim_right(std::string_view(text).substr(i + 1, close - i - 1));
            if (len_trim(f) == 0) {
                fio::write(out_unit, "(/,a,/)", " <rdlist> : expected input of type : ( <real> ) ");
                status = -1;
            } else if (read_value(f, value)) {
                status = 1;
            } else {
                value = 0.0;
                status = -1;
            }
            break;
        } else {
            // a word that runs into another character is not part of the list
            if (i == 0 || text[i - 1] != ' ') {
                if (!buf.empty()) buf.pop_back();
                while (!buf.empty() && buf.back() != ' ')
                    buf.pop_back();
                while (!buf.empty() && buf.back() == ' ')
                    buf.pop_back();
            }
            break;
        }
    }
    if (len_trim(buf) == 0) {
        fio::write(out_unit, "(/,a,/)", " <rdlist> : input index list is empty ");
        status = -1;
        return;
    }
    auto done = [&](i64 s) {
        status = s;
        text.assign(len, ' ');
    };
    auto in_bounds = [&](i64 k) {
        if (k >= 1 && k <= hi && k <= static_cast<i64>(flags.size())) return true;
        fio::write(out_unit, "(/,a,i5,a,i5,a,i5,a,/)", " <rdlist> : index = ", k, " lies not within (", i64(1), ",",
                   hi, ")");
        return false;
    };
    auto set = [&](i64 k) {
        i64& f = flags[static_cast<std::size_t>(k - 1)];
        if (f == 1) fio::write(out_unit, "(a,i5)", " <rdlist> : multiple use of index ", k);
        f = 1;
    };
    std::size_t p = 0;
    for (;;) {
        if (iprint > 1) fio::write(out_unit, "(a,/,a)", " input line = ", buf.substr(p));
        skip_blanks(buf, p);
        if (p >= buf.size()) break;
        i64 k1 = 0, k2 = 0;
        if (!read_number(buf, p, k1)) {
            fio::write(out_unit, "(a)", " <rdlist> : illegal use of - ");
            return done(-1);
        }
        std::size_t q = p;
        skip_blanks(buf, q);
        if (q < buf.size() && buf[q] == '-') {
            ++q;
            skip_blanks(buf, q);
            if (!read_number(buf, q, k2)) {
                fio::write(out_unit, "(a)", " <rdlist> : illegal use of - ");
                return done(-1);
            }
            p = q;
            if (k2 < k1) {
                fio::write(out_unit, "(a)", " <rdlist> : illegal order of indices ");
                return done(-1);
            }
            if (!in_bounds(k1) || !in_bounds(k2)) return done(-1);
            for (i64 k = k1; k <= k2; ++k)
                set(k);
        } else {
            if (!in_bounds(k1)) return done(-1);
            set(k1);
        }
    }
    done(status);
}

} // namespace

void irgrep(std::string& line, std::int64_t nirrep, std::span<const std::int64_t> nmo,
            std::span<const std::string> labels, std::int64_t& ioff, std::int64_t& ifirst, std::int64_t& ilast) {
    ioff = -1;
    ifirst = 0;
    ilast = 0;
    wisch(line);
    const i64 nir = std::min<i64>({nirrep, static_cast<i64>(nmo.size()), static_cast<i64>(labels.size())});
    i64 offset = 0;
    for (i64 i = 0; i < nir; ++i) {
        const std::string& lab = labels[static_cast<std::size_t>(i)];
        const std::string word = lab.substr(0, std::min(lab.find(' '), lab.size())) + ' ';
        if (word.size() > 1 && line.compare(0, word.size(), word) == 0) {
            ioff = offset;
            ifirst = 1;
            ilast = nmo[static_cast<std::size_t>(i)];
            line.replace(0, word.size() - 1, word.size() - 1, ' ');
            return;
        }
        offset += nmo[static_cast<std::size_t>(i)];
    }
}

void deforb(std::int64_t unit, std::int64_t nirrep, std::span<const std::int64_t> nmo,
            std::span<const std::string> labels, std::span<std::int64_t> iflag, double defval,
            std::span<double> values, std::int64_t iprint, std::int64_t& status) {
    const i64 nir = std::min<i64>({nirrep, static_cast<i64>(nmo.size()), static_cast<i64>(labels.size())});
    const i64 total = std::accumulate(nmo.begin(), nmo.begin() + std::max<i64>(nir, 0), i64(0));
    // Arrays shorter than the orbitals they must hold would be written past their ends.
    if (nir < nirrep || static_cast<i64>(iflag.size()) < total || static_cast<i64>(values.size()) < total)
        quit(" fatal <deforb> error ");
    i64 ndata = 0;
    std::string line;
    for (;;) {
        if (fio::read_line(unit, line, 80) != 0) {
            status = 3;
            return;
        }
        wisch(line);
        if (len_trim(line) == 0 || line[0] == '#') continue;
        if (line[0] == '$') {
            fio::backspace(unit);
            status = 0;
            return;
        }
        if (iprint > 0) fio::write(out_unit, "(a)", trim_right(line));
        i64 ioff = 0, ifirst = 0, ilast = 0;
        irgrep(line, nirrep, nmo, labels, ioff, ifirst, ilast);
        if (ioff < 0) {
            if (ndata == 0)
                fio::write(out_unit, "(/,a,/,a,/)", " WARNING from <deforb> :", " failed to retrieve any information !!!");
            fio::backspace(unit);
            status = 1;
            return;
        }
        ++ndata;
        const auto flags = iflag.subspan(static_cast<std::size_t>(ioff), static_cast<std::size_t>(ilast));
        std::fill(flags.begin(), flags.end(), i64(0));
        i64 st = 0;
        double value = 0.0;
        read_orbital_list(line, iprint, st, value, ilast, flags);
        if (st < 0) quit(" fatal <deforb> error ");
        if (st == 0) value = defval;
        for (i64 j = 0; j < ilast; ++j)
            if (flags[static_cast<std::size_t>(j)] == 1) values[static_cast<std::size_t>(ioff + j)] = value;
    }
}

} // namespace qx
