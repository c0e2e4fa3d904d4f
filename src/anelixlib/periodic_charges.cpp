#include "anelixlib/periodic_charges.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/structure_io.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
namespace fs = std::filesystem;

constexpr std::string_view group_name = "$periodic_point_charges";
constexpr const char* range_keys[3] = {"xrange", "yrange", "zrange"};

// The cell in the form of the structure routines: angles in radians.
std::array<double, 6> cell_in_radians(const embed_data& e) {
    std::array<double, 6> c = e.cell;
    const double deg = std::acos(-1.0) / 180.0;
    for (int k = 3; k < 6; ++k) c[std::size_t(k)] *= deg;
    return c;
}

// One field of the group line, as a text of its own length: the closing 1x stands as a blank.
std::string field(std::string s, std::size_t len) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return pad_to(s, len);
}

std::string shown(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", v);
    return s;
}

} // namespace

periodic_options read_periodic_options(std::string_view line, std::string_view file) {
    periodic_options o;
    const std::string where = number_place(group_name, file, line);
    const number_domain bound = periodic_charge_position.accepted();
    for (int k = 0; k < 3; ++k) {
        const auto at = line.find(range_keys[k]);
        if (at == std::string_view::npos) continue;
        std::string rest(line.substr(at + 6));
        const auto first = rest.find_first_not_of(" =");
        rest = first == std::string::npos ? std::string() : rest.substr(first);
        if (const auto comma = rest.find(','); comma != std::string::npos) rest[comma] = ' ';
        double lo = 0, hi = 0;
        const std::string key = range_keys[k];
        if (lread(rest, fref::at(lo, bound, key, where), fref::at(hi, bound, key, where)) != 0)
            quit(std::string(group_name) + ": cannot read the two bounds after " + range_keys[k]);
        // the upper bound's least is known only once the lower one is read
        checked_real(hi, list_words(rest, 2)[1], number_domain(bound).narrowed_to_at_least(lo), key, where);
        o.window[std::size_t(k)] = true;
        o.lo[std::size_t(k)] = lo;
        o.hi[std::size_t(k)] = hi;
    }
    // the factor the molecule's box is widened by; a word after the key that is no number leaves it unset
    if (const auto at = line.find("boxfac"); at != std::string_view::npos &&
                                            read_real_in(list_words(line.substr(at + 6), 1)[0], o.boxfac,
                                                         number_domain::positive(), "boxfac", where))
        o.boxfac_given = true;
    return o;
}

std::string periodic_group_line(const periodic_options& o) {
    std::string line = std::string(group_name) + " ";
    for (int k = 0; k < 3; ++k)
        if (o.window[std::size_t(k)])
            // Seventeen digits, so that the next run reads the window it had: in g10.4 a bound of 99999.9999
            // came back as 1e5, outside what the charge lines carry, and -12.34567 as -12.35.
            line += field(fstr("(2x,2a,g25.17,a,g25.17,1x)", range_keys[k], "=", o.lo[std::size_t(k)], ",",
                               o.hi[std::size_t(k)]),
                          61);
    if (o.boxfac_given) line += field(fstr("(2x,a,f10.4,1x)", "boxfac=", o.boxfac), 20);
    return line;
}

