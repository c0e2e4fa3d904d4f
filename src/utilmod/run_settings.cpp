/*
 * Reads small keyword groups from a control file into the caller's variables, writes one such
 * group back, and sizes two plain records. Each reader sets its defaults first, opens the file on
 * a unit of its own, looks for its group and releases the unit, so an absent group leaves the
 * defaults. The readers share no state and can be called in any order. Text that breaks a group's
 * rules ends in quit rather than in a default.
 */
#include "utilmod/run_settings.hpp"

#include <iostream>
#include <limits>
#include <optional>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

void pople(std::string_view control, const mpiparam& mpinodes, std::int64_t n,
           std::vector<std::int64_t>& sizes, bool& spherical) {
    spherical = true;
    const std::string ctl(trim_right(control));
    if ((mpinodes.master || !mpinodes.parallel) && !ctl.empty()) {
        std::int64_t u = file_utils::open_seq(ctl, {.form = "formatted"});
        std::string line(1024, ' ');
        std::int64_t count = 0;
        getgrp(u, 1, 1, count, line, "$pople");
        file_utils::releaseunit(u);
        if (count == 1) {
            std::int64_t b = 0, e = 0;
            // "$pople" fills columns 1 to 6, so the search for its argument starts from column 6.
            // When no word follows, b is 0 and the empty word reaches quit like any other unknown
            // argument.
            nextwd(line, 6, b, e);
            const std::string word = b > 0 ? line.substr(std::size_t(b - 1), std::size_t(e - b + 1)) : "";
            if (word == "CAO")
                spherical = false;
            else if (word != "AO")
                quit("Unknown argument for $pople");
        }
    }
    sizes.assign(std::size_t(std::max<std::int64_t>(n, 0)), 0);
    // Entry k - 1 belongs to angular momentum k - 1: for k = 3 (d functions) it is 5 in the
    // spherical case and 3 * 4 / 2 = 6 in the Cartesian one.
    for (std::int64_t k = 1; k <= n; ++k)
        sizes[std::size_t(k - 1)] = spherical ? 2 * k - 1 : k * (k + 1) / 2;
}

void titinp(std::string_view control, const mpiparam&, std::string& title, std::ostream& out) {
    title.assign(80, ' ');
    const std::string ctl(trim_right(control));
    std::int64_t u = file_utils::open_seq(ctl, {.form = "formatted"});
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, "$title");
    if (ipos >= 1) {
        // ipos counts from 1 and "$title" has 6 characters, so this is the text right after the
        // keyword.
        std::string rest = line.substr(std::size_t(ipos - 1) + 6);
        wisch(rest);
        if (len_trim(rest) > 0) {
            title = pad_to(rest, 80);
        } else {
            // With nothing on the keyword's line, the first following line that is not a comment
            // decides: it becomes the title, unless it starts with '$', which leaves the title
            // blank. An empty line also ends the search.
            std::string l;
            while (fio::read_line(u, l, 1024) == 0) {
                if (!l.empty() && l[0] == '#') continue;
                if (l.empty() || l[0] != '$') title = pad_to(l, 80);
                break;
            }
        }
    }
    file_utils::releaseunit(u);
    wisch(title);
    if (len_trim(title) == 0) return;
    const std::string stars(73, '*');
    // The printed title is cut to 73 characters, the width of the star lines; the caller's string
    // is not cut here.
    out << fstr("(3(/,3x,a),/,/)", stars, title.substr(0, 73), stars);
}

