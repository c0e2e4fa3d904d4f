#include "anelixlib/esp_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <ostream>
#include <sstream>

#include "algebralib/lapack.hpp"
#include "anelixlib/charge_moments.hpp"
#include "anelixlib/pointval_potential.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/control_file.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilmod/atom_attrib.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
// What one requested fit point costs: its position and weight, twice while the spheres are joined, and
// its potential and deviation in the fit.
constexpr double fit_point_bytes = 8.0 * (4 + 4 + 2);

// A count for the messages, also beyond every integer.
std::string count_text(double n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
}

constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

std::vector<std::string> file_lines(const std::string& file, const char* routine, std::ostream& out) {
    std::ifstream in(file);
    if (!in) errorp(routine, "cannot open input file", true, out);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// Words separated by blanks or "=".
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    for (char ch : s) {
        if (ch == ' ' || ch == '=' || ch == '\t') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// The text of a group, line by line: the rest of its header line from column `from` on, then the first 80
// characters of each following line, each cut before a word that begins with "#" (the rest of the line is
// a comment); the first word that begins with "$", wherever it stands, ends the group (the text before it
// is kept). The group line may be indented; the search ends at a line that begins with "$end" as written.
// The end of the file inside the group stops with message. Returns false when the group is missing.
bool group_texts(const std::vector<std::string>& lines, const std::string& name, std::size_t from,
                 std::vector<std::string>& out, const char* routine, const char* eof_message,
                 std::ostream& os) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].compare(0, 4, "$end") == 0) return false;
        const auto first = lines[k].find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string l = lines[k].substr(first);
        if (l.compare(0, name.size(), name) != 0) continue;
        if (l.size() > name.size() &&
            (std::isalnum(static_cast<unsigned char>(l[name.size()])) || l[name.size()] == '_'))
            continue;
        // false when the line holds the word that ends the group
        const auto take = [&](std::string text) {
            std::replace(text.begin(), text.end(), '\t', ' ');
            for (std::size_t p = 0; p < text.size();) {
                if (text[p] == ' ' || text[p] == '=') {
                    ++p;
                    continue;
                }
                if (text[p] == '#' || text[p] == '$') {
                    const bool ends = text[p] == '$';
                    out.push_back(text.substr(0, p));
                    return !ends;
                }
                while (p < text.size() && text[p] != ' ' && text[p] != '=')
                    ++p;
            }
            out.push_back(std::move(text));
            return true;
        };
        // "?" marks on the group line itself read as blanks; the lines below are taken as written
        std::string head = from < l.size() ? l.substr(from) : std::string();
        std::replace(head.begin(), head.end(), '?', ' ');
        if (!take(head)) return true;
        // the lines below the group line are read as 80 characters: anything past column 80 is not seen
        for (std::size_t m = k + 1; m < lines.size(); ++m)
            if (!take(lines[m].substr(0, 80))) return true;
        errorp(routine, eof_message, true, os);
    }
    return false;
}

double anint(double x) {
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5);
}

double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Symmetric solve A x = b through the eigenvectors; empty when the matrix is (numerically) singular.
std::vector<double> solve_symmetric(std::vector<double> A, const std::vector<double>& b, i64 n) {
    std::vector<double> ev(z(n)), work(z(std::max<i64>(1, 3 * n)));
    i64 info = 0;
    dsyev('V', 'U', n, A.data(), n, ev.data(), work.data(), i64(work.size()), info);
    if (info != 0) return {};
    double big = 0;
    for (double e : ev)
        big = std::max(big, std::abs(e));
    for (double e : ev)
        if (!(std::abs(e) > 1e-12 * big)) return {};
    std::vector<double> t(z(n), 0.0), x(z(n), 0.0);
    dgemv('T', n, n, 1.0, A.data(), n, b.data(), 1, 0.0, t.data(), 1);
    for (i64 k = 0; k < n; ++k)
        t[z(k)] /= ev[z(k)];
    dgemv('N', n, n, 1.0, A.data(), n, t.data(), 1, 0.0, x.data(), 1);
    return x;
}

// The fit is one analysis among many: a system without a solution is reported and the fit skipped.
void singular_warning(std::ostream& out) {
    out << "\n WARNING: esp fit: the linear system is singular; no charges can be fitted\n\n";
}

} // namespace

void errorp(const std::string& routine, const std::string& message, bool fatal, std::ostream& out) {
    out << "\n ERROR in <" << routine << "> :\n " << message << "\n\n";
    if (fatal) quit(" abend ");
}

// ---- fit points ----

