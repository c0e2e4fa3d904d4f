/*
 * Writes the orbitals and the basis of an atomic run back into the input files as start data,
 * comment lines or a basis entry. atomo, craus and braus follow one course: find the request in
 * the control file, find the file that holds the target group, then rewrite that group through a
 * scratch file. atomo and craus have atomic_shell_irreps sort the irreps into s, p, d and f, and
 * refusals come before the first write. craus and braus comment out their request at the end;
 * atomo leaves its own. The d irrep of order 24 is remembered between requests.
 */
#include "orvexlib/atomic_dumps.hpp"

#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/basis_print.hpp"
#include "utilmod/mo_groups.hpp"

namespace qx {

namespace {

// The position of keyword in the first line of file that holds it (-1 when none); line receives that line.
std::int64_t find_line(std::string_view file, std::string_view keyword, std::string& line) {
    std::int64_t u = file_utils::open_seq(file, {.form = "formatted"});
    // The buffer is 80 blanks before getstr fills it. Callers tell the results apart by value:
    // below 1 means absent, exactly 1 means that the keyword opens the line.
    line.assign(80, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, keyword);
    file_utils::releaseunit(u);
    return ipos;
}

// The file that holds $basis (following file= references); empty when there is none.
std::string basis_file(std::string_view control, std::ostream& out) {
    std::string file;
    std::int64_t ifile = 0, iback = 0;
    std::int64_t u = file_utils::getunit(control);
    namfil(u, control, file, "$basis", 6, "file", 4, 1, ifile, 0, iback);
    file_utils::releaseunit(u);
    if (iback != 0) {
        out << fstr("(/,2a,/)", " NO DEFINITION OF BASIS SETS ($basis) IN ", control);
        return {};
    }
    return std::string(trim_right(file));
}

// Replaces the first occurrence of group (header and body) in file by the one line given.
void replace_group_by_line(std::string_view file, std::string_view group, std::string_view line) {
    std::int64_t iu = file_utils::getunit(file);
    std::int64_t it = file_utils::getunit("tmp.braus");
    // A count of 1 selects the first occurrence and drops its body. The rewrites below that pass
    // -1 keep the body and copy it themselves.
    std::int64_t count = 1;
    plisch(iu, it, 0, count, file, group);
    fio::write_text(it, std::string(line) + "\n");
    plumm(iu, it);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);
}

// The d irrep of the order-24 groups, kept from one request to the next within a run.
std::int64_t order24_d_irrep = 0;

constexpr std::array<const char*, 4> shell_labels = {"s   ", "p   ", "d   ", "f   "};

// The file that holds group, following "output=" and then "file=" references from the control file.
std::string group_file(std::string_view control, std::string_view group) {
    // The key "output" is tried before "file", so a group with both references resolves to its
    // output file. A lookup counts only with iback at 0 and a positive ifile; when neither key
    // succeeds, the control file itself is the answer.
    for (std::string_view key : {std::string_view("output"), std::string_view("file")}) {
        std::string file;
        std::int64_t ifile = 0, iback = 0;
        std::int64_t u = file_utils::getunit(control);
        namfil(u, control, file, group, std::int64_t(group.size()), key, std::int64_t(key.size()), 1, ifile,
               0, iback);
        file_utils::releaseunit(u);
        if (iback == 0 && ifile > 0) return std::string(trim_right(file));
    }
    return std::string(control);
}

// Copies the body lines of the group whose header plisch has just read from iu to it, up to the next line
// beginning with '$' (stepped back over, and echoed when asked) or the end of the file.
void copy_group_body(std::int64_t iu, std::int64_t it, bool echo, std::ostream& out) {
    for (std::string l; fio::read_line(iu, l, 80) == 0;) {
        if (!l.empty() && l[0] == '$') {
            if (echo) out << trim_right(l) << "\n";
            // The header of the next group goes back to the input so that it is carried over with
            // the rest of the file; without this step it would be missing from the rewritten file.
            fio::backspace(iu);
            return;
        }
        fio::write_text(it, std::string(trim_right(l)) + "\n");
    }
}

// The f shell of order 60 lies in two irreps (3 and 4) that must hold the same orbitals.
bool f_partners_agree(const atomic_orbitals& orb, std::string_view what, std::ostream& out) {
    const auto n3 = orb.nmo[2], n4 = orb.nmo[3];
    if (n3 != n4 || orb.nocc[2] != orb.nocc[3]) {
        out << fstr("(a)", what);
        return false;
    }
    // The coefficient blocks of irreps 3 and 4 start behind the squares of the irreps before them,
    // the energies behind the plain counts. With nmo = {6, 4, 1, 1, 3} this gives c3 = 36 + 16 =
    // 52 and e3 = 10, then c4 = 53 and e4 = 11.
    std::int64_t c3 = 0, e3 = 0;
    for (int i = 0; i < 2; ++i) {
        c3 += orb.nmo[std::size_t(i)] * orb.nmo[std::size_t(i)];
        e3 += orb.nmo[std::size_t(i)];
    }
    const std::int64_t c4 = c3 + n3 * n3, e4 = e3 + n3;
    // Only the occupied orbitals are compared, as only they are marked for output: energies to
    // 1e-6, coefficients to 1e-4, both as absolute differences.
    for (std::int64_t k = 1; k <= orb.nocc[2]; ++k) {
        if (std::fabs(orb.eig[e3 + k - 1] - orb.eig[e4 + k - 1]) > 1.0e-6) {
            out << fstr("(a,i3,a)", " cannot provide AO-coefficients (t2,g:eig(", k, "))");
            return false;
        }
        for (std::int64_t i = 1; i <= n3; ++i)
            if (std::fabs(orb.coef[c3 + (k - 1) * n3 + i - 1] - orb.coef[c4 + (k - 1) * n3 + i - 1]) >
                1.0e-4) {
                out << fstr("(2(a,i3,/))", " cannot provide AO-coefficients t2,g: vector =", k,
                            "                                      element=", i);
                return false;
            }
    }
    return true;
}

} // namespace