std::vector<periodic_charge> periodic_charges(const embed_data& e, const structure& mol, const periodic_options& o) {
    const auto cell = cell_in_radians(e);
    const i64 nc = i64(e.charges.size());
    // the content wrapped into the cell: through fractional coordinates and back
    std::vector<double> frac(e.content.size()), site(e.content.size());
    xyz2frac(nc, e.nper, 1.0e-8, cell, e.content, frac);
    frac2xyz(nc, cell, frac, site);

    std::array<double, 3> lo{}, hi{};
    for (int k = 0; k < 3; ++k) {
        double mn = std::numeric_limits<double>::max(), mx = -mn;
        for (i64 a = 0; a < mol.natoms; ++a) {
            mn = std::min(mn, mol.xyz[std::size_t(3 * a + k)]);
            mx = std::max(mx, mol.xyz[std::size_t(3 * a + k)]);
        }
        if (mol.natoms == 0) mn = mx = 0.0;
        const std::size_t kk = std::size_t(k);
        if (o.window[kk]) {
            lo[kk] = o.lo[kk];
            hi[kk] = o.hi[kk];
        } else {
            const double c = 0.5 * (mn + mx), h = 0.5 * (mx - mn) * o.boxfac;
            lo[kk] = c - h;
            hi[kk] = c + h;
        }
    }
    const number_domain carried = periodic_charge_position.accepted();
    for (int k = 0; k < 3; ++k)
        if (!carried.holds(lo[std::size_t(k)]) || !carried.holds(hi[std::size_t(k)]))
            quit(std::string(group_name) + ": the box of the charges reaches outside " + carried.text("x") +
                 " (bohr), the positions the charge lines carry: give a smaller boxfac or window");
    // Cell indices over the fractional extent of all eight box corners: in a cell with oblique angles the
    // two corners lo and hi alone need not bound it.
    mat3 q, p;
    c2frcmat(cell, q);
    f2carmat(cell, p);
    std::array<i64, 3> first{1, 1, 1}, last{1, 1, 1};
    {
        std::array<double, 3> fmin{}, fmax{};
        fmin.fill(std::numeric_limits<double>::max());
        fmax.fill(-std::numeric_limits<double>::max());
        for (int corner = 0; corner < 8; ++corner) {
            const double r[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                 (corner & 4) ? hi[2] : lo[2]};
            for (int k = 0; k < 3; ++k) {
                double f = 0;
                for (int j = 0; j < 3; ++j) f += q[std::size_t(3 * j + k)] * r[j];
                fmin[std::size_t(k)] = std::min(fmin[std::size_t(k)], f);
                fmax[std::size_t(k)] = std::max(fmax[std::size_t(k)], f);
            }
        }
        // the cells are counted as numbers before they become indices: a small cell in a wide box asks
        // for more charges than the memory holds
        double cells = 1.0;
        for (i64 k = 0; k < e.nper; ++k)
            cells *= std::ceil(fmax[std::size_t(k)]) - std::ceil(fmin[std::size_t(k)]) + 1.0;
        char count[32];
        std::snprintf(count, sizeof count, "%.4g", cells);
        require_memory(std::string(group_name) + ": " + count + " cells of " + std::to_string(nc) + " charges",
                       cells * double(nc) * double(sizeof(periodic_charge)));
        for (i64 k = 0; k < e.nper; ++k) {
            first[std::size_t(k)] = i64(std::ceil(fmin[std::size_t(k)]));
            last[std::size_t(k)] = i64(std::ceil(fmax[std::size_t(k)]));
        }
    }

    std::vector<periodic_charge> out;
    const i64 nq = i64(e.cluster.size() / 3);
    for (i64 n1 = first[0]; n1 <= last[0]; ++n1)
        for (i64 n2 = first[1]; n2 <= last[1]; ++n2)
            for (i64 n3 = first[2]; n3 <= last[2]; ++n3) {
                // the lattice translation: whole cell vectors (the columns of the cell matrix)
                const double m[3] = {double(n1 - 1), double(n2 - 1), double(n3 - 1)};
                std::array<double, 3> t{};
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j) t[std::size_t(k)] += p[std::size_t(3 * j + k)] * m[j];
                for (i64 s = 0; s < nc; ++s) {
                    std::array<double, 3> r{};
                    bool keep = true;
                    for (int k = 0; k < 3; ++k) {
                        const std::size_t kk = std::size_t(k);
                        r[kk] = site[std::size_t(3 * s + k)] + t[kk];
                        if (o.window[kk] && (r[kk] < o.lo[kk] || r[kk] > o.hi[kk])) keep = false;
                    }
                    for (i64 a = 0; keep && a < nq; ++a) {
                        double d2 = 0;
                        for (int k = 0; k < 3; ++k) {
                            const double d = r[std::size_t(k)] - e.cluster[std::size_t(3 * a + k)];
                            d2 += d * d;
                        }
                        if (d2 < 0.01) keep = false;
                    }
                    if (keep) out.push_back({r, e.charges[std::size_t(s)], e.labels[std::size_t(s)]});
                }
            }
    return out;
}