namespace {

// The first word of text (after blanks and '=') read as the word readers read it and blanked out of text;
// quiet: without the readers' warnings for a word that is no number (then 0 and text unchanged). A
// number outside its domain stops the run in both forms.
i64 shell_count(std::string& text, i64& n, std::string_view where, bool quiet) {
    // a count below one drops its entry, so any whole number is read here
    i64 len = 0;
    if (!quiet) return rdintg(text, n, 1, len, number_domain::integer(), "points", where), len;
    const std::string w = first_word(text);
    if (!read_count_in(w, n, number_domain::integer(), "points", where)) return 0;
    text.replace(text.find(w), w.size(), w.size(), ' ');
    return i64(w.size());
}
i64 shell_real(std::string& text, double& v, const number_domain& d, std::string_view field, std::string_view where,
               bool quiet) {
    if (!quiet) return next_real_in(text, v, d, field, where);
    const std::string w = first_word(text);
    if (!read_real_in(w, v, d, field, where)) return 0;
    text.replace(text.find(w), w.size(), w.size(), ' ');
    return i64(w.size());
}
// The word after a count that is no integer: read as a real and dropped with its entry, so that a NaN or
// an infinity there goes as quietly as any other number.
void skip_real(std::string& text, bool quiet) {
    const std::string w = first_word(text);
    i64 len = 0;
    if (nonfinite_number(w)) {
        std::string word;
        if (!quiet) return rdchar(text, word, 80, len);
        text.replace(text.find(w), w.size(), w.size(), ' ');
        return;
    }
    double d = 0;
    if (!quiet) return rdreal(text, d, 1, len, number_domain::finite(), "increment", "");
    if (read_real_in(w, d, number_domain::finite(), "increment", "")) text.replace(text.find(w), w.size(), w.size(), ' ');
}

esp_shells read_shells(const std::string& control, std::vector<double>& radii, bool kollman, std::ostream& out,
                       bool quiet);

} // namespace

esp_shells vdwinp(const std::string& control, std::vector<double>& radii, bool kollman, std::ostream& out) {
    return read_shells(control, radii, kollman, out, false);
}

namespace {

esp_shells read_shells(const std::string& control, std::vector<double>& radii, bool kollman, std::ostream& out,
                       bool quiet) {
    esp_shells s;
    const auto lines = file_lines(control, "vdwinp", out);
    std::vector<std::string> g;
    if (!group_texts(lines, "$esp_fit", 8, g, "vdwinp", "$vdw_fit : unexpected EOF", out)) return s;
    s.found = true;
    bool refine_read = false;
    // An atom's sphere needs a radius: an increment at or below minus the smallest radius leaves none.
    const double smallest = radii.empty() ? 0.0 : *std::min_element(radii.begin(), radii.end());
    double requested = 0; // fit points over all shells
    for (std::string t : g) {
        // The numbers after "shell" and "refine" go through the number readers, which report a word they
        // cannot read and take each number they read out of the line.
        const std::string where = number_place("$esp_fit", control, t);
        t.resize(std::max<std::size_t>(t.size(), 80), ' ');
        i64 b = 0, e = 0;
        for (nextwd(t, 0, b, e); b > 0; nextwd(t, e, b, e)) {
            const std::string w = t.substr(z(b - 1), z(e - b + 1));
            if (w != "shell" && w != "refine") continue;
            std::string rest = t.substr(z(e));
            if (w == "shell") {
                i64 n = 0, ld = 0;
                double d = 0;
                const std::string count_word = first_word(rest);
                const i64 ln = shell_count(rest, n, where, quiet);
                // a count that is no integer is skipped with the reader's warning, its word then read as
                // the increment and the entry dropped; after a count the increment is a real of its own
                if (ln <= 0) {
                    skip_real(rest, quiet);
                } else {
                    // an entry of fewer than one point is dropped whatever its increment
                    ld = shell_real(rest, d,
                                    n >= 1 ? number_domain::finite().above(-smallest) : number_domain::finite(),
                                    "increment", where, quiet);
                    if (n >= 1 && ld > 0) {
                        checked_count(n, count_word, number_domain::count(1).costing(fit_point_bytes), "points",
                                      where);
                        requested += double(n);
                    }
                }
                if (ln > 0 && n >= 1 && ld > 0) s.shells.push_back({n, d});
            } else {
                double r = 0;
                // a non-positive threshold leaves the default; a NaN or infinite one is no threshold
                const i64 lr = shell_real(rest, r, number_domain::finite(), "refine", where, quiet);
                if (lr > 0 && r > 0) s.refine = r, refine_read = true;
            }
            t = t.substr(0, z(e)) + rest;
        }
    }
    if (!refine_read) s.refine = 0.001;
    if (!s.shells.empty()) {
        require_memory("$esp_fit: " + count_text(requested) + " fit points", requested * fit_point_bytes);
        return s;
    }
    s.automatic = true;
    double r2 = 0;
    // the automatic counts follow from the radii ($vdw_radii may hold any positive radius)
    const auto automatic = [&](double count, int shells) {
        require_memory("$esp_fit: automatic shells of " + count_text(count) + " fit points (from the radii)",
                       count * shells * fit_point_bytes);
        return i64(count);
    };
    if (kollman) {
        for (double& r : radii) {
            r *= 1.4;
            r2 += r * r;
        }
        s.refine = 0.001;
        const i64 n = automatic(std::trunc(30.0 * r2), 5);
        for (int j = 1; j <= 5; ++j)
            s.shells.push_back({n, (j - 1) * 0.378});
    } else {
        for (double r : radii)
            r2 += r * r;
        s.shells.push_back({automatic(std::trunc(1000.0 * r2), 1), 1.0});
        out << " automatic shell generation used, i.e.:\n"
            << fstr("(a,i8,a)", "radii: bragg-slater radii,", s.shells[0].npoints, " points");
    }
    return s;
}

} // namespace