bool atomic_shell_irreps(const atomic_orbitals& orb, std::string_view request, atomic_shell_lists& lists,
                         std::ostream& out) {
    const bool order60 = orb.group_order == 60, order24 = orb.group_order == 24 && orb.lmaxp1 < 4;
    if (orb.nmo.size() != 5 || orb.nocc.size() != 5 || !(order60 || order24)) return false;
    struct word {
        const char* text;
        std::int64_t irrep;
    };
    // The text is searched for the words in the order of this list, so a later entry overrides an
    // earlier one wherever they stand in the line. With no match the irrep of an earlier request
    // stays in force.
    for (const word w :
         {word{"e**2 t2**0", 3}, word{"t2**3 e**0", 5}, word{"e**4 t2**3", 5}, word{"t2**6 e**2", 3}})
        if (request.find(w.text) != std::string_view::npos) order24_d_irrep = w.irrep;
    if (order60)
        lists.irrep = {1, 2, 5, 3};
    else {
        if (order24_d_irrep == 0) {
            out << lstr("osyr(3)=0");
            return false;
        }
        lists.irrep = {1, 4, order24_d_irrep, 0};
    }
    // Running sums give the start of each irrep: squares for coefficients, counts for energies.
    // With nmo = {3, 0, 1, 2, 1} and p in irrep 4, coff[3] = 9 + 0 + 1 = 10 and eoff[3] = 4, so
    // the two p orbitals get offsets 10 and 12 and energy indices 5 and 6.
    std::vector<std::int64_t> coff(6, 0), eoff(6, 0);
    for (std::size_t i = 0; i < 5; ++i) {
        coff[i + 1] = coff[i] + orb.nmo[i] * orb.nmo[i];
        eoff[i + 1] = eoff[i] + orb.nmo[i];
    }
    lists.offset.clear();
    lists.energy.clear();
    lists.occupied.clear();
    for (std::size_t letter = 0; letter < 4; ++letter) {
        const std::int64_t r = lists.irrep[letter];
        lists.size[letter] = r == 0 ? 0 : orb.nmo[std::size_t(r - 1)];
        for (std::int64_t j = 1; j <= lists.size[letter]; ++j) {
            lists.offset.push_back(coff[std::size_t(r - 1)] + (j - 1) * lists.size[letter]);
            lists.energy.push_back(eoff[std::size_t(r - 1)] + j);
            lists.occupied.push_back(j <= orb.nocc[std::size_t(r - 1)] ? 1 : 0);
        }
    }
    return true;
}