void pccrdxyz(const structure& mol, std::string_view control, std::ostream& out) {
    const std::string ctl(trim_right(control));
    const embed_dims dims = rdembdim(ctl, out);
    const embed_data e = rdembed(ctl, dims);

    // The data file: the one that already holds the group (found through "file="), else "pccoord" beside
    // the control file. A failed search leaves any file named by "file=" alone.
    const fs::path dir = fs::path(ctl).parent_path();
    std::string data = (dir / "pccoord").string();
    std::string options = "?";
    {
        i64 unit = file_utils::getunit(ctl);
        std::string line;
        i64 st = -1;
        gtlopt(group_name, line, ctl, i64(ctl.size()), unit, st);
        if (st == 0) {
            std::string found(80, ' ');
            i64 ifile = 0, iback = 0;
            namfil(unit, ctl, found, std::string(group_name) + " ", i64(group_name.size()) + 1, "file", 4, 1, ifile,
                   1, iback);
            if (iback == 0) {
                data = std::string(trim_right(found));
                i64 u = file_utils::open_seq(data, {.form = "formatted", .status = "old"});
                std::string gl(1024, ' ');
                i64 ipos = 0;
                getstr(u, 1, ipos, gl, std::string(group_name) + " ");
                if (ipos >= 1) options = gl;
                file_utils::releaseunit(u);
            }
        }
        file_utils::releaseunit(unit);
    }
    const periodic_options o = read_periodic_options(options, data);
    const std::string head = periodic_group_line(o);
    // the charges before any file changes: a box that cannot be expanded, or a charge line that its fields
    // cannot hold (a whole cell beyond a box without a window, a charge of $embed), leaves the files as
    // they were
    const auto charges = periodic_charges(e, mol, o);
    for (const auto& c : charges) {
        const std::string site = std::string(group_name) + ", site " + std::string(trim_right(c.label));
        for (int k = 0; k < 3; ++k)
            if (const std::string why = periodic_charge_position.refusal(c.r[std::size_t(k)]); !why.empty())
                quit(site + ": position " + shown(c.r[std::size_t(k)]) + " " + why +
                     ", more than the charge lines carry: give a smaller boxfac or window");
        if (const std::string why = periodic_charge_value.refusal(c.q); !why.empty())
            quit(site + ": the charge " + shown(c.q) + " of $embed " + why + ", more than the charge lines carry");
    }

    std::error_code ec;
    const bool same = data == ctl || fs::equivalent(data, ctl, ec);
    if (!same) {
        // the name as the control file's directory sees it
        std::string ref = data;
        const std::string prefix = dir.empty() ? std::string() : dir.string() + "/";
        if (!prefix.empty() && ref.compare(0, prefix.size(), prefix) == 0) ref = ref.substr(prefix.size());
        i64 iu = file_utils::getunit(ctl), it = file_utils::getunit("tmp.pcoord");
        i64 count = 0;
        plisch(iu, it, 0, count, ctl, group_name);
        fio::write(it, "(3a)", std::string(group_name) + " ", " file=", ref);
        plumm(iu, it);
        file_utils::releaseunit(iu);
        file_utils::releaseunit(it);
    }

    i64 iu = file_utils::getunit(data), it = file_utils::getunit("tmp.pcoord");
    i64 count = 0;
    plisch(iu, it, 0, count, data, group_name);
    fio::write(it, "(a)", pad_to(head, 1024));
    for (const auto& c : charges)
        fio::write(it, "(4(1x,f10.4),2x,a)", c.r[0], c.r[1], c.r[2], c.q, pad_to(c.label, 10));
    plumm(iu, it);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);
}

} // namespace qx