bool forbid(const structure& mol, const std::vector<double>& radii, double d, i64 j, const double p[3],
            int mode) {
    const i64 n = mol.natoms;
    const double* aj = &mol.xyz[z(3 * (j - 1))];
    for (i64 i = 1; i <= n; ++i) {
        if (i == j) continue;
        const double t = radii[z(i - 1)] + d, r = dist(p, &mol.xyz[z(3 * (i - 1))]);
        if (t * t > r * r) return true;
    }
    if (mode == 1) return false;
    const double o = radii[z(j - 1)] + d;
    for (i64 i = 1; i <= n; ++i) {
        if (i == j) continue;
        const double t = radii[z(i - 1)] + d;
        const double* ai = &mol.xyz[z(3 * (i - 1))];
        const double D = dist(ai, aj);
        if (D * D > (o + t) * (o + t) || D == 0.0) continue;
        const double s = ((ai[0] - aj[0]) * (p[0] - aj[0]) + (ai[1] - aj[1]) * (p[1] - aj[1]) +
                          (ai[2] - aj[2]) * (p[2] - aj[2])) /
                         D;
        if (s > (D + (o * o - t * t) / D) / 2) return true;
    }
    return false;
}

bool refine(const structure& mol, const std::vector<double>& radii, double d, i64 j, double p[3],
            double alpha, double t, double& largest, std::ostream& out) {
    const auto rho = [&](const double* q) {
        double r = 0;
        for (i64 k = 0; k < mol.natoms; ++k)
            r += std::exp(-alpha * dist(q, &mol.xyz[z(3 * k)]) / (radii[z(k)] + d));
        return r;
    };
    const double* a = &mol.xyz[z(3 * (j - 1))];
    const double p0[3] = {p[0], p[1], p[2]};
    if (rho(p0) <= t) return true;
    const double step[3] = {0.1 * (p0[0] - a[0]), 0.1 * (p0[1] - a[1]), 0.1 * (p0[2] - a[2])};
    double in[3] = {p0[0], p0[1], p0[2]}, cur[3] = {p0[0], p0[1], p0[2]};
    int n = 0;
    while (rho(cur) > t) {
        if (++n > 1000) return false;
        for (int k = 0; k < 3; ++k) {
            in[k] = cur[k];
            cur[k] += step[k];
        }
    }
    double outer[3] = {cur[0], cur[1], cur[2]};
    n = 0;
    while (std::abs(in[0] - outer[0]) >= 1e-6 || std::abs(in[1] - outer[1]) >= 1e-6 ||
           std::abs(in[2] - outer[2]) >= 1e-6) {
        if (++n > 999) return false;
        double mid[3];
        for (int k = 0; k < 3; ++k)
            mid[k] = 0.5 * (in[k] + outer[k]);
        double* end = rho(mid) < t ? outer : in;
        for (int k = 0; k < 3; ++k)
            end[k] = mid[k];
    }
    for (int k = 0; k < 3; ++k)
        p[k] = 0.5 * (in[k] + outer[k]);
    const double g = 100.0 * dist(p, a) / dist(p0, a) - 100.0;
    if (g > 1.0) out << fstr("(a,f5.1,a)", " WARNING from <refine> : pumpup = ", g, "%");
    largest = std::max(largest, g);
    return true;
}

esp_classes maxat(const esp_symmetry& sym, i64 natoms) {
    esp_classes c;
    c.rep.assign(z(natoms), 0);
    c.idx.assign(z(natoms), 0);
    for (i64 i = 1; i <= natoms; ++i) {
        i64 r = i;
        for (i64 k = 1; k <= sym.nsym; ++k)
            r = std::max(r, sym.image_of(i, k, natoms));
        c.rep[z(i - 1)] = r;
    }
    for (i64 i = 1; i <= natoms; ++i) {
        if (c.rep[z(i - 1)] != i) continue;
        ++c.nq;
        for (i64 a = 1; a <= natoms; ++a)
            if (c.rep[z(a - 1)] == i) c.idx[z(a - 1)] = c.nq;
    }
    return c;
}

namespace {

// R_k q for operation k (from 1).
std::array<double, 3> image_point(const esp_symmetry& sym, i64 k, const double* q) {
    const double* R = &sym.ops[z(9 * (k - 1))];
    return {R[0] * q[0] + R[3] * q[1] + R[6] * q[2], R[1] * q[0] + R[4] * q[1] + R[7] * q[2],
            R[2] * q[0] + R[5] * q[1] + R[8] * q[2]};
}

bool same_point(const double* a, const double* b, double tol) {
    return std::abs(a[0] - b[0]) < tol && std::abs(a[1] - b[1]) < tol && std::abs(a[2] - b[2]) < tol;
}

} // namespace

i64 sygrid(const esp_symmetry& sym, i64 natoms, i64 j, const double p[3], std::vector<double>& images) {
    images.assign(p, p + 3);
    for (i64 k = 2; k <= sym.nsym; ++k) {
        if (sym.image_of(j, k, natoms) != j) continue;
        const auto q = image_point(sym, k, p);
        bool stored = false;
        for (std::size_t m = 0; m < images.size() && !stored; m += 3)
            stored = same_point(&images[m], q.data(), 0.001);
        if (!stored) images.insert(images.end(), q.begin(), q.end());
    }
    return i64(images.size() / 3);
}

i64 is_old(const double p[3], const std::vector<double>& list, const esp_symmetry& sym, i64 first, i64 last,
           double tol) {
    for (i64 i = first; i <= last; ++i) {
        const double* q = &list[z(3 * (i - 1))];
        if (same_point(p, q, tol)) return i;
        for (i64 k = 2; k <= sym.nsym; ++k)
            if (same_point(p, image_point(sym, k, q).data(), tol)) return i;
    }
    return 0;
}