// Both groups are rewritten one after the other in the same file, $ehtdef first, and the units are
// released in between so that the second rewrite starts from the result of the first. A run that
// does not qualify or holds no request returns without a message.
void atomo(const atomo_input& in, std::string_view control_in, std::ostream& out) {
    const atomic_orbitals& orb = in.orb;
    if (orb.nmo.size() != 5 || !(orb.group_order == 60 || (orb.group_order == 24 && orb.lmaxp1 < 4))) return;
    const std::string control(trim_right(control_in));
    std::string line;
    if (find_line(control, "$make ehtao ", line) < 1) return;
    line.replace(0, std::min<std::size_t>(6, line.size()),
                 std::string(std::min<std::size_t>(6, line.size()), ' '));
    wisch(line);
    std::int64_t ierr = 0;
    rembl(line, "=", 1, ierr);
    if (ierr != 0) return;
    std::string state;
    if (const std::size_t p = line.find("state="); p != std::string::npos) {
        std::string rest = line.substr(p + 6);
        std::int64_t nlen = 0;
        std::string word(32, ' ');
        rdchar(rest, word, 32, nlen);
        if (nlen > 0) state = std::string(trim_right(word));
    }
    if (state.empty()) {
        out << lstr(" missing state identifier in $make ehtao ");
        return;
    }
    atomic_shell_lists lists;
    if (!atomic_shell_irreps(orb, line, lists, out)) return;
    const std::string target = group_file(control, "$ehtao ");
    if (orb.group_order == 60 && !f_partners_agree(orb, " cannot provide eht-data (g.neq.t2) ", out)) return;

    // $ehtdef: the count raised by one, the entries kept, the new one last
    std::int64_t n = 0;
    // n stays 0 when the target has no $ehtdef yet, and the new header then says definitions=1.
    // The upper bound of 998 keeps n + 1 within the three digits of the i3 field that writes it.
    if (std::string def; find_line(target, "$ehtdef ", def) >= 1) {
        if (const std::size_t p = def.find("definitions="); p != std::string::npos) {
            std::string rest = def.substr(p + 12);
            std::int64_t nlen = 0;
            // the count of entries, written back raised by one in three places
            rdintg(rest, n, 1, nlen, number_domain::count(0).at_most(998), "definitions",
                   number_place("$ehtdef", target, def));
        }
    }
    std::string entry = state;
    // Nine characters of text and three digits make 12; the cut drops the line end that fstr
    // appends.
    if (in.ncore > 0) entry += " " + fstr("(a,i3)", "   ncore=", in.ncore).substr(0, 12);
    const std::string basis_name(trim_right(in.basis_name));
    // The literal "   basis=" is nine characters long, so entry and basis name may together take
    // 71 of the 80 columns. The message below is a warning only: the entry is written whatever its
    // length.
    const std::string full = entry + "   basis=" + basis_name;
    if (entry.size() + basis_name.size() > 71)
        out << fstr("(/,a,/,a,/,3a)", " WARNING : length of entry for $ehtdef exceeds 80 characters !",
                    "           you should check this entry :", entry, "   basis=", basis_name);
    {
        std::int64_t iu = file_utils::getunit(target), it = file_utils::getunit("tmp.output");
        std::int64_t count = -1;
        plisch(iu, it, 0, count, target, "$ehtdef");
        fio::write_text(it, fstr("(a,i3)", "$ehtdef    definitions=", n + 1));
        copy_group_body(iu, it, false, out);
        fio::write_text(it, full + "\n");
        plumm(iu, it);
        file_utils::releaseunit(iu);
        file_utils::releaseunit(it);
    }

    // $ehtao: the earlier entries, then "*" and the occupied orbitals of the new state
    const std::string title = "$ehtao  " + state;
    out << fstr("(/,4a,/)", " atomic orbitals ", title, " will be written to file ", target);
    std::int64_t iu = file_utils::getunit(target), it = file_utils::getunit("tmp.output");
    std::int64_t count = -1;
    plisch(iu, it, 0, count, target, "$ehtao");
    fio::write_text(it, "$ehtao\n");
    copy_group_body(iu, it, true, out);
    fio::write_text(it, "*\n");
    std::string comment = fstr("(a,f19.10,a)", "# SCF energy is ", in.energy, " a.u.");
    comment.pop_back();
    mo_irreps irr;
    mo_lists ml;
    // The four letters play the part of irreps for wrmo. A letter without orbitals still gets its
    // label and a size of 0, so labels and sizes keep the same positions.
    for (std::size_t letter = 0; letter < 4; ++letter) {
        irr.labels.push_back(shell_labels[letter]);
        irr.nsao.push_back(lists.size[letter]);
    }
    ml.iwosu = lists.offset;
    ml.iwomo = lists.energy;
    ml.iwelch = lists.occupied;
    std::int64_t ncoef = 0, neig = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        ncoef += orb.nmo[i] * orb.nmo[i];
        neig += orb.nmo[i];
    }
    const std::vector<double> coef(orb.coef, orb.coef + ncoef), eig(orb.eig, orb.eig + neig);
    wrmo(it, title, irr, ml, in.format, {"ehtdata"}, {false}, {0}, {true}, {"eigenvalue"}, eig, neig, coef,
         true, comment, in.title, in.unform, out);
    plumm(iu, it);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);
}

