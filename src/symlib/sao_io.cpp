// SAO listing and labels, $saodel, and the symmetry set-up of one basis set.
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/smpi.hpp"
#include "symlib/held_unit.hpp"
#include "symlib/sao.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/deforb.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <tuple>

namespace qx {

namespace {

// The components of a symmetry-adapted function are exact combinations of the Cartesian-to-spherical
// tables; the threshold below which one counts as zero only clears the rounding of their products. The
// symmetry threshold itself is a tolerance on the structure and can be far larger: taken as this
// threshold it drops real components (water in C2v ends converged at -75.96158 instead of -75.96126
// hartree with one i shell on oxygen at thrsym 0.01, with a g shell at 0.05, and with def2-SVP alone at
// 0.3, where the d functions lose their component 1/(2 sqrt 3)), so it serves here only when it is
// tighter still.
constexpr double sao_coefficient_threshold = 1.0e-8;

} // namespace

using i64 = std::int64_t;

namespace {

std::size_t z(i64 i) {
    return static_cast<std::size_t>(i);
}

const char* const letters = "spdfghiklmnoqrtuvwxyz";

const std::vector<std::string>& spherical_labels() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> v{" ", "x", "y", "z"};
        for (int l = 2; l <= 6; ++l) {
            v.push_back("0");
            for (int k = 1; k <= l; ++k) {
                std::string a = std::to_string(k), b = a;
                a.push_back('a');
                b.push_back('b');
                v.push_back(a);
                v.push_back(b);
            }
        }
        return v;
    }();
    return t;
}

const std::vector<std::string>& cartesian_labels() {
    static const std::vector<std::string> t = {
        " ",     "x",     "y",     "z",     "x2",    "y2",    "z2",    "xy",   "xz",   "yz",    "x3",
        "y3",    "z3",    "x2y",   "x2z",   "y2x",   "y2z",   "z2x",   "z2y",  "xyz",  "x4",    "y4",
        "z4",    "x3y",   "x3z",   "y3x",   "y3z",   "z3x",   "z3y",   "x2y2", "x2z2", "y2z2",  "x2yz",
        "y2xz",  "z2xy",  "x5",    "y5",    "z5",    "x4y",   "x4z",   "y4x",  "y4z",  "z4x",   "z4y",
        "x3y2",  "x3z2",  "y3x2",  "y3z2",  "z3x2",  "z3y2",  "x3yz",  "y3xz", "z3xy", "x2y2z", "x2z2y",
        "y2z2x", "x6",    "y6",    "z6",    "x5y",   "x5z",   "y5x",   "y5z",  "z5x",  "z5y",   "x4y2",
        "x4z2",  "y4x2",  "y4z2",  "z4x2",  "z4y2",  "x4yz",  "y4xz",  "z4xy", "x3y3", "x3z3",  "y3z3",
        "x3y2z", "x3z2y", "y3x2z", "y3z2x", "z3x2y", "z3y2x", "x2y2z2"};
    return t;
}