void vdwpart2(const esp_symmetry& sym, esp_shells& s, esp_points& pts) {
    if (sym.nsym < 2) return;
    esp_points kept;
    i64 start = 1; // first point of the shell in pts, from 1
    for (auto& sh : s.shells) {
        const i64 first_kept = kept.size() + 1;
        for (i64 p = start; p < start + sh.npoints; ++p) {
            const double* x = &pts.xyz[z(3 * (p - 1))];
            if (p > start && is_old(x, kept.xyz, sym, first_kept, kept.size(), 0.001) != 0) continue;
            kept.xyz.insert(kept.xyz.end(), x, x + 3);
            kept.weight.push_back(pts.weight[z(p - 1)]);
        }
        start += sh.npoints;
        sh.npoints = kept.size() - first_kept + 1;
    }
    pts = std::move(kept);
}

esp_points vdw(const structure& mol, const std::vector<double>& radii, esp_shells& s, std::ostream& out,
               const esp_symmetry& sym) {
    esp_points pts;
    const double alpha = std::log(1.0e6);
    const double pi = std::numbers::pi;
    // The spheres of the atoms are independent: each is filled on its own over the run's threads, with its
    // points and warnings kept apart, and they are joined in atom order as one pass would have made them.
    struct sphere {
        std::vector<double> xyz, weight;
        std::ostringstream warnings;
        bool failed = false;
    };
    const i64 nat = mol.natoms;
    const i64 nwork = std::max<i64>(1, std::min<i64>(run_threads(), nat));
    const esp_classes cls = maxat(sym, nat);
    std::vector<i64> size(z(nat), 0); // class size of each representative
    for (i64 a = 0; a < nat; ++a)
        ++size[z(cls.rep[z(a)] - 1)];
    for (auto& sh : s.shells) {
        const double d = sh.increment;
        double S = 0;
        for (i64 j = 0; j < mol.natoms; ++j)
            if (cls.rep[z(j)] == j + 1) S += (radii[z(j)] + d) * (radii[z(j)] + d);
        std::vector<sphere> sp(z(nat));
        run_shares(nwork, [&](i64 me) {
            std::vector<double> images;
            for (i64 j = 1 + me; j <= nat; j += nwork) {
                if (cls.rep[z(j - 1)] != j) continue;
                sphere& o = sp[z(j - 1)];
                double largest = 0;
                const double R = radii[z(j - 1)] + d;
                const i64 n = S > 0 ? i64(anint(R * R * double(sh.npoints) / S)) : 0;
                const i64 M = i64(anint(std::sqrt(pi * double(n))));
                const i64 L = M / 2;
                if (L == 0) continue; // no latitude step: no point on this sphere
                const double dtheta = pi / double(L);
                const double* a = &mol.xyz[z(3 * (j - 1))];
                for (i64 k = 1; k <= L + 1 && !o.failed; ++k) {
                    const double c = std::cos(double(k - 1) * dtheta);
                    const double s2 = 1.0 - c * c;
                    const double sn = s2 < 0 ? 0.0 : std::sqrt(s2);
                    const i64 P = i64(anint(sn * double(M)));
                    if (P == 0) continue; // a pole: the circle has no points
                    const double dphi = 2.0 * pi / double(P);
                    for (i64 l = 1; l <= P; ++l) {
                        const double phi = double(l - 1) * dphi;
                        double p[3] = {a[0] + R * sn * std::cos(phi), a[1] + R * sn * std::sin(phi),
                                       a[2] + R * c};
                        if (forbid(mol, radii, d, j, p, 1)) continue;
                        if (!refine(mol, radii, d, j, p, alpha, s.refine, largest, o.warnings)) {
                            o.failed = true;
                            break;
                        }
                        if (forbid(mol, radii, d, j, p, 0)) continue;
                        o.xyz.insert(o.xyz.end(), {p[0], p[1], p[2]});
                        const i64 count = sym.nsym < 2 ? 1 : sygrid(sym, nat, j, p, images);
                        o.weight.push_back(double(size[z(j - 1)] * count));
                    }
                }
            }
        });
        i64 kept = 0;
        for (const sphere& o : sp) {
            out << o.warnings.str();
            if (o.failed) quit(" NO REFINEMENT ");
            pts.xyz.insert(pts.xyz.end(), o.xyz.begin(), o.xyz.end());
            pts.weight.insert(pts.weight.end(), o.weight.begin(), o.weight.end());
            kept += i64(o.xyz.size()) / 3;
        }
        sh.npoints = kept;
    }
    return pts;
}

// ---- constraints ----

std::array<i64, 10> getbnd(const std::string& control, std::ostream& out) {
    std::array<i64, 10> f{};
    f[0] = 1;
    const auto lines = file_lines(control, "getbnd", out);
    std::vector<std::string> g;
    if (!group_texts(lines, "$vdw_fit_constraints", 20, g, "getbnd", "$vdw_fit_constraints : EOF detected",
                     out))
        return f;
    static const char* names[9] = {"x", "y", "z", "xx", "yy", "zz", "xy", "xz", "yz"};
    for (const auto& line : g)
        for (const auto& w : words(line)) {
            for (int k = 0; k < 9; ++k)
                if (w == names[k]) f[z(k + 1)] = 1;
            if (w == "dipole") f[1] = f[2] = f[3] = 1;
            if (w == "quadrupole")
                for (int k = 4; k < 10; ++k)
                    f[z(k)] = 1;
        }
    return f;
}