namespace {

// The comment block of craus: one table per letter with occupied orbitals, its first three orbital columns
// in a part with the exponents and any further ones in a second part.
std::string craus_block(const craus_input& in, const basis& b, const atomic_shell_lists& lists,
                        const std::array<std::int64_t, 4>& core) {
    const std::string hashes(79, '#');
    std::string t(trim_right(in.title));
    t = t.empty() ? std::string(1, ' ') : t.substr(0, 46);
    std::string out = hashes + "\n" + "# atomic SCF calculation of --->  " + t + "  <---\n";
    out += in.ncore > 0
               ? fstr("(a,f19.10,a,i4,a)", "# SCF energy is ", in.energy, " a.u.    (ncore = ", in.ncore, ")")
               : fstr("(a,f19.10,a,f12.9,a)", "# SCF energy is ", in.energy,
                      " a.u. (virial theorem = ", in.virial, ")");
    out += hashes + "\n" + "#     exponents         coefficients\n";
    std::size_t slot = 0;
    std::int64_t before =
        0; // orbitals of the letters before: the primitives of this letter start behind them
    for (std::size_t letter = 0; letter < 4; ++letter) {
        const std::int64_t n = lists.size[letter];
        std::vector<std::size_t> occupied;
        for (std::int64_t j = 0; j < n; ++j)
            if (lists.occupied[slot + std::size_t(j)] == 1) occupied.push_back(slot + std::size_t(j));
        // Shell number of the lowest orbital shown: l + 1, raised by one for each closed core
        // shell of 2(2l + 1) electrons. With 12 p electrons in the core it is 2 + 12 / 6 = 4, so
        // the first p column is headed 4p.
        const std::int64_t first =
            std::int64_t(letter) + 1 + core[letter] / (2 * (2 * std::int64_t(letter) + 1));
        // the first three columns with the exponents, then one part with all the remaining columns
        const std::size_t nocc = occupied.size(), split = std::min<std::size_t>(nocc, 3);
        // Five occupied orbitals give the parts 0 to 3 and 3 to 5, two give 0 to 2 and an empty
        // second part. With none both parts are empty, and the letter leaves no trace in the
        // block.
        for (const auto& [part, end] : {std::pair{std::size_t(0), split}, std::pair{split, nocc}}) {
            if (part == end) continue;
            std::string head = "#" + std::string(17, ' ');
            // A heading is 8 + 1 + 4 + 5 = 18 characters wide, like the e18.11 and f18.7 columns
            // beneath it, and relies on the four-character shell labels.
            for (std::size_t k = part; k < end; ++k)
                head += std::string(8, ' ') + fstr("(i1)", first + std::int64_t(k)).substr(0, 1) +
                        shell_labels[letter] + std::string(5, ' ');
            out += head + "\n";
            for (std::int64_t i = 1; i <= n; ++i) {
                std::string row = "#  ";
                // The exponent index counts from 1 and takes one primitive per orbital, so the
                // table holds for an uncontracted basis whose primitives stand in the order s, p,
                // d, f.
                row += part == 0 ? fstr("(e18.11)", b.ex[std::size_t(before + i)]).substr(0, 18)
                                 : std::string(18, ' ');
                for (std::size_t k = part; k < end; ++k)
                    row += fstr("(e18.11)", in.orb.coef[lists.offset[occupied[k]] + i - 1]).substr(0, 18);
                out += row + "\n";
            }
            std::string eig = "#  eigenvalue ", occ = "#  occupation    ";
            for (std::size_t k = part; k < end; ++k) {
                // The energy index counts from 1, the arrays from 0. The occupation shown is alpha
                // plus beta for one component, with the number of components written in front for
                // p, d and f, such as "3 * " for p.
                const std::int64_t e = lists.energy[occupied[k]] - 1;
                eig += fstr("(f18.7)", in.orb.eig[e]).substr(0, 18);
                const std::string v = fstr("(f9.7)", in.occ_alpha[e] + in.occ_beta[e]).substr(0, 9);
                occ += letter == 0 ? std::string(6, ' ') + v + "   "
                                   : "  " + std::to_string(2 * letter + 1) + " * " + v + "   ";
            }
            out += eig + "\n" + occ + "\n";
        }
        slot += std::size_t(n);
        before += n;
    }
    return out + hashes + "\n";
}

} // namespace