const std::vector<std::vector<std::string>>& explanations() {
    static const std::vector<std::vector<std::string>> t = {
        {" d0  = (-xx-yy+2zz)/sqrt(12) ", " d1a = xz                    ", " d1b = yz                    ",
         " d2a = xy                    ", " d2b = (xx-yy)/2             "},
        {" f0  = (2zzz-3xxz-3yyz)/sqrt(60) ", " f1a = (-xxx-xyy+4xzz)/sqrt(40)   ",
         " f1b = (-yyy-xxy+4yzz)/sqrt(40)   ", " f2a = xyz                        ",
         " f2b = (xxz-yyz)/2                ", " f3a = (xxx-3xyy)/sqrt(24)        ",
         " f3b = (yyy-3xxy)/sqrt(24)        "},
        {" g0  = (3xxxx+3yyyy+8zzzz+6xxyy-24xxzz-24yyzz)/sqrt(6720) ",
         " g1a = (-3xxxz+4xzzz-3xyyz)/sqrt(168)                     ",
         " g1b = (-3yyyz+4yzzz-3xxyz)/sqrt(168)                     ",
         " g2a = (-xxxy-xyyy+6xyzz)/sqrt(84)                        ",
         " g2b = (xxxx-yyyy-6xxzz+6yyzz)/sqrt(336)                  ",
         " g3a = (xxxz-3xyyz)/sqrt(24)                              ",
         " g3b = (yyyz-3xxyz)/sqrt(24)                              ",
         " g4a = (xxxy-xyyy)/sqrt(12)                               ",
         " g4b = (xxxx+yyyy-6xxyy)/sqrt(192)                        "},
        {" h0  = (8zzzzz+15xxxxz+15yyyyz-40xxzzzz-40yyzzzz+30xxyyz)/sqrt(60480)",
         " h1a = (xxxxx+xyyyy+8xzzzz+2xxxyy-12xxxzz-12xyyzz)/sqrt(4032)",
         " h1b = (yyyyy+xxxxy+8yzzzz+2xxyyy-12yyyzz-12xxyzz)/sqrt(4032)",
         " h2a = (-xxxyz-xyyyz+2xyzzz)/6                            ",
         " h2b = (-xxxxz+yyyyz+2xxzzz-2yyzzz)/12                    ",
         " h3a = (-xxxxx+3xyyyy+2xxxyy+8xxxzz-24xyyzz)/sqrt(3456)   ",
         " h3b = (yyyyy-3xxxxy-2xxyyy-8yyyzz+24xxyzz)/sqrt(3456)    ",
         " h4a = (xxxyz-xyyyz)/sqrt(12)                             ",
         " h4b = (xxxxz+yyyyz-6xxyyz)/sqrt(192)                     ",
         " h5a = (xxxxx+5xyyyy-10xxxyy)/sqrt(1920)                  ",
         " h5b = (yyyyy+5xxxxy-10xxyyy)/sqrt(1920)                  "},
        {" i0  = (-5xxxxxx-5yyyyyy+16zzzzzz-15xxxxyy+90xxxxzz-15xxyyyy+90yyyyzz",
         "        -120xxzzzz-120yyzzzz+180xxyyzz)/sqrt(2661120)",
         " i1a = (10xxxxxz+16xzzzzz+10xyyyyz-40xxxzzz+20xxxyyz-40xyyzzz)/sqrt(126720)",
         " i1b = (10yyyyyz+16yzzzzz+10xxxxyz-40yyyzzz+20xxyyyz-40xxyzzz)/sqrt(126720)",
         " i2a = (xxxxxy+xyyyyy+16xyzzzz+2xxxyyy-16xxxyzz-16xyyyzz)/sqrt(12672)",
         " i2b = (xxxxxx-yyyyyy+xxxxyy-16xxxxzz-xxyyyy+16yyyyzz+16xxzzzz-16yyzzzz)", "       /sqrt(50688)",
         " i3a = (-3xxxxxz+9xyyyyz+8xxxzzz+6xxxyyz-24xyyzzz)/sqrt(12672)",
         " i3b = (3yyyyyz-9xxxxyz-8yyyzzz-6xxyyyz+24xxyzzz)/sqrt(12672)",
         " i4a = (-4xxxxxy+4xyyyyy+40xxxyzz-40xyyyzz)/sqrt(42240)   ",
         " i4b = (-xxxxxx-yyyyyy+5xxxxyy+10xxxxzz+5xxyyyy+10yyyyzz-60xxyyzz)/sqrt(42240)",
         " i5a = (xxxxxz+5xyyyyz-10xxxyyz)/sqrt(1920)               ",
         " i5b = (yyyyyz+5xxxxyz-10xxyyyz)/sqrt(1920)               ",
         " i6a = (6xxxxxy+6xyyyyy-20xxxyyy)/sqrt(23040)             ",
         " i6b = (xxxxxx-yyyyyy-15xxxxyy+15xxyyyy)/sqrt(23040)      "}};
    return t;
}

} // namespace

std::string helpme(i64 ibfoff, const sym_shells& sh, const std::vector<std::string>& atom_labels, i64 aocao,
                   i64 L, const i64* nfunc, std::ostream& out) {
    (void)L;
    i64 count = 0, shell = 0, before = 0;
    for (i64 s = 1; s <= sh.nshell; ++s) {
        const i64 l = sh.lang[z(s - 1)];
        if (l > 7) quit(" max. i-functions allowed here ");
        const i64 n = aocao == 1 ? l * (l + 1) / 2 : nfunc[l - 1];
        if (count + n >= ibfoff) {
            shell = s;
            before = count;
            break;
        }
        count += n;
    }
    if (shell == 0 || ibfoff < 1) {
        out << "\n" << fstr("(a,I10,a)", " <helpme> : ibfoff = ", ibfoff, " => ishell = ??? ") << "\n";
        quit(" inconsistent input ");
    }
    const i64 l = sh.lang[z(shell - 1)], atom = sh.atom[z(shell - 1)];
    i64 run = 0;
    for (i64 s = shell; s >= 1 && sh.lang[z(s - 1)] == l && sh.atom[z(s - 1)] == atom; --s)
        ++run;
    const i64 comp = ibfoff - before;
    i64 start = 0;
    if (aocao == 1)
        start = (l - 1) * l * (l + 1) / 6;
    else {
        const i64 fixed[3] = {0, 1, 4};
        if (l <= 3)
            start = fixed[l - 1];
        else {
            start = 4;
            for (i64 k = 3; k < l; ++k)
                start += nfunc[k - 1];
        }
    }
    const auto& tab = aocao == 1 ? cartesian_labels() : spherical_labels();
    const i64 idx = start + comp - 1;
    const std::string comp_label =
        idx >= 0 && idx < static_cast<i64>(tab.size()) ? tab[z(idx)] : std::string();
    const i64 mag = atom < 0 ? -atom : atom;
    const std::string el = mag >= 1 && mag <= static_cast<i64>(atom_labels.size())
                               ? pad_to(atom_labels[z(mag - 1)], 2).substr(0, 2)
                               : std::string("  ");
    std::string text = fstr("(I3,1X,A2,1X,I4,1X,A1)", mag, el, run, std::string(1, letters[l - 1]));
    text.pop_back(); // line end
    text += pad_to(comp_label, aocao == 1 ? 6 : 3);
    return pad_to(text, 20);
}