void parpar(std::int64_t& maxtask, std::int64_t& maxdisk, double& fraction, std::string_view control,
            std::ostream& out) {
    // These values stand, and nothing is printed, when the group is not found at the start of a
    // line.
    maxtask = 800;
    maxdisk = 0;
    fraction = 1.0;
    const std::string ctl(trim_right(control));
    std::int64_t u = file_utils::open_seq(ctl, {.form = "formatted"});
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, "$parallel_parameters");
    if (ipos != 1) {
        file_utils::releaseunit(u);
        return;
    }
    // The first word after each option; a value that cannot be read keeps the one held so far.
    auto examine = [&](const std::string& l) {
        // Finds the option anywhere in the line, so one line can set several options in any order.
        auto after = [&](std::string_view key) -> std::optional<std::string> {
            const std::size_t p = l.find(key);
            if (p == std::string::npos) return std::nullopt;
            return l.substr(p + key.size());
        };
        std::int64_t iv = 0, nlen = 0;
        double rv = 0.0;
        const std::string where = number_place("$parallel_parameters", ctl, l);
        // The disk limit in MB, 0 for none, is turned into a count of integrals (131072 per MB); the
        // task count sizes the task lists and the loops over them; the fraction is a share of the tasks.
        if (auto t = after("maxdisk")) {
            // The integer division gives 70368744177663, which a double holds exactly; a limit up
            // to this still fits 64 bits after multiplication by 131072.
            const double most = double(std::numeric_limits<std::int64_t>::max() / 131072);
            rdintg(*t, iv, 1, nlen, number_domain::count(0).at_most(most), "maxdisk", where);
            if (nlen > 0) maxdisk = iv;
        }
        if (auto t = after("maxtask")) {
            rdintg(*t, iv, 1, nlen, number_domain::count(1).costing(sizeof(std::int64_t)), "maxtask", where);
            if (nlen > 0) maxtask = iv;
        }
        if (auto t = after("dynamic_fraction")) {
            rdreal(*t, rv, 1, nlen, number_domain::non_negative().at_most(1.0), "dynamic_fraction", where);
            if (nlen > 0) fraction = rv;
        }
    };
    // "$parallel_parameters" has 20 characters; options on its own line are taken first, so later
    // lines override them.
    examine(line.substr(20));
    for (;;) {
        std::string l;
        // The group must be closed by a line starting with '$'; reaching the end of the file first
        // is fatal.
        if (fio::read_line(u, l, 1024) != 0) {
            file_utils::releaseunit(u);
            quit("<parpar> : EOF reading data group $parallel_parameters");
        }
        wisch(l);
        if (len_trim(l) == 0 || l[0] == '#') continue;
        if (l[0] == '$') break;
        examine(l);
    }
    std::string t = " PARALLEL STATISTIC PARAMETERS READ IN :\n";
    t += fstr("(a,i5,a)", "  maxdisk = ", maxdisk, " MBytes");
    t += fstr("(a,i5,a)", "  maxtask = ", maxtask, " Tasks");
    t += fstr("(a,f5.3,a)", "  dynamo  = ", fraction, " dynamic task fraction");
    out << t;
    file_utils::releaseunit(u);
}

void addref(std::string_view control, std::string_view keyword, std::string_view option,
            std::string_view value) {
    const std::string ctl(trim_right(control));
    std::int64_t ic = file_utils::getunit("control"), it = file_utils::getunit("tmp.output");
    std::int64_t count = 1;
    // The new text has to be written to the temporary unit between plisch and plumm, and both
    // units stay reserved until plumm is done.
    plisch(ic, it, 0, count, ctl, trim_right(keyword));
    const std::string k(trim_right(keyword)), o(trim_right(option)), v(trim_right(value));
    // Four blanks and '=' add 5 characters, so a sum of 74 gives a line of 79; from 75 on, the
    // option moves to a line of its own.
    if (k.size() + o.size() + v.size() < 75)
        fio::write_text(it, fstr("(a,4x,a,'=',a)", k, o, v));
    else
        fio::write_text(it, fstr("(a,/,2x,a,'=',a)", k, o, v));
    plumm(ic, it);
    file_utils::releaseunit(ic);
    file_utils::releaseunit(it);
}

namespace type_lcginfo {
void allocate_lcginfo(lcginfo& r, std::string_view name, std::int64_t n, double v1, std::int64_t v2) {
    r.name = pad_to(name, 3);
    r.n = n;
    r.v1 = v1;
    r.v2 = v2;
    // A negative n gives empty arrays, while r.n keeps the number as passed.
    r.a1.assign(std::size_t(std::max<std::int64_t>(n, 0)), 0.0);
    r.a2.assign(std::size_t(std::max<std::int64_t>(n, 0)), 0.0);
}
void deallocate_lcginfo(lcginfo& r) {
    r.a1.clear();
    r.a2.clear();
    r.n = 0;
}
} // namespace type_lcginfo

namespace type_field_opt {
void allocate_field_opt(field_opt& r, std::int64_t n) {
    r.n = n;
    // Three zeros per column: n = 4 gives 12 values. The settings array is left as it was.
    r.values.assign(std::size_t(3 * std::max<std::int64_t>(n, 0)), 0.0);
}
void deallocate_field_opt(field_opt& r) {
    r.values.clear();
}
} // namespace type_field_opt

} // namespace qx
