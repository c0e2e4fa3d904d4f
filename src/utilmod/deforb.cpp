#include "utilmod/deforb.hpp"

#include "utilib/index_lists.hpp"

#include "utilib/control_file.hpp"
#include "utilib/finite_numbers.hpp"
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

} // namespace

void irgrep(std::string& line, std::int64_t nirrep, std::span<const std::int64_t> nmo,
            std::span<const std::string> labels, std::int64_t& ioff, std::int64_t& ifirst,
            std::int64_t& ilast) {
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
            std::span<double> values, std::int64_t iprint, std::int64_t& status, std::string_view group,
            const number_domain& d, std::string_view field) {
    const i64 nir = std::min<i64>({nirrep, static_cast<i64>(nmo.size()), static_cast<i64>(labels.size())});
    const i64 total = std::accumulate(nmo.begin(), nmo.begin() + std::max<i64>(nir, 0), i64(0));
    // Arrays shorter than the orbitals they must hold would be written past their ends.
    if (nir < nirrep || static_cast<i64>(iflag.size()) < total || static_cast<i64>(values.size()) < total)
        quit(" fatal <deforb> error ");
    i64 ndata = 0, nline = 0;
    std::string line;
    // "line 2 of $closed shells in control": the lines of the group counted from the one after its name
    auto where = [&] {
        return "line " + std::to_string(nline) + " of " + std::string(group.empty() ? "the group" : group) +
               " in " + fio::inquire_unit(unit).name;
    };
    for (;;) {
        ++nline;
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
        const std::string text(trim_right(line));
        i64 ioff = 0, ifirst = 0, ilast = 0;
        irgrep(line, nirrep, nmo, labels, ioff, ifirst, ilast);
        if (ioff < 0) {
            if (ndata == 0)
                fio::write(out_unit, "(/,a,/,a,/)",
                           " WARNING from <deforb> :", " failed to retrieve any information !!!");
            fio::backspace(unit);
            status = 1;
            return;
        }
        ++ndata;
        const auto flags = iflag.subspan(static_cast<std::size_t>(ioff), static_cast<std::size_t>(ilast));
        std::fill(flags.begin(), flags.end(), i64(0));
        i64 st = 0;
        double value = 0.0;
        rdlist(line, static_cast<i64>(line.size()), iprint, st, value, 1, ilast, flags);
        if (st < 0) {
            fio::write(out_unit, "(/,4a,/)", " <deforb> : cannot read the orbital list in ", where(), ": ",
                       text);
            quit(" fatal <deforb> error ");
        }
        if (st == 1) {
            const std::size_t open = text.find('('), close = text.find(')', open);
            checked_real(value, first_word(text.substr(open + 1, close - open - 1)), d, field,
                         where() + ", \"" + text + "\"");
        }
        if (st == 0) value = defval;
        for (i64 j = 0; j < ilast; ++j)
            if (flags[static_cast<std::size_t>(j)] == 1) values[static_cast<std::size_t>(ioff + j)] = value;
    }
}

} // namespace qx