void infsao(const saoaotran& tran, const point_group& g, const std::vector<i64>& nsaoir, i64 iprint,
            const sym_shells& sh, const std::vector<std::string>& atom_labels, i64 aocao, i64 L,
            const i64* nfunc, std::ostream& out) {
    std::string text = "\n SYMMETRIZED ATOMIC ORBITALS (SAOS) EXPRESSED IN TERMS";
    text += aocao == 0 ? " OF AOS\n\n" : " OF CAOS\n\n";
    i64 row = 0;
    for (i64 i = 1; i <= g.nsym; ++i) {
        const i64 d = g.irdim[z(i - 1)], n = nsaoir[z(i - 1)];
        text += "\n";
        text += fstr("(a,A4,a,I1,a,I3,a)", " representation ", g.irlab[z(i - 1)], "contains ", d, " *", n,
                     " basis functions ");
        if (iprint == 0 || n <= 0) {
            row += d * n;
            continue;
        }
        std::string colword = d > 1 ? " column " : "        ";
        text += "\n";
        text += fstr("(1X,a,A8,a)", "cumulative   within current  ", colword,
                     "    atom  shell type    coefficient");
        text += " SAO-index   symmetry species\n";
        for (i64 j = 1; j <= d; ++j) {
            // the partner number and four blanks; the line's end that the format adds is not part of the
            // field
            if (d > 1) colword = pad_to(fstr("(I4)", j).substr(0, 4), 8);
            for (i64 k = 1; k <= n; ++k) {
                ++row;
                if (row > tran.nrow) break;
                const i64 e0 = tran.ioff[z(row - 1)], ne = tran.nent(row);
                for (i64 e = e0; e < e0 + ne; ++e) {
                    const std::string lab = helpme(tran.ient[z(e)], sh, atom_labels, aocao, L, nfunc, out);
                    if (e == e0)
                        text +=
                            fstr("(I6,9X,I6,9X,A8,3X,A20,1X,F9.6)", row, k, colword, lab, tran.coef[z(e)]);
                    else
                        text += fstr("(41X,A20,1X,F9.6)", lab, tran.coef[z(e)]);
                }
            }
        }
    }
    i64 lmax = 0;
    for (i64 s = 0; s < sh.nshell; ++s)
        lmax = std::max(lmax, sh.lang[z(s)]);
    if (aocao == 0 && lmax >= 3) {
        static const char* const lists[] = {"d", "d and f", "d, f and g", "d, f, g and h",
                                            "d, f, g, h and i"};
        const i64 top = std::min<i64>(lmax, 7);
        text += "\n explanation of symbols for ";
        text += lists[top - 3];
        text += " functions : \n";
        for (i64 l = 3; l <= top; ++l)
            for (const auto& s : explanations()[z(l - 3)])
                text += s + "\n";
    }
    out << text;
}