bool newvec(std::span<double> v, std::span<const double> basis, i64 m, i64 n, double tol) {
    for (i64 b = 0; b < m; ++b) {
        const double s = ddot(n, v.data(), 1, &basis[z(b * n)], 1);
        daxpy(n, -s, &basis[z(b * n)], 1, v.data(), 1);
    }
    const double norm = n > 0 ? std::sqrt(ddot(n, v.data(), 1, v.data(), 1)) : 0.0;
    return tol < norm;
}

esp_constraints mombnd(const structure& mol, const std::vector<i64>& cls, i64 nq,
                       const std::array<i64, 10>& flags, double charge, const std::array<double, 3>& dipole,
                       const std::array<double, 6>& quadrupole, bool print, std::ostream& out) {
    esp_constraints r;
    const i64 n = mol.natoms;
    std::vector<std::vector<double>> cols(1, std::vector<double>(z(nq), 0.0));
    r.c.assign(1, 0.0);
    for (i64 k = 0; k < n; ++k)
        cols[0][z(cls[z(k)] - 1)] += 1.0 / std::sqrt(double(n));
    // An orthonormal basis of the accepted columns: projecting on the normalised columns themselves
    // leaves a remainder whenever they are not orthogonal, so a component that depends on the
    // others (the out-of-plane dipole of a planar molecule in a general orientation) would pass and
    // make the constraints singular.
    std::vector<double> basis(cols[0]);
    if (nq == 1) {
        out << "\n <WARNING> : all charges MUST be zero \n\n";
        r.status = -1;
    }
    const auto& exps = charge_moment_exponents(); // the dipole and second-moment components are 1 .. 9
    for (int comp = 0; comp < 9 && r.status == 0; ++comp) {
        if (flags[z(comp + 1)] == 0) continue;
        const auto& e = exps[z(comp + 1)];
        std::vector<double> v(z(nq), 0.0);
        for (i64 k = 0; k < n; ++k) {
            const double x = mol.xyz[z(3 * k)], y = mol.xyz[z(3 * k + 1)], zz = mol.xyz[z(3 * k + 2)];
            v[z(cls[z(k)] - 1)] += std::pow(x, e[0]) * std::pow(y, e[1]) * std::pow(zz, e[2]);
        }
        if (std::all_of(v.begin(), v.end(), [](double a) { return std::abs(a) <= 1e-14; })) continue;
        const double norm = dnrm2(nq, v.data(), 1);
        if (norm <= 1e-14) continue;
        // Coordinates carry a few digits only: a remainder below a millionth of the vector is the noise
        // of a plane or line written in a general orientation, and a constraint on it would ask for
        // charges of any size. The second projection restores orthogonality lost to rounding.
        std::vector<double> w(v);
        const i64 m = i64(basis.size()) / nq;
        const double tol = std::max(1e-14, 1e-6 * norm);
        newvec(w, basis, m, nq, tol);
        if (!newvec(w, basis, m, nq, tol)) continue;
        const double left = dnrm2(nq, w.data(), 1);
        const bool dip = comp < 3;
        if (print)
            out << "\n " << (dip ? "dipole moment's" : "second moment's") << " component no. "
                << (dip ? comp + 1 : comp - 2) << " will impose another constraint\n\n";
        for (double& a : w)
            a /= left;
        basis.insert(basis.end(), w.begin(), w.end());
        for (double& a : v)
            a /= norm;
        cols.push_back(v);
        r.c.push_back((dip ? dipole[z(comp)] : quadrupole[z(comp - 3)]) / norm);
        if (i64(cols.size()) == nq) {
            out << (dip ? "\n <WARNING> : dipole moment will fix charges \n\n"
                        : "\n <WARNING> : second moment will fix charges \n\n");
            r.status = -1;
        }
    }
    std::fill(cols[0].begin(), cols[0].end(), 0.0);
    for (i64 k = 0; k < n; ++k)
        cols[0][z(cls[z(k)] - 1)] += 1.0;
    r.c[0] = charge;
    r.ncon = i64(cols.size());
    for (const auto& col : cols)
        r.P.insert(r.P.end(), col.begin(), col.end());
    if (print) print_constraints(r, nq, out);
    return r;
}

void print_constraints(const esp_constraints& r, i64 nq, std::ostream& out) {
    out << '\n' << fstr("(a,i5,a)", " in total, there are ", r.ncon, " boundary conditions :") << '\n';
    for (i64 c = 0; c < r.ncon; ++c) {
        i64 terms = 0;
        for (i64 g = 0; g < nq; ++g) {
            const double p = r.P[z(c * nq + g)];
            if (!(std::abs(p) > 1e-14)) continue;
            std::string term = fstr("(f8.4,a,i3)", p, "*", g + 1);
            term.pop_back(); // the terms of one constraint run on
            out << term;
            if (++terms % 5 == 0) out << '\n';
        }
        out << fstr("(a,f8.4)", " = ", r.c[z(c)]);
    }
    out << '\n';
}

// ---- potential ----

std::vector<double> potgrd(const calculation& c, const double* density, const esp_points& pts, bool nuclei,
                           const multmom_set* sites) {
    const basis_view& v = c.view;
    // The density is screened and expanded over its kept primitive pairs once; every point then costs one
    // pass over those pairs. The electrons' part is negative for a positive density, with or without the
    // nuclei.
    const density_pairs pairs(v, std::span<const double>(density, z(v.ncart * (v.ncart + 1) / 2)));
    electrostatic_kinds want;
    want.potential = true;
    std::vector<double> V =
        electrostatics_on_points(pairs, c.mol, pts.xyz, want, true, nuclei).potential;
    if (nuclei && sites != nullptr)
        for (i64 p = 0; p < pts.size(); ++p)
            for (i64 k = 0; k < sites->nsites; ++k) {
                const double r = dist(&pts.xyz[z(3 * p)], &sites->xyz[z(3 * k)]);
                if (r >= 1e-6) V[z(p)] += sites->moments[z(k)] / r;
            }
    return V;
}

