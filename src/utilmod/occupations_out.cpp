/*
 * Writes occupation numbers back to the control file as shell groups. occout replaces $closed
 * shells, or $alpha shells and $beta shells for UHF, and removes groups that belong to another
 * kind of input. wrobdf turns one column of occupations into orbital lists with a common value,
 * and fractl with xendbm gives that value as a fraction where one fits. Each change takes a
 * control unit and a temporary unit and releases both before the next change begins.
 */
#include "utilmod/occupations_out.hpp"

#include <cmath>
#include <iostream>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/text.hpp"

namespace qx {

// Tries the denominators upwards and takes the first that brings q * value within 1e-6 of an
// integer, so the smallest one wins: 1.3333333333 fails for 1 and 2 and gives 4/3. den = 0 on
// return means that none up to maxden fits.
void xendbm(double value, std::int64_t& num, std::int64_t& den, std::int64_t maxden) {
    num = 0;
    den = 0;
    for (std::int64_t q = 1; q <= maxden; ++q) {
        const double p = std::round(double(q) * value);
        if (std::abs(double(q) * value - p) <= 1.0e-6) {
            num = std::int64_t(p);
            den = q;
            return;
        }
    }
}

std::string fractl(double value) {
    std::int64_t p = 0, q = 0;
    xendbm(value, p, q, 1000);
    // The empty string tells wrobdf to print the decimal value instead. A whole number comes
    // without a denominator, as "2".
    if (q == 0) return {};
    std::string t = std::to_string(p);
    if (q != 1) {
        t.push_back('/');
        t.append(std::to_string(q));
    }
    return t;
}

void wrobdf(const std::vector<std::string>& labels, const std::vector<std::int64_t>& nmos, const double* occ,
            double threshold, std::int64_t mode, std::int64_t unit, std::ostream& out) {
    std::int64_t off = 0;
    std::string text;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        const std::int64_t n = nmos[i];
        std::vector<std::int64_t> work(std::size_t(std::max<std::int64_t>(n, 0)), -1);
        std::int64_t groups = 0;
        std::vector<double> value;
        for (std::int64_t j = 0; j < n; ++j) {
            // work holds -1 for an orbital not yet sorted in, 0 for an empty one and otherwise its
            // group number. Occupations 2, 2, 0, 1 give 1, 1, 0, 2 and so two groups. Members are
            // compared with the first orbital of their group, whose value is the one printed.
            if (work[std::size_t(j)] != -1) continue;
            const double x = occ[off + j];
            const std::int64_t c = std::abs(x) <= threshold ? 0 : ++groups;
            if (c > 0) value.push_back(x);
            for (std::int64_t k = j; k < n; ++k)
                if (work[std::size_t(k)] == -1 && std::abs(occ[off + k] - x) <= threshold)
                    work[std::size_t(k)] = c;
        }
        const std::string lab = pad_to(i < labels.size() ? labels[i] : "", 4);
        for (std::int64_t c = 1; c <= groups; ++c) {
            const double x = value[std::size_t(c - 1)];
            const std::string frac = mode == 2 ? fractl(x) : std::string();
            bool more = true;
            // A status of -1 from wrlist asks for a further line, which repeats the label and the
            // value so that each line can be read by itself.
            while (more) {
                std::string line = " " + lab + std::string(42, ' ');
                std::int64_t status = 0;
                wrlist(n, c, 10, 47, status, work, line);
                more = status == -1;
                line.resize(47, ' ');
                if (!frac.empty())
                    text += fstr("(a,1x,'(',1x,a,1x,')')", line, frac);
                else
                    text += fstr("(a,1x,'(',1x,f20.14,1x,')')", line, x);
            }
        }
        off += n;
    }
    // Unit 6, the customary Fortran number of standard output, stands for the stream out.
    if (unit == 6)
        out << text;
    else
        fio::write_text(unit, text);
}

void occout(std::string_view control, const double* occ, double threshold,
            const std::vector<std::int64_t>& nmos, const std::vector<std::string>& labels, std::int64_t nmo,
            bool uhf, std::ostream& out) {
    const std::string ctl(trim_right(control));
    auto has_uhf = [&] {
        std::string line(1024, ' ');
        std::int64_t u = file_utils::getunit("control");
        std::int64_t ist = -1;
        gtlopt("$uhf ", line, ctl, std::int64_t(ctl.size()), u, ist);
        file_utils::releaseunit(u);
        return ist == 0;
    };
    auto remove_first = [&](std::string_view key) {
        std::int64_t ic = file_utils::getunit("control"), it = file_utils::getunit("tmp.fon_update");
        std::int64_t count = 1;
        plisch(ic, it, 0, count, ctl, key);
        plumm(ic, it);
        file_utils::releaseunit(ic);
        file_utils::releaseunit(it);
    };
    const int nsets = uhf ? 2 : 1;
    for (int i = 1; i <= nsets; ++i) {
        const double* col = occ + std::int64_t(i - 1) * nmo;
        double weight = 0.0;
        for (std::int64_t k = 0; k < nmo; ++k)
            weight += std::abs(col[k]);
        const std::string group = i == 1 ? (uhf ? "$alpha shells" : "$closed shells") : "$beta shells";
        // has_uhf takes and releases the control unit itself, so it runs before the units for the
        // rewrite are taken. $uhf is added once, ahead of the alpha group.
        const bool need_uhf = uhf && i == 1 && !has_uhf();
        std::int64_t ic = file_utils::getunit("control"), it = file_utils::getunit("tmp.fon_update");
        std::int64_t count = 0;
        plisch(ic, it, 0, count, ctl, group);
        if (need_uhf) fio::write_text(it, "$uhf\n");
        // A column whose absolute occupations add up to no more than the threshold gets no new
        // group, only the message.
        if (weight > threshold) {
            fio::write_text(it, group + "\n");
            wrobdf(labels, nmos, col, threshold, 2, it, out);
        } else {
            out << lstr(" data group " + group + " will be deleted ");
        }
        plumm(ic, it);
        file_utils::releaseunit(ic);
        file_utils::releaseunit(it);
    }
    // A $roothaan left behind would make alpbet expect open shells again, although the closed
    // group now carries the occupations.
    remove_first("$roothaan");
    remove_first("$open shells");
    // Each pass removes one $uhf and the file is searched again, so repeated entries go too.
    if (!uhf)
        while (has_uhf())
            remove_first("$uhf");
}

} // namespace qx