void delsao(saoaotran& tran, const point_group& g, std::vector<i64>& nsaoir, std::vector<i64>& isaoshl,
            i64 nsymbf, i64 iprint, std::vector<i64>& isaodel, i64& nsaodel, std::string_view controlfile,
            const mpiparam& process, std::ostream& out) {
    i64 found = 0;
    isaodel.assign(z(std::max<i64>(nsymbf, 0)), 0);
    if (process.master || !process.parallel || process.nprocs == 1) {
        file_utils::open_options opt;
        opt.form = "formatted";
        opt.status = "old";
        held_unit held(file_utils::open_seq(controlfile, opt));
        const i64 unit = held.get();
        if (unit > 0) {
            std::string line(80, ' ');
            i64 ipos = -1;
            getstr(unit, 1, ipos, line, "$saodel");
            if (ipos == 1) {
                found = 1;
                out << "\n flag $saodel has been found \n\n";
                // index lists per irrep into the flags; the values the lines may carry are not used
                std::vector<double> values(z(std::max<i64>(nsymbf, 0)), 0.0);
                i64 status = 0;
                deforb(unit, g.nsym, std::span<const i64>(nsaoir.data(), z(g.nsym)),
                       std::span<const std::string>(g.irlab.data(), z(g.nsym)), isaodel, 0.0, values, iprint,
                       status, "$saodel");
            }
        }
    }
    if (process.parallel && process.nprocs > 1) {
        smpi::smpi_bcast_0d_integer(found, 0, process);
        if (found == 1) smpi::smpi_bcast_1d_integer(isaodel.data(), nsymbf, process);
    }
    nsaodel = 0;
    if (found == 0) return;
    nsaodel = static_cast<i64>(std::count(isaodel.begin(), isaodel.end(), 1));
    if (nsaodel == 0) return;
    if (iprint != 0) {
        std::string text(1, '\n');
        text += fstr("(a,I5,a)", " POINTERS ONTO THE", nsaodel, " SAO'S TO BE DELETED :");
        fortran_format::cached("(19I4)").write(text, std::vector<fitem>(isaodel.begin(), isaodel.end()));
        text += "\n";
        out << text;
    }
    // compaction in SAO order
    i64 row = 0, newrow = 0, newent = 0, flagoff = 0;
    for (i64 i = 1; i <= g.nsym; ++i) {
        const i64 n = nsaoir[z(i - 1)], d = g.irdim[z(i - 1)];
        for (i64 j = 1; j <= d; ++j)
            for (i64 k = 1; k <= n; ++k) {
                ++row;
                if (isaodel[z(flagoff + k - 1)] == 1) continue;
                ++newrow;
                const i64 e0 = tran.ioff[z(row - 1)], ne = tran.nent(row);
                for (i64 e = 0; e < ne; ++e) {
                    tran.ient[z(newent + e)] = tran.ient[z(e0 + e)];
                    tran.coef[z(newent + e)] = tran.coef[z(e0 + e)];
                }
                tran.nent(newrow) = ne;
                tran.ioff[z(newrow - 1)] = newent;
                isaoshl[z(newrow - 1)] = isaoshl[z(row - 1)];
                newent += ne;
            }
        i64 del = 0;
        for (i64 k = 0; k < n; ++k)
            del += isaodel[z(flagoff + k)] == 1 ? 1 : 0;
        flagoff += n;
        nsaoir[z(i - 1)] = n - del;
    }
    for (i64 r = newrow + 1; r <= tran.nrow; ++r)
        tran.nent(r) = 0;
}

