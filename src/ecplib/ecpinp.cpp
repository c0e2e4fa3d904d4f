#include "ecplib/ecpinp.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "pdummylib/smpi.hpp"

namespace qx {

namespace {

void out(std::string_view text) { fio::write_text(6, text); }

std::string left_justify(const std::string& s) {
    const std::size_t p = s.find_first_not_of(' ');
    return p == std::string::npos ? std::string() : s.substr(p);
}

std::string term_line(std::int64_t pow, double coef, double zeta) {
    return fstr("(f20.7,i5,f20.7)", coef, pow, zeta);
}

// The integer after key ("key = n", "key=n", "key n"); false when the key is missing or unreadable.
bool key_integer(const std::string& line, std::string_view key, std::int64_t& value, bool& present) {
    const std::size_t p = line.find(key);
    present = p != std::string::npos;
    if (!present) return false;
    std::size_t q = p + key.size();
    while (q < line.size() && (line[q] == ' ' || line[q] == '=')) ++q;
    std::size_t e = q;
    while (e < line.size() && line[e] != ' ' && line[e] != ',') ++e;
    if (e == q) return false;
    const char* b = line.data() + q;
    const auto r = std::from_chars(b, line.data() + e, value);
    return r.ec == std::errc() && r.ptr == line.data() + e;
}

// Next significant line (left-justified, empty and '#' lines skipped); false at end of file.
bool next_line(std::int64_t unit, std::string& line) {
    std::string buf;
    while (fio::read_line(unit, buf, 1024) == 0) {
        line = std::string(trim_right(left_justify(buf)));
        if (line.empty() || line[0] == '#') continue;
        return true;
    }
    return false;
}

// Reads block rows up to a line beginning with '*': heading letters open rows, term lines fill them.
// Returns 1 on success, -1 after a message (or silently for a term line before any heading).
std::int64_t read_rows(std::int64_t unit, std::int64_t k, type_ecp::ecpparam& par, std::int64_t rows, std::int64_t& nterm,
                       bool so) {
    const std::string pre = so ? "ecp-so: " : "";
    const std::string letters = "spdfghik";
    std::int64_t cur = 0;
    std::string line;
    while (true) {
        if (!next_line(unit, line)) {
            out(lstr("rdecpparam : end of file encountered - sorry"));
            return -1;
        }
        if (line[0] == '*') return 1;
        const std::size_t l = letters.find(static_cast<char>(std::tolower(static_cast<unsigned char>(line[0]))));
        if (l != std::string::npos && std::isalpha(static_cast<unsigned char>(line[0]))) {
            if (so && (l < 1 || l > 4)) {
                // The angular-momentum list of the spin-orbit integrals holds the projectors p to g only;
                // data for any other l would otherwise be accepted and silently dropped.
                out(lstr(pre + "spin-orbit data for l =", static_cast<std::int64_t>(l),
                         "are not supported (only p, d, f and g projectors)"));
                return -1;
            }
            if (static_cast<std::int64_t>(l) + 1 > rows) {
                out(lstr(pre + (so ? "ecp-so data are for an illegal l-quantum number"
                                   : "ecp data are for an illegal l-quantum number")));
                return -1;
            }
            cur = static_cast<std::int64_t>(l) + 1;
            ecp_first(par, cur, k) = nterm + 1;
            ecp_last(par, cur, k) = nterm;
            continue;
        }
        if (cur == 0) return -1;
        std::istringstream is(line);
        double c = 0.0, z = 0.0;
        std::int64_t n = 0;
        std::string w1, w2, w3;
        is >> w1 >> w2 >> w3;
        std::int64_t st = lread(w1, c);
        if (w1.empty() || st != 0) {
            out(lstr(pre + "error in reading coefficient of gaussian"));
            return -1;
        }
        if (w2.empty() || lread(w2, n) != 0) {
            out(lstr(pre + "error in reading exponent of r"));
            return -1;
        }
        if (w3.empty() || lread(w3, z) != 0) {
            out(lstr(pre + "error in reading exponent of gaussian"));
            return -1;
        }
        if (nterm >= par.mxterm) {
            out(lstr(so ? "too many primitive ecp-so terms" : "too many primitive ecp terms"));
            quit("fatal error in rdecpparam.");
        }
        par.npow[nterm] = n;
        par.coef[nterm] = c;
        par.alpha[nterm] = z;
        ++nterm;
        ecp_last(par, cur, k) = nterm;
    }
}

// The data block of ECP type k from the line after its star line (the terms of type k follow those of
// types 1..k-1). Returns 1 when read, -1 after its message.
std::int64_t read_ecp_block(std::int64_t unit, std::int64_t k, std::vector<std::int64_t>& nterms,
                        std::int64_t& ncore, type_ecp::ecpparam& par, std::int64_t mxblock, std::vector<std::int64_t>& nsoterms,
                        type_ecp::ecpparam& so, bool shift) {
    for (std::int64_t r = 1; r <= mxblock; ++r) {
        ecp_first(par, r, k) = ecp_first(so, r, k) = 1;
        ecp_last(par, r, k) = ecp_last(so, r, k) = 0;
    }
    std::int64_t nterm = 0, nsot = 0;
    for (std::int64_t t = 1; t < k; ++t) {
        nterm += nterms[t - 1];
        nsot += nsoterms[t - 1];
    }
    const std::int64_t start = nterm;
    std::string line;
    if (!next_line(unit, line) || line[0] == '*') {
        out(lstr("rdecpparam : end of file encountered - sorry"));
        return -1;
    }
    bool present = false;
    if (!key_integer(line, "ncore", ncore, present)) {
        out(lstr("cannot read ncore = number of core electrons"));
        return -1;
    }
    std::int64_t lmax = 0;
    if (!key_integer(line, "lmax", lmax, present) || lmax < 0) {
        out(lstr("cannot read lmax = max. l-quantum number"));
        return -1;
    }
    const std::int64_t nblk = lmax + 1;
    if (nblk > mxblock) {
        out(lstr("ecps with lmax >", mxblock - 1, "not allowed"));
        return -1;
    }
    std::int64_t lsomax = 0, solmax = 0;
    if (key_integer(line, "lsomax", lsomax, present)) {
        solmax = lsomax + 1;
    } else if (present) {
        out(lstr("cannot read lsomax = max. SO l-quantum number"));
    }
    par.nblk[k - 1] = nblk;
    if (read_rows(unit, k, par, nblk, nterm, false) != 1) return -1;
    nterms[k - 1] = nterm - start;
    // The local part (row lmax+1) becomes row 1, the projectors l = 0..lmax-1 rows 2..lmax+1.
    {
        std::vector<std::int64_t> f(nblk), l(nblk);
        for (std::int64_t r = 1; r <= nblk; ++r) {
            f[r - 1] = ecp_first(par, r, k);
            l[r - 1] = ecp_last(par, r, k);
        }
        ecp_first(par, 1, k) = f[nblk - 1];
        ecp_last(par, 1, k) = l[nblk - 1];
        for (std::int64_t r = 1; r < nblk; ++r) {
            ecp_first(par, r + 1, k) = f[r - 1];
            ecp_last(par, r + 1, k) = l[r - 1];
        }
    }
    so.nblk[k - 1] = solmax;
    if (solmax > 0) {
        if (solmax > mxblock) {
            out(lstr("ecp-so: ecps with lsomax >", mxblock - 1, "not allowed"));
            return -1;
        }
        const std::int64_t s0 = nsot;
        if (read_rows(unit, k, so, solmax, nsot, true) != 1) return -1;
        nsoterms[k - 1] = nsot - s0;
    } else {
        nsoterms[k - 1] = 0;
    }
    if (shift) {
        for (std::int64_t r = 1; r < mxblock; ++r) {
            ecp_first(so, r, k) = ecp_first(so, r + 1, k);
            ecp_last(so, r, k) = ecp_last(so, r + 1, k);
        }
        so.nblk[k - 1] -= 1;
    }
    return 1;
}

} // namespace

void ecpinp(type_ecp::ecp_record& ecp, std::vector<double>& charges, const structure& mol, std::int64_t& iprint,
            std::int64_t /*mxblock*/, std::string_view controlfile, const mpiparam& mpinodes) {
    type_ecp::ecpparam& par = ecp.ecp;
    type_ecp::ecpparam& so = ecp.ecpso;
    const std::int64_t natoms = mol.natoms;
    std::int64_t nt = 0;
    for (std::int64_t i = 0; i < natoms; ++i) nt = std::max(nt, ecp.iecp[i]);
    par.necp = nt;
    if (nt == 0) return;
    out(lstr("number of unique ecp types :", nt));

    std::vector<std::int64_t> ncoretype(std::max<std::int64_t>(natoms, nt), 0), nterms(ncoretype.size(), 0),
        nsoterms(ncoretype.size(), 0);
    auto tail = [] {
        out("\n  <ecpinp> : cannot assign ecp data\n\n");
        quit("fatal error in ecpinp.");
    };
    if (!mpinodes.parallel || mpinodes.nprocs <= 1 || mpinodes.master) {
        std::int64_t unit = file_utils::getunit(controlfile);
        std::string found;
        std::int64_t ifile = 0, iback = 0;
        namfil(unit, controlfile, found, "$ecp ", 5, "file", 4, 1, ifile, 1, iback);
        if (iback == 1) {
            file_utils::releaseunit(unit);
            out(lstr("improper data block $ecp encountered !"));
            tail();
        }
        std::string fname = std::string(trim_right(found));
        if (const std::size_t b = fname.find(' '); b != std::string::npos) fname.resize(b);
        fio::open_spec spec;
        spec.file = fname;
        spec.status = fio::file_status::old_file;
        if (fio::open(unit, spec) != 0) {
            file_utils::releaseunit(unit);
            out(lstr("improper data block $ecp encountered !"));
            tail();
        }
        auto fail = [&](std::string_view lines) {
            file_utils::releaseunit(unit);
            out(lines);
            tail();
        };
        std::string line(80, ' ');
        std::int64_t ipos = 0;
        getstr(unit, 1, ipos, line, "$ecp ");
        if (ipos < 1) fail(lstr("missing data block $ecp "));
        iprint = std::max(iprint, nstr(line, "?", 80, 1));
        for (std::int64_t k = 1; k <= nt; ++k) {
            const std::string nick = pad_to(ecp.ecpname[k - 1], 80);
            const std::string nickt(trim_right(nick));
            getstr(unit, 1, ipos, line, "$ecp ");
            // The nickname is sought within $ecp only: a block of a later group is no ECP data.
            bool found_nick = false;
            std::string buf;
            while (fio::read_line(unit, buf, 80) == 0) {
                const std::string l = pad_to(left_justify(buf), 80);
                if (trim_right(l).empty() || l[0] == '#') continue;
                if (l[0] == '$') break;
                if (l == nick) {
                    found_nick = true;
                    break;
                }
            }
            if (!found_nick)
                fail("\n " + std::string(" ecpinp abend : ecp set with nickname ") + nickt + "\n " +
                     " is not contained within file " + fname + "\n\n");
            const std::string f4 = "\n " + std::string(" ecpinp abend : ecp set with nickname ") + nickt + "\n " +
                                   " cannot be read in properly \n\n";
            bool star = false;
            while (fio::read_line(unit, buf, 80) == 0) {
                const std::string l = left_justify(buf);
                if (trim_right(l).empty() || l[0] == '#') continue;
                if (l[0] == '$') break;
                if (l[0] == '*') {
                    star = true;
                    break;
                }
            }
            if (!star) fail(f4);
            const std::int64_t st = read_ecp_block(unit, k, nterms, ncoretype[k - 1], par, 6, nsoterms, so, true);
            so.nterm[k - 1] = nsoterms[k - 1];
            if (st <= 0) fail(f4);
        }
        file_utils::releaseunit(unit);
    }
    so.necp = nt;
    if (mpinodes.parallel && mpinodes.nprocs > 1) {
        type_ecp::mpi_bcast_ecpparam(par, mpinodes);
        type_ecp::mpi_bcast_ecpparam(so, mpinodes);
        smpi::smpi_bcast_1d_integer(ncoretype.data(), nt, mpinodes);
    }
    if (par.mxl + 1 > 8) {
        out(lstr("Xdata dimension too small in ecpinp"));
        out(lstr("(Recompile ecplib/ecpinp)"));
        tail();
    }
    // Type columns and centre columns share the arrays: stage the type columns first.
    const std::int64_t nr = par.mxl + 1;
    std::vector<std::int64_t> tf(nr * nt), tl(nr * nt), tclmax(nt), sf(nr * nt), sl(nr * nt), sclmax(nt);
    for (std::int64_t k = 1; k <= nt; ++k) {
        tclmax[k - 1] = par.nblk[k - 1];
        sclmax[k - 1] = so.nblk[k - 1];
        for (std::int64_t r = 1; r <= nr; ++r) {
            tf[(r - 1) + nr * (k - 1)] = ecp_first(par, r, k);
            tl[(r - 1) + nr * (k - 1)] = ecp_last(par, r, k);
            sf[(r - 1) + nr * (k - 1)] = ecp_first(so, r, k);
            sl[(r - 1) + nr * (k - 1)] = ecp_last(so, r, k);
        }
    }

    std::fill(ecp.ncore.begin(), ecp.ncore.end(), 0);
    par.necp = 0;
    par.nblkmax = 0;
    bool nocore = false;
    for (std::int64_t i = 1; i <= natoms; ++i) {
        const std::int64_t k = ecp.iecp[i - 1];
        if (k == 0 || charges[i - 1] == 0.0) continue;
        ecp.ncore[i - 1] = ncoretype[k - 1];
        if (ncoretype[k - 1] == 0) {
            std::string text = nocore ? "" : "\n";
            text += fstr("(a,i4,a,i4,a)", " for atom no. ", i, " and ecp type no. ", k, " there are no core electrons ! ");
            out(text);
            nocore = true;
            continue;
        }
        const std::int64_t c = ++par.necp;
        charges[i - 1] = std::max(0.0, charges[i - 1] - static_cast<double>(ncoretype[k - 1]));
        par.nterm[c - 1] = i;
        par.nblkmax = std::max(par.nblkmax, tclmax[k - 1]);
    }
    if (nocore) out("\n");
    so.necp = par.necp;

    std::int64_t start = 1;
    for (std::int64_t c = 1; c <= par.necp; ++c) {
        const std::int64_t k = ecp.iecp[par.nterm[c - 1] - 1];
        par.nblk[c - 1] = tclmax[k - 1];
        par.naux[c - 1] = start;
        start += par.nblk[c - 1];
        for (std::int64_t r = 1; r <= par.nblk[c - 1]; ++r) {
            ecp_first(par, r, c) = tf[(r - 1) + nr * (k - 1)];
            ecp_last(par, r, c) = tl[(r - 1) + nr * (k - 1)];
        }
    }
    for (std::int64_t i = 1; i <= natoms; ++i) {
        const std::int64_t k = ecp.iecp[i - 1];
        so.nblk[i - 1] = k == 0 ? 0 : sclmax[k - 1];
        for (std::int64_t r = 1; r <= so.nblk[i - 1]; ++r) {
            ecp_first(so, r, i) = sf[(r - 1) + nr * (k - 1)];
            ecp_last(so, r, i) = sl[(r - 1) + nr * (k - 1)];
        }
    }
    par.nblkmax = 0;
    for (std::int64_t c = 1; c <= par.necp; ++c) par.nblkmax = std::max(par.nblkmax, par.nblk[c - 1]);
    so.nblkmax = 0;
    for (std::int64_t i = 1; i <= natoms; ++i) so.nblkmax = std::max(so.nblkmax, so.nblk[i - 1]);

    if (iprint >= 1) {
        const std::string dashes = "          ------------------\n";
        std::string text = "\n";
        text += dashes;
        text += "          -ecp- potential(s)\n";
        text += dashes;
        for (std::int64_t c = 1; c <= par.necp; ++c) {
            const std::int64_t i = par.nterm[c - 1];
            const std::int64_t k = ecp.iecp[i - 1];
            const std::string nick(trim_right(pad_to(ecp.ecpname[k - 1], 80)));
            std::string label = fstr("(a,i4)", " center", i);
            label.pop_back();
            label += "  " + nick;
            if (label.size() > 80) label.resize(80);
            std::int64_t j = 0;
            for (std::int64_t e = 1; e < c && j == 0; ++e)
                if (ecp.iecp[par.nterm[e - 1] - 1] == k) j = par.nterm[e - 1];
            const std::string first = label + fstr("(a,i3,a,i3,a,i2)", "  (ecp no.", c, ")  ncore =", ecp.ncore[i - 1],
                                                   ",  lmax =", par.nblk[c - 1] - 1);
            if (j != 0) {
                std::string two = " ";
                two.append(nick, 0, std::min<std::size_t>(2, nick.size()));
                two += ")";
                text += "\n";
                text += first;
                text += fstr("(a,i4,a)", "  (equal to center", j, two);
            } else if (iprint == 1) {
                text += "\n" + first;
            } else {
                text += "\n";
                out(text);
                text.clear();
                wrecp(6, par.nblk[c - 1], par, c);
            }
        }
        out(text);
    }
}

void kwx_get_ecppar(type_ecp::ecp_record& ecp, std::int64_t& iprint, std::vector<double>& charges,
                    const structure& mol, std::string_view controlfile, const mpiparam& mpinodes) {
    ecpinp(ecp, charges, mol, iprint, 6, controlfile, mpinodes);
    type_ecp::ecpparam& par = ecp.ecp;
    for (std::int64_t c = 1; c <= par.necp; ++c) par.nblk[c - 1] -= 1;
    if (iprint < 2) return;
    std::string text = lstr("Number of ECP centers                :", par.necp);
    for (std::int64_t c = 1; c <= par.necp; ++c) {
        const std::int64_t i = par.nterm[c - 1];
        const std::int64_t lmax = par.nblk[c - 1];
        const std::string eq(31, '=');
        text += eq + "\n" + lstr("ECP data for atom", i) + eq + "\n\n*\n";
        text += fstr("(a,i4,a,i3)", "    ncore =", ecp.ncore[i - 1], "     lmax=", lmax);
        text += "#        coefficient   r^n          exponent\n";
        auto terms = [&](std::int64_t row) {
            for (std::int64_t t = ecp_first(par, row, c); t <= ecp_last(par, row, c); ++t)
                text += term_line(par.npow[t - 1], par.coef[t - 1], par.alpha[t - 1]);
        };
        text += fstr("(i1)", lmax);
        terms(1);
        for (std::int64_t l = 0; l < lmax; ++l) {
            text += fstr("(i1,a,i1)", l, "-", lmax);
            terms(l + 2);
        }
        text += "*\n";
    }
    out(text);
}

} // namespace qx