void craus(const craus_input& in, const basis& b, std::string_view control_in, std::ostream& out) {
    const atomic_orbitals& orb = in.orb;
    if (orb.nmo.size() != 5 || !(orb.group_order == 60 || (orb.group_order == 24 && orb.lmaxp1 < 4))) return;
    const std::string control(trim_right(control_in));
    std::string line;
    if (find_line(control, "$dump ao coefficients", line) < 1) return;
    out << lstr(" norbs :", orb.nocc[0], orb.nocc[1], orb.nocc[2], orb.nocc[3], orb.nocc[4]);
    atomic_shell_lists lists;
    if (!atomic_shell_irreps(orb, line, lists, out)) return;
    const std::string target = basis_file(control, out);
    if (target.empty()) return;
    if (orb.group_order == 60 && !f_partners_agree(orb, " cannot provide AO-coefficients (g.neq.t2)", out))
        return;
    std::array<std::int64_t, 4> core{};
    if (in.ncore > 0) {
        std::string sym = in.symbol;
        std::int64_t ierr = 0, n4[4] = {0, 0, 0, 0};
        nspdf(nuchar(sym), in.ncore, n4, ierr);
        if (ierr != 0) {
            out << lstr() << lstr(" ecp mismatch for element ", pad_to(in.symbol, 2).substr(0, 2))
                << lstr(" cannot provide AO-coefficients ") << lstr();
            return;
        }
        core = {n4[0], n4[1], n4[2], n4[3]};
    }

    // the block stands right behind the line naming the atom's basis set
    const std::string name = pad_to(b.basnam.size() > 1 ? b.basnam[1] : std::string(), 80);
    std::int64_t iu = file_utils::getunit(target), it = file_utils::getunit("tmp.craus");
    std::int64_t count = -1;
    plisch(iu, it, 0, count, target, "$basis");
    // The header plisch has just read is stepped back over so that the loop copies it like the
    // other lines; the test for "$basis " keeps that header from ending the loop.
    fio::backspace(iu);
    for (std::string l; fio::read_line(iu, l, 80) == 0;) {
        if (l[0] != '#' && l[0] == '$' && l.find("$basis ") == std::string::npos) {
            fio::backspace(iu);
            break;
        }
        fio::write_text(it, std::string(trim_right(l)) + "\n");
        // Copying stops behind the name, and the block goes in there. If no line matches, the loop
        // runs to the next group or the end of the file, and the block closes the $basis group.
        if (l[0] != '#' && l == name) break;
    }
    fio::write_text(it, craus_block(in, b, lists, core));
    plumm(iu, it);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);
    replace_group_by_line(control, "$dump ao coefficients", "#$dump ao coefficients");
}