void hisym(point_group& g, std::string_view controlfile, const mpiparam& process, i64 L,
           type_redreps::redreps& real, type_redreps::redreps& cart, const i64* nfunc, i64 nbf, i64& nsymbf,
           i64 natoms, const double* coord, const double* charges,
           const std::vector<std::string>& atom_labels, const sym_shells& shells,
           type_symshell::symshell& symshell, type_symnuc::symnuc& symnuc, sao_data& sao, i64 delswitch,
           i64 quiet, std::ostream& out) {
    type_redreps::deallocate_redreps(real);
    type_redreps::deallocate_redreps(cart);
    type_symshell::deallocate_symshell(symshell);
    saoao_tran::deallocate_saoaotran(sao.saoao);
    saoao_tran::deallocate_saoaotran(sao.saocao);
    const i64 nt = g.ntrans;
    i64 ierr = 0;
    nucex(symnuc, g.symop.data(), nt, g.thrsym, coord, natoms, ierr, g.iprint >= 2, out, charges,
          atom_labels.empty() ? nullptr : atom_labels.data());
    if (ierr != 0) quit("nucex&hopp !");
    if (L < 1 || L > 10) quit("hisym: number of angular-momentum values out of range");
    const i64 Lr = std::max<i64>(L, 2);
    std::vector<i64> cdim(z(Lr)), rdim(z(Lr));
    for (i64 v = 1; v <= Lr; ++v) {
        cdim[z(v - 1)] = v * (v + 1) / 2;
        rdim[z(v - 1)] = nfunc[v - 1];
    }
    rdim[0] = 1;
    rdim[1] = 3;
    type_redreps::allocate_redreps(cart, nt, cdim.data(), Lr);
    type_redreps::allocate_redreps(real, nt, rdim.data(), Lr);
    for (auto* r : {&cart, &real}) {
        for (i64 k = 0; k < nt; ++k)
            r->rmat[z(k)] = 1.0;
        std::copy(g.symop.begin(), g.symop.begin() + 9 * nt, r->rmat.begin() + nt);
    }
    pdfgtr(nt, g.symop.data(), cart.rmat.data(), cart.ioff.data(), L, g.iprint, cart.nmat, out);
    dfgrep(nt, g.symop.data(), L, real.ndim.data(), g.iprint, cart.rmat.data(), cart.ioff.data(), cart.nmat,
           real.rmat.data(), real.ioff.data(), real.nmat, real.rchar.data(), out);
    symshell.ntrans = nt;
    symshell.nshell = shells.nshell;
    defsao(g,
           {.nucimage = symnuc.nucimage.data(),
            .ldnuc = symnuc.maxnat,
            .shells = &shells,
            .atom_labels = &atom_labels,
            .natoms = natoms,
            .nbf = nbf,
            .real = &real,
            .L = L,
            .delswitch = delswitch,
            .thrsao = std::min(g.thrsym, sao_coefficient_threshold),
            .nfunc = nfunc,
            .iprint = g.iprint,
            .controlfile = controlfile,
            .process = &process},
           nsymbf, sao, out);
    symshell.iso = sao.iso;
    symshell.maxorb = shells.nshell > 0 ? ivmax(sao.isopos.data(), shells.nshell) : 0;
    if (symshell.maxorb < 0) symshell.maxorb = -symshell.maxorb;
    if (quiet == 0)
        out << fstr("(/,1x,a,i3,/)",
                    "maximum number of shells which are related by symmetry :", symshell.maxorb);
    symshell.ntrans = nt;
    symshell.invop.assign(g.invop.begin(), g.invop.begin() + nt);
    symshell.ishrep.assign(z(shells.nshell), 0);
    for (i64 s = 1; s <= shells.nshell; ++s) {
        i64 m = 0;
        for (i64 k = 1; k <= nt; ++k)
            m = std::max(m, symshell.img(k, s));
        symshell.ishrep[z(s - 1)] = m;
    }
}

} // namespace qx

namespace qx {

sym_shells shells_of(const basis_view& v) {
    sym_shells sh;
    sh.nshell = v.nshell();
    // (l, exponents, coefficients) of each distinct shell type with its primitive offset
    std::map<std::tuple<int, std::vector<double>, std::vector<double>>, i64> types;
    i64 next = 1;
    for (i64 s = 1; s <= v.nshell(); ++s) {
        const shell& g = v[s];
        const auto [it, added] = types.try_emplace({g.l, g.alpha, g.contr}, next);
        if (added) next += static_cast<i64>(g.nprim());
        sh.lang.push_back(g.l + 1);
        sh.atom.push_back(v.shell2atom[z(s - 1)]);
        sh.iprim.push_back(it->second);
        sh.icart.push_back(v.shell2cart[z(s - 1)]);
        sh.ncart.push_back(g.cartesian_size());
        sh.ifunc.push_back(v.shell2bf[z(s - 1)] - 1);
    }
    sh.ifunc.push_back(v.nbf);
    return sh;
}

void hisym(point_group& g, std::string_view controlfile, const mpiparam& process, type_redreps::redreps& real,
           type_redreps::redreps& cart, const i64* nfunc, const sys_struct::structure& mol,
           basis_set::basis& bas, type_symshell::symshell& symshell, type_symnuc::symnuc& symnuc,
           sao_data& sao, i64 delswitch, i64 quiet, std::ostream& out) {
    const sym_shells sh = shells_of(make_basis_view(bas, mol));
    i64 L = 1;
    for (i64 l : sh.lang)
        L = std::max(L, l);
    const i64 nbf = sh.ifunc.back();
    i64 nsymbf = bas.nsymbf > 0 ? bas.nsymbf : nbf;
    std::vector<std::string> labels(
        mol.symbol.begin(), mol.symbol.begin() + std::min<std::size_t>(mol.symbol.size(), z(mol.natoms)));
    hisym(g, controlfile, process, L, real, cart, nfunc, nbf, nsymbf, mol.natoms, mol.xyz.data(),
          mol.charge.size() >= z(mol.natoms) ? mol.charge.data() : nullptr, labels, sh, symshell, symnuc, sao,
          delswitch, quiet, out);
    bas.nsymbf = nsymbf;
}

} // namespace qx