// ---- fit ----

std::vector<double> vfit(const std::vector<double>& V, const esp_points& pts, const structure& mol,
                         const std::vector<i64>& cls, i64 nq, const esp_constraints& con,
                         esp_fit_statistics& st, int print, std::ostream& out) {
    const i64 na = mol.natoms, npts = pts.size(), n = nq + con.ncon;
    double Q = con.c[0];
    const double s = std::abs(Q) > 0.5 ? Q / double(na) : 0.0;
    std::vector<double> A(z(n * n), 0.0), B(z(n), 0.0), phi(z(nq));
    // with the shift every constraint row is written for the shifted charges q - s
    for (i64 c = 0; c < con.ncon; ++c) {
        double colsum = 0;
        for (i64 g = 0; g < nq; ++g)
            colsum += con.P[z(c * nq + g)];
        B[z(nq + c)] = con.c[z(c)] - s * colsum;
        for (i64 g = 0; g < nq; ++g)
            A[z(g + (nq + c) * n)] = A[z((nq + c) + g * n)] = con.P[z(c * nq + g)];
    }
    const double wdef = 1.0 / double(npts);
    for (i64 i = 0; i < npts; ++i) {
        std::fill(phi.begin(), phi.end(), 0.0);
        for (i64 k = 0; k < na; ++k) {
            const double r = dist(&pts.xyz[z(3 * i)], &mol.xyz[z(3 * k)]);
            if (r < 1e-6) {
                out << "\n van_der_Waals fit : 1/r -> Infinity \n\n";
                return {};
            }
            phi[z(cls[z(k)] - 1)] += 1.0 / r;
        }
        double v0 = 0;
        for (double f : phi)
            v0 += s * f;
        const double w = pts.weight.size() == std::size_t(npts) ? pts.weight[z(i)] / double(npts) : wdef;
        for (i64 g = 0; g < nq; ++g) {
            for (i64 h = 0; h < nq; ++h)
                A[z(h + g * n)] += w * phi[z(h)] * phi[z(g)];
            B[z(g)] += w * phi[z(g)] * (V[z(i)] - v0);
        }
    }
    const auto X = solve_symmetric(A, B, n);
    if (X.empty()) {
        singular_warning(out);
        return {};
    }
    if (print >= 1) {
        for (i64 j = 0; j < n; ++j) {
            double res = -B[z(j)];
            for (i64 k = 0; k < n; ++k)
                res += A[z(k + j * n)] * X[z(k)];
            out << fstr("(a,i4,a,g20.8,a,g20.8)", " charge for group # ", j + 1, " = ", X[z(j)],
                        " residuum = ", res);
        }
        out << '\n'
            << std::string(72, '-') << '\n'
            << "              GRID POINT                        FIT           EXACT\n"
            << std::string(72, '-') << '\n';
    }
    std::vector<double> q(z(na));
    for (i64 k = 0; k < na; ++k)
        q[z(k)] = X[z(cls[z(k)] - 1)] + s;
    double sw = 0, s2 = 0;
    st = {};
    for (i64 i = 0; i < npts; ++i) {
        double vf = 0;
        for (i64 k = 0; k < na; ++k)
            vf += q[z(k)] / dist(&pts.xyz[z(3 * i)], &mol.xyz[z(3 * k)]);
        if (print >= 1)
            out << fstr("(1x,3f12.6,2x,f14.6,2x,f14.6)", pts.xyz[z(3 * i)], pts.xyz[z(3 * i + 1)],
                        pts.xyz[z(3 * i + 2)], vf, V[z(i)]);
        const double dlt = V[z(i)] - vf;
        const double w = pts.weight.size() == std::size_t(npts) ? pts.weight[z(i)] / double(npts) : wdef;
        sw += w * dlt * dlt;
        s2 += dlt * dlt;
        st.largest = std::max(st.largest, dlt);
        st.smallest = std::min(st.smallest, dlt);
    }
    st.rms = npts > 0 ? std::sqrt(s2 / double(npts)) : 0.0;
    st.lagrangian = 0.5 * sw;
    for (i64 c = 0; c < con.ncon; ++c) {
        double t = -B[z(nq + c)];
        for (i64 g = 0; g < nq; ++g)
            t += A[z(g + (nq + c) * n)] * X[z(g)];
        st.lagrangian += X[z(nq + c)] * t;
    }
    return q;
}

// ---- driver ----

namespace {

// The options line: the first line before "$end" holding "$esp_fit" not followed by a letter or "_";
// found only when the line begins with it.
bool esp_fit_line(const std::string& control, std::string& line, std::ostream& out) {
    for (const auto& l0 : file_lines(control, "fitter", out)) {
        std::string l = l0;
        l.erase(0, l.find_first_not_of(' ') == std::string::npos ? l.size() : l.find_first_not_of(' '));
        if (l.compare(0, 4, "$end") == 0) return false;
        if (l.empty() || l[0] == '#') continue;
        const auto p = l.find("$esp_fit");
        if (p == std::string::npos) continue;
        const auto after = p + 8;
        if (after < l.size() && (std::isalpha(static_cast<unsigned char>(l[after])) || l[after] == '_'))
            continue;
        line = l.substr(0, std::min<std::size_t>(l.size(), 80));
        return p == 0;
    }
    return false;
}

} // namespace

