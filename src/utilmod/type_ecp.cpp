#include "utilmod/type_ecp.hpp"

#include "utilib/control_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/atoms_io.hpp"
#include "utilmod/judged_reals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>

namespace qx {

namespace type_ecp {

namespace {
std::size_t cap(std::int64_t n) { return std::size_t(std::max<std::int64_t>(n, 0)); }
} // namespace

void allocate_ecp(std::int64_t n, ecp_record& r) {
    deallocate_ecp(r);
    r.natoms = n;
    r.necp = 0;
    r.iecp.assign(cap(n), 0);
    r.ncore.assign(cap(n), 0);
    r.ecpname.assign(cap(n), std::string(80, ' '));
    r.allocated = true;
}

void deallocate_ecp(ecp_record& r) {
    r.iecp.clear();
    r.ncore.clear();
    r.ecpname.clear();
    r.allocated = false;
    deallocate_ecpparam(r.ecp);
    deallocate_ecpparam(r.ecpso);
}

void mpi_bcast_ecp(ecp_record&, const mpiparam&) {}

std::int64_t sizeof_ecp(const ecp_record& r) {
    std::int64_t n = 2;
    if (r.allocated) n += 3 * std::max<std::int64_t>(r.natoms, 0);
    return n + sizeof_ecpparam(r.ecp) + sizeof_ecpparam(r.ecpso);
}

void allocate_ecpparam(ecpparam& p, std::int64_t n, std::int64_t lmax, std::int64_t nterm) {
    deallocate_ecpparam(p);
    p.necp = 0;
    p.mxecp = n;
    p.mxl = lmax;
    p.mxterm = nterm;
    for (auto* v : {&p.nterm, &p.nblk, &p.naux}) v->assign(cap(n), 0);
    p.ifirst.assign(cap(lmax + 1) * cap(n), 0);
    p.ilast.assign(cap(lmax + 1) * cap(n), 0);
    p.npow.assign(cap(nterm), 0);
    p.coef.assign(cap(nterm), 0.0);
    p.alpha.assign(cap(nterm), 0.0);
    p.allocated = true;
}

void deallocate_ecpparam(ecpparam& p) {
    for (auto* v : {&p.nterm, &p.nblk, &p.naux, &p.ifirst, &p.ilast, &p.npow}) v->clear();
    p.coef.clear();
    p.alpha.clear();
    p.necp = p.mxecp = p.mxl = p.mxterm = 0;
    p.allocated = false;
}

void allocate_ecpform(ecpform& f, std::int64_t n1, std::int64_t n2, std::int64_t n3) {
    deallocate_ecpform(f);
    f.n1 = n1;
    f.n2 = n2;
    f.n3 = n3;
    f.pairs.assign(2 * cap(n1), 0.0);
    f.third_a.assign(cap(n3), 0.0);
    f.third_b.assign(cap(n3), 0.0);
    f.second.assign(cap(n2), 0.0);
}

void deallocate_ecpform(ecpform& f) {
    for (auto* v : {&f.pairs, &f.third_a, &f.third_b, &f.second}) v->clear();
    f.n1 = f.n2 = f.n3 = 0;
}

void mpi_bcast_ecpparam(ecpparam&, const mpiparam&) {}

std::int64_t sizeof_ecpparam(const ecpparam& p) {
    if (!p.allocated) return 5;
    return 5 + 3 * cap(p.mxecp) + 2 * cap(p.mxl + 1) * cap(p.mxecp) + 3 * cap(p.mxterm);
}

} // namespace type_ecp

using namespace type_ecp;

void rdecp(std::string_view cntrl, const mpiparam& mpinodes, ecp_record& r, const structure& s) {
    if (!reads_input(mpinodes)) return;
    std::error_code ec;
    if (!std::filesystem::exists(std::string(trim_right(cntrl)), ec)) quit(" Input file not found!");
    atoms_data d;
    d.prepare(s.natoms);
    std::int64_t iprlev = 0, ierror = 0;
    atodef(iprlev, std::span<const std::string>(s.symbol.data(), std::size_t(s.natoms)), cntrl, d, ierror, 6);
    if (ierror != 0) quit(" Fatal error in rdecp <atodef>");
    const name_list& l = d.list(atoms_kind::ecp);
    r.necp = l.count;
    if (std::int64_t(r.ecpname.size()) < l.count) r.ecpname.resize(std::size_t(l.count), std::string(80, ' '));
    for (std::int64_t k = 1; k <= l.count; ++k) r.ecpname[std::size_t(k - 1)] = l.names[std::size_t(k)];
    for (std::int64_t a = 1; a <= s.natoms; ++a) r.iecp[std::size_t(a - 1)] = d.idx(atoms_kind::ecp)[std::size_t(a)];
}

namespace {

void msg(std::ostream& out, const std::string& text) {
    out << fstr("(/,2x,a,/)", text);
}

// The place of a line of an ECP set, for the messages of the reading layer.
std::string ecp_place(std::string_view file, std::string_view line) {
    return number_place("ecp set", file, line);
}

// The integer after keyword (blanks and '=' skipped) within the first 80 columns; false when unreadable.
// The caller judges its range with its own message.
bool header_value(const std::string& line, std::string_view key, std::int64_t& v, std::string_view file) {
    const std::string head = line.substr(0, 80);
    const std::size_t p = head.find(key);
    if (p == std::string::npos) return false;
    std::string rest = head.substr(p + key.size());
    std::int64_t nlen = 0;
    rdintg(rest, v, -1, nlen, number_domain::integer(), key, ecp_place(file, line));
    return nlen > 0;
}

// The largest coefficient of an ECP term taken, in hartree: its rounding in double precision,
// c * DBL_EPSILON, falls on the potential's matrix elements, and beyond 1e-3 / DBL_EPSILON (4.5e12)
// that is more than a millihartree (with 1e13 in the def2 potential of iodine, hydrogen iodide ends
// with an energy of asterisks and exit status 0). Real potentials stay below 1e4.
constexpr double largest_coefficient = 1e-3 / std::numeric_limits<double>::epsilon();

std::string coefficient_range() {
    char s[64];
    std::snprintf(s, sizeof s, "%.3e to %.3e", -largest_coefficient, largest_coefficient);
    return s;
}

// Reads a term line: the coefficient, the power n of r and the Gaussian exponent. Returns the message
// of its first fault (prefix before the reader's own messages), empty when the term reads. Numbers that
// are no numbers a potential can have are refused with the line they stand in: a NaN coefficient would
// read on into a finite but wrong energy, a power below 0 makes the term r^(n-2) too singular at the
// nucleus to integrate, an exponent of 0 or below never falls off.
std::string read_term(std::string line, double& c, std::int64_t& n, double& a, std::string_view prefix,
                      std::string_view file) {
    const std::string text(trim_right(line));
    const std::string p(prefix);
    const std::string where = ecp_place(file, text);
    std::int64_t nlen = next_judged_real(line, c, "coefficient", where);
    if (nlen == not_finite_word) return p + "coefficient of an ecp term is not a finite number, in line: " + text;
    if (nlen < 1) return p + "error in reading coefficient of gaussian";
    if (std::abs(c) > largest_coefficient)
        return p + "coefficient of an ecp term is outside " + coefficient_range() + ", in line: " + text;
    rdintg(line, n, 1, nlen, number_domain::integer(), "power of r", where);
    if (nlen < 1) return p + "error in reading exponent of r";
    if (n < 0) return p + "power of r of an ecp term is below 0, in line: " + text;
    nlen = next_judged_real(line, a, "exponent", where);
    if (nlen == not_finite_word || (nlen >= 1 && a <= 0))
        return p + "exponent of an ecp term is not a finite number above 0, in line: " + text;
    if (nlen < 1) return p + "error in reading exponent of gaussian";
    return {};
}

} // namespace

void rdecpparam(std::int64_t unit, std::int64_t k, ecpparam& sc, ecpparam& so, std::int64_t& ncore,
                std::int64_t& status, bool drop_s, std::ostream& out) {
    status = -1;
    const std::int64_t cap_b = sc.mxl + 1, cap_bso = so.mxl + 1;
    auto F = [](ecpparam& p, std::int64_t b, std::int64_t kk) -> std::int64_t& {
        return p.ifirst[std::size_t((kk - 1) * (p.mxl + 1) + b - 1)];
    };
    auto L = [](ecpparam& p, std::int64_t b, std::int64_t kk) -> std::int64_t& {
        return p.ilast[std::size_t((kk - 1) * (p.mxl + 1) + b - 1)];
    };
    for (std::int64_t b = 1; b <= cap_b; ++b) F(sc, b, k) = 1, L(sc, b, k) = 0;
    for (std::int64_t b = 1; b <= cap_bso; ++b) F(so, b, k) = 1, L(so, b, k) = 0;
    so.nblk[std::size_t(k - 1)] = 0;
    std::int64_t s0 = 0, t0 = 0;
    for (std::int64_t j = 1; j < k; ++j) {
        s0 += sc.nterm[std::size_t(j - 1)];
        t0 += so.nterm[std::size_t(j - 1)];
    }
    std::string line;
    const std::string file = fio::inquire_unit(unit).name;
    auto next = [&]() {
        for (;;) {
            if (fio::read_line(unit, line, 1024) != 0) return false;
            wisch(line);
            if (line[0] == ' ' || line[0] == '#') continue;
            return true;
        }
    };
    if (!next() || line[0] == '*') return msg(out, "rdecpparam : end of file encountered - sorry");
    std::int64_t lmax = 0, lsomax = 0;
    // A negative count would raise the nuclear charge; a negative lmax leaves no local block to hold the
    // terms. Both are refused as unreadable.
    if (!header_value(line, "ncore", ncore, file) || ncore < 0)
        return msg(out, "cannot read ncore = number of core electrons");
    if (!header_value(line, "lmax", lmax, file) || lmax < 0)
        return msg(out, "cannot read lmax = max. l-quantum number");
    const std::int64_t nb = lmax + 1;
    sc.nblk[std::size_t(k - 1)] = nb;
    if (nb > cap_b) {
        out << lstr("ecps with lmax > ", cap_b - 1, " not allowed");
        return;
    }
    const bool has_so = line.find("lsomax") != std::string::npos;
    if (has_so) {
        if (!header_value(line, "lsomax", lsomax, file)) {
            msg(out, "cannot read lsomax = max. SO l-quantum number");
            lsomax = 0;
        }
        // The spin-orbit blocks, less the s block when it is dropped, are stored in as many rows as the
        // record has; a larger lsomax would lay the blocks of one atom over the next one's.
        const std::int64_t largest = drop_s ? cap_bso : cap_bso - 1;
        if (lsomax > largest) {
            out << lstr("ecp-so data with lsomax > ", largest, " not allowed");
            return;
        }
        so.nblk[std::size_t(k - 1)] = lsomax + 1;
    }
    constexpr std::string_view letters = "spdfghiklmnoqrtuvwxyz";
    std::int64_t f = s0, cur = 0;
    for (;;) {
        if (!next()) return msg(out, "rdecpparam : end of file encountered - sorry");
        if (line[0] == '*') break;
        const std::size_t li = letters.substr(0, 8).find(line[0]);
        if (li != std::string_view::npos) {
            const std::int64_t j = std::int64_t(li) + 1;
            if (j > nb) return msg(out, "ecp data are for an illegal l-quantum number");
            F(sc, j, k) = f + 1;
            if (cur >= 1) L(sc, cur, k) = f;
            cur = j;
            continue;
        }
        if (cur == 0) return;
        if (++f > sc.mxterm) {
            msg(out, "too many primitive ecp terms");
            quit("fatal error in rdecpparam.");
        }
        double c = 0, a = 0;
        std::int64_t n = 0;
        if (const std::string why = read_term(line, c, n, a, "", file); !why.empty()) return msg(out, why);
        sc.coef[std::size_t(f - 1)] = c;
        sc.npow[std::size_t(f - 1)] = n;
        sc.alpha[std::size_t(f - 1)] = a;
    }
    if (cur >= 1) L(sc, cur, k) = f;
    sc.nterm[std::size_t(k - 1)] = f - s0;
    {
        const std::int64_t fl = F(sc, nb, k), ll = L(sc, nb, k);
        for (std::int64_t b = nb; b >= 2; --b) {
            F(sc, b, k) = F(sc, b - 1, k);
            L(sc, b, k) = L(sc, b - 1, k);
        }
        F(sc, 1, k) = fl;
        L(sc, 1, k) = ll;
    }
    if (has_so) {
        status = 1;
        std::int64_t h = t0, c = 0;
        bool ok = true;
        const std::int64_t nbso = lsomax + 1;
        for (;;) {
            if (!next()) {
                msg(out, "rdecpparam : end of file encountered - sorry");
                ok = false;
                break;
            }
            if (line[0] == '*') {
                if (c >= 1) L(so, c, k) = h;
                so.nterm[std::size_t(k - 1)] = h - t0;
                break;
            }
            const std::size_t li = letters.substr(0, std::size_t(std::min<std::int64_t>(cap_bso, 21))).find(line[0]);
            if (li != std::string_view::npos) {
                const std::int64_t j = std::int64_t(li) + 1;
                if (j > nbso) {
                    // The scalar part stands, but an unreadable spin-orbit part is an error of the block.
                    msg(out, "ecp-so data are for an illegal l-quantum number");
                    ok = false;
                    break;
                }
                F(so, j, k) = h + 1;
                if (c >= 1) L(so, c, k) = h;
                c = j;
                continue;
            }
            if (c == 0) quit(" rdecpparam_so:1 ");
            if (++h > so.mxterm) quit("too many primitive ecp-so terms");
            std::int64_t n = 0;
            double cc = 0, a = 0;
            if (const std::string why = read_term(line, cc, n, a, "ecp-so: ", file); !why.empty()) {
                msg(out, why);
                ok = false;
                break;
            }
            so.coef[std::size_t(h - 1)] = cc;
            so.npow[std::size_t(h - 1)] = n;
            so.alpha[std::size_t(h - 1)] = a;
        }
        if (!ok) {
            status = -1;
            return;
        }
    }
    if (drop_s) {
        for (std::int64_t b = 1; b < cap_bso; ++b) {
            F(so, b, k) = F(so, b + 1, k);
            L(so, b, k) = L(so, b + 1, k);
        }
        so.nblk[std::size_t(k - 1)] -= 1;
    }
    status = 1;
}

void wrecp(std::int64_t unit, std::int64_t nblk, const ecpparam& p, std::int64_t k) {
    constexpr std::string_view letters = "spdfghiklmnoqrtuvwxyz";
    auto F = [&](std::int64_t b) { return p.ifirst[std::size_t((k - 1) * (p.mxl + 1) + b - 1)]; };
    auto L = [&](std::int64_t b) { return p.ilast[std::size_t((k - 1) * (p.mxl + 1) + b - 1)]; };
    std::string s = "#        coefficient   r^n          exponent\n";
    s += std::string(1, letters[std::size_t(nblk - 1)]) + "\n";
    auto terms = [&](std::int64_t b) {
        for (std::int64_t t = F(b); t <= L(b); ++t)
            s += fstr("(f20.7,i5,f20.7)", p.coef[std::size_t(t - 1)], p.npow[std::size_t(t - 1)], p.alpha[std::size_t(t - 1)]);
    };
    terms(1);
    for (std::int64_t i = 1; i <= nblk - 1; ++i) {
        s += std::string(1, letters[std::size_t(i - 1)]) + "-" + std::string(1, letters[std::size_t(nblk - 1)]) + "\n";
        terms(i + 1);
    }
    s += "*\n";
    fio::write_text(unit, s);
}

void wrecp_so(std::int64_t unit, std::int64_t nblk, const ecpparam& p, std::int64_t k) {
    constexpr std::string_view letters = "spdfghiklmnoqrtuvwxyz";
    std::string s;
    for (std::int64_t i = 1; i <= nblk - 1; ++i) {
        s += std::string(1, letters[std::size_t(i)]) + "\n";
        const std::size_t o = std::size_t((k - 1) * (p.mxl + 1) + i);
        for (std::int64_t t = p.ifirst[o]; t <= p.ilast[o]; ++t)
            s += fstr("(f20.7,i5,f20.7)", p.coef[std::size_t(t - 1)], p.npow[std::size_t(t - 1)], p.alpha[std::size_t(t - 1)]);
    }
    s += "*\n";
    fio::write_text(unit, s);
}

} // namespace qx