void braus(const basis& b, double energy, double virial, std::int64_t necp, std::string_view control_in,
           std::ostream& out) {
    modtrace("init", "braus");
    const std::string control(trim_right(control_in));
    std::string line;
    if (find_line(control, "$dump basis set", line) < 1) {
        modtrace("exit", "braus");
        return;
    }
    // Nothing is touched before the target of the dump is known.
    const std::string target = basis_file(control, out);
    if (target.empty()) {
        modtrace("exit", "braus");
        return;
    }
    std::string global;
    // Position 1 is required, so a line that already reads "#$global", with the keyword at 2, is
    // not turned again. The body of the group goes with its header, and only the commented header
    // line remains.
    if (find_line(control, "$global", global) == 1)
        replace_group_by_line(control, "$global", "#" + std::string(trim_right(global)));

    std::string comment = necp > 0 ? fstr("(a,f19.10,a)", "# SCF energy is ", energy, " a.u.")
                                   : fstr("(a,f19.10,2a,f12.9,a)", "# SCF energy is ", energy, " a.u.",
                                          " (virial theorem = ", virial, ")");
    comment.pop_back();

    // The writer puts out the record's coefficient list, which carries the primitive normalisation; the dump
    // gives it the coefficients as read, so that the entry reads back as the same basis.
    basis dump = b;
    dump.cs = dump.csinp;
    // c numbers the contractions through all types and must advance for the long ones too. With
    // two contractions in type 1 and three in type 2 it runs from 1 to 2, then from 3 to 5. Only a
    // contraction with a single primitive has its coefficient set to 1.
    std::int64_t c = 0;
    for (std::int64_t t = 1; t <= dump.nbastyp; ++t)
        for (std::int64_t k = 0; k < dump.nconbas[std::size_t(t)]; ++k) {
            const auto sc = std::size_t(++c);
            if (dump.iconu[sc] == 1) dump.cs[std::size_t(dump.ipt1[sc])] = 1.0;
        }
    std::int64_t iu = file_utils::getunit(target);
    std::int64_t it = file_utils::getunit("tmp.braus");
    basout(target, dump.nbastyp, dump, 2, comment, iu, it, 0, out);
    // The target can be the control file itself, so its units are released before the request line
    // is replaced there.
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);

    replace_group_by_line(control, "$dump basis set", "#$dump basis set");
    modtrace("exit", "braus");
}

} // namespace qx