void check_esp_fit_numbers(const calculation& c) {
    std::ostringstream quiet;
    std::string line;
    if (!esp_fit_line(c.control, line, quiet)) return;
    const bool kollman = line.find("resp") != std::string::npos || line.find("kolman") != std::string::npos ||
                         line.find("kollman") != std::string::npos;
    const i64 na = c.mol.natoms;
    std::vector<double> radii(z(na), 0.0);
    std::vector<std::string> symbols(c.mol.symbol.begin(), c.mol.symbol.begin() + na);
    i64 unit = file_utils::getunit("radii in fitter");
    rvdwin(unit, c.control, radii, symbols, na, kollman, quiet);
    file_utils::releaseunit(unit);
    read_shells(c.control, radii, kollman, quiet, true);
}

esp_fit_result fitter(const calculation& c, const density_sets& d, const std::array<double, 35>& moments,
                      std::ostream& out, const multmom_set& sites) {
    esp_fit_result r;
    std::string line;
    if (!esp_fit_line(c.control, line, out)) return r;
    r.ran = true;
    const std::string rule(78, '=');
    out << "\n " << rule << '\n'
        << std::string(14, ' ') << "fit of point charges due to electrostatic potential\n"
        << ' ' << rule << "\n\n";
    const bool resp = line.find("resp") != std::string::npos;
    const bool kollman =
        resp || line.find("kolman") != std::string::npos || line.find("kollman") != std::string::npos;
    if (kollman && !resp)
        out << " using Merz-Kollman parameters as described in\n"
            << " B.H. Besler, K.M. Merz Jr., P.A. Kollman, J. Comput. Chem. 11, 431 (1990)\n"
            << lstr() // the five records are list-directed, the empty one too: one blank
            << " Van-der-Waals radii are taken from:\n"
            << " the van der Waals radius table of the program's atom data\n";
    const auto flags = getbnd(c.control, out);
    // the fit of the analysis works with one symmetry operation whatever the run's group: points around
    // every atom, one charge per atom
    const esp_symmetry sym;
    const i64 na = c.mol.natoms;
    const esp_classes classes = maxat(sym, na);
    const i64 nq = classes.nq;
    const std::vector<i64>& cls = classes.idx;
    const double Q = moments[0];
    const std::array<double, 3> dip = {moments[1], moments[2], moments[3]};
    const std::array<double, 6> quad = {moments[4], moments[5], moments[6],
                                        moments[7], moments[8], moments[9]};
    // the control-file mode of the fit: the constraint messages stay quiet
    r.constraints = mombnd(c.mol, cls, nq, flags, Q, dip, quad, false, out);
    const auto& con = r.constraints;
    if (con.status == -1) {
        r.constraints_only = true;
        // P^T q = c with the square constraint matrix
        std::vector<double> At(z(nq * nq));
        for (i64 i = 0; i < nq; ++i)
            for (i64 j = 0; j < nq; ++j)
                At[z(i + j * nq)] = con.P[z(i * nq + j)];
        std::vector<double> q(z(nq));
        {
            // non-symmetric square system: normal equations keep the one solver
            std::vector<double> N(z(nq * nq), 0.0), rhs(z(nq), 0.0);
            dgemm('T', 'N', nq, nq, nq, 1.0, At.data(), nq, At.data(), nq, 0.0, N.data(), nq);
            dgemv('T', nq, nq, 1.0, At.data(), nq, con.c.data(), 1, 0.0, rhs.data(), 1);
            q = solve_symmetric(N, rhs, nq);
        }
        if (q.empty()) {
            singular_warning(out);
            r.constraints_only = false;
            return r;
        }
        out << "\n CHARGES DUE TO CONSTRAINTS ALONE ARE : \n\n";
        std::vector<double> qa(z(na));
        for (i64 k = 0; k < na; ++k) {
            qa[z(k)] = q[z(cls[z(k)] - 1)];
            out << fstr("(5x,'q(',i4,') = ',f10.6)", k + 1, qa[z(k)]);
        }
        out << '\n';
        std::array<double, 35> m{};
        nucmom(0, 0, 0, std::span<const double>(c.mol.xyz.data(), z(3 * na)), qa, m);
        fitmom(moments, m, "constraints only", 2, 0, out);
        r.charges.push_back(qa);
        return r;
    }
    r.radii.assign(z(na), 0.0);
    {
        std::vector<std::string> symbols(c.mol.symbol.begin(), c.mol.symbol.begin() + na);
        i64 unit = file_utils::getunit("radii in fitter");
        rvdwin(unit, c.control, r.radii, symbols, na, kollman, out);
        file_utils::releaseunit(unit);
    }
    auto shells = vdwinp(c.control, r.radii, kollman, out);
    if (!shells.found) return r;
    r.points = vdw(c.mol, r.radii, shells, out, sym);
    vdwpart2(sym, shells, r.points);
    if (r.points.size() == 0) {
        out << "\n WARNING: esp fit: no fit points are left around the molecule; no charges are fitted\n\n";
        return r;
    }
    // list-directed records, the empty ones holding one blank
    out << lstr() << lstr("ESP input after point reduction treatment:") << lstr()
        << lstr("shell   points   radii added by");
    for (std::size_t k = 0; k < shells.shells.size(); ++k)
        out << fstr("(i4,5x,i8,2x,f10.5)", i64(k + 1), shells.shells[k].npoints, shells.shells[k].increment);
    out << '\n';
    // a threshold given 1e-5 away from the default in decimal is still its neighbour, however the binary
    // values of the two round
    if (std::abs(shells.refine - 0.001) > 1e-5 * (1.0 + 1e-9))
        out << fstr("(a,f15.5)", " refinement using <pot> =", shells.refine);

    // charge constraints: the molecule's charge, then minus the electrons of each further density
    const auto S = one_electron(c, "overlap", integral_basis::cartesian);
    const i64 nc = c.ncart();
    std::vector<double> target(z(d.nsets));
    for (i64 k = 1; k <= d.nsets; ++k) {
        double e = 0;
        const double* D = d.set(k);
        for (i64 i = 0; i < nc; ++i)
            for (i64 j = 0; j <= i; ++j)
                e += S[z(i + j * nc)] * D[z(i * (i + 1) / 2 + j)];
        target[z(k - 1)] = k == 1 ? Q : -e;
    }
    for (i64 k = 1; k <= d.nsets; ++k) {
        auto ck = mombnd(c.mol, cls, nq, flags, target[z(k - 1)], dip, quad, false, out);
        // the potential adds the sites' charges alone: a dipole or a smeared charge would be missing from it
        if (sites.nsites > 0 && (sites.lmax > 0 || sites.gaussian))
            quit("point multipoles/gaussian charges not test for esp fit");
        const auto V = potgrd(c, d.set(k), r.points, k == 1, &sites);
        if (k == 1) {
            r.potential = V;
            if (resp) {
                out << " writing ESP data for Amber to file esp.dat\n";
                std::ostringstream f; // replaced whole: a failure half-way leaves the old file
                f << fstr("(2i5)", na, r.points.size());
                for (i64 a = 0; a < na; ++a)
                    f << fstr("(17x,3e16.7)", c.mol.xyz[z(3 * a)], c.mol.xyz[z(3 * a + 1)],
                              c.mol.xyz[z(3 * a + 2)]);
                for (i64 p = 0; p < r.points.size(); ++p) {
                    checked_real(V[z(p)], "", number_domain::finite(), "the potential at fit point " + std::to_string(p + 1),
                                 "esp.dat");
                    f << fstr("(1x,4e16.7)", V[z(p)], r.points.xyz[z(3 * p)], r.points.xyz[z(3 * p + 1)],
                              r.points.xyz[z(3 * p + 2)]);
                }
                replace_file_or_stop("esp.dat", f.str(), "esp fit");
            }
        }
        esp_fit_statistics st;
        auto q = vfit(V, r.points, c.mol, cls, nq, ck, st, resp ? 1 : 0, out);
        if (q.empty()) {
            // vfit has said why; no table is better than one with meaningless charges
            r.charges.clear();
            r.statistics.clear();
            return r;
        }
        r.charges.push_back(std::move(q));
        r.statistics.push_back(st);
    }
    // the printed columns: charges, and for two spin sets the unpaired electrons (negated spin charges)
    const i64 ncol = d.nsets;
    out << "\n\n"
        << std::string(78, '-') << "\n        charges resulting from fit:\n"
        << std::string(78, '-') << "\n\n";
    // the header texts carry a blank of their own before the one of the list-directed record, which puts
    // "radius/au" over the end of the radius field
    if (ncol == 1) {
        out << lstr(" atom  radius/au   charge");
    } else {
        out << lstr(std::string(19, ' ') + "D(a+b)    D(a-b)")
            << lstr(" atom  radius/au   charge   unpaired");
    }
    for (i64 a = 0; a < na; ++a) {
        std::vector<double> v{r.radii[z(a)], r.charges[0][z(a)]};
        if (ncol == 2) v.push_back(-r.charges[1][z(a)]);
        std::string lb = c.mol.symbol[z(a)];
        lb.resize(2, ' ');
        out << fstr("(i4,1x,a2,4f10.6,3x,3f10.6)", a + 1, lb, v);
    }
    out << "\n Note that the charges are calculated for \n shells at atomic radii (radius/au) plus \n"
        << " the values of each shell given above\n\n deviations:\n";
    const auto stat_row = [&](const char* text, auto get) {
        std::vector<double> v;
        for (i64 k = 0; k < ncol; ++k)
            v.push_back(get(r.statistics[z(k)]));
        out << fstr("(a,3f10.6,3x,3f10.6)", text, v);
    };
    stat_row(" root mean square", [](const esp_fit_statistics& s) { return s.rms; });
    stat_row(" largest positive", [](const esp_fit_statistics& s) { return s.largest; });
    stat_row(" largest negative", [](const esp_fit_statistics& s) { return s.smallest; });
    std::array<double, 35> m{};
    nucmom(0, 0, 0, std::span<const double>(c.mol.xyz.data(), z(3 * na)), r.charges[0], m);
    fitmom(moments, m, "fit", 2, sites.nsites, out);
    return r;
}

void esp_fit(const calculation& c, const density_sets& d, const std::array<double, 20>& moments,
             std::ostream& out, const multmom_set& sites) {
    std::array<double, 35> m{};
    std::copy(moments.begin(), moments.end(), m.begin());
    fitter(c, d, m, out, sites);
}

} // namespace qx
