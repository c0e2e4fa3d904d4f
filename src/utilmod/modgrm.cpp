/*
 * Collects the listed orbitals of each irrep with their energies, sorts them by energy across the
 * irreps and writes the table as the $mo-diagram group of the control file. A first look at the
 * file finds out whether the group is there and what its line says; without the group nothing is
 * written. The rewrite goes through a temporary unit, with plisch called before the new text and
 * plumm after it.
 */
#include "utilmod/modgrm.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "algebralib/sorting.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/text.hpp"

namespace qx {

void modgrm(const std::vector<std::string>& labels, const std::vector<std::int64_t>& s,
            const std::vector<std::int64_t>& r, const double* eig, const double* occ, std::int64_t ntot,
            std::int64_t& mode, bool uhf, std::string_view control, std::ostream& out) {
    const std::string ctl(trim_right(control));
    std::int64_t u = file_utils::open_seq(ctl, {.form = "formatted"});
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, "$mo-diagram");
    file_utils::releaseunit(u);
    if (ipos < 1) return;
    // UHF leaves before mode is looked at, so mode keeps its value there even when the group line
    // says "only".
    if (uhf) {
        out << fstr("(/,2a,/)", " data group $mo-diagram (currently)", " cannot provided in UHF modus !");
        return;
    }
    if (mode == 1) {
        if (line.find("only") == std::string::npos) return;
        mode = -1;
    }
    const std::size_t nirrep = s.size();
    std::vector<double> e;
    std::vector<std::int64_t> pos, sym;
    std::int64_t off = 0;
    std::int64_t counted = 0;
    for (std::size_t g = 0; g < nirrep; ++g) {
        // The heading counts irreps with entries, but the rows keep the full numbering: s = 2, 0,
        // 4 gives nirreps= 2 and rows of irreps 1 and 3.
        if (s[g] > 0) ++counted;
        // Keeps the reads inside the ntot energies: with ntot = 10, off = 8 and r = 5 just 2
        // orbitals are taken. An irrep beyond the end of r lists none.
        const std::int64_t rg = std::min(g < r.size() ? r[g] : 0, std::max<std::int64_t>(ntot - off, 0));
        for (std::int64_t k = 1; k <= rg; ++k) {
            if (static_cast<std::int64_t>(e.size()) >= ntot) break;
            e.push_back(eig[off + k - 1]);
            pos.push_back(k);
            const double o = occ ? occ[ntot + off + k - 1] : 0.0;
            // Irreps count from 1 here so that the sign can mark an open shell: -3 is an
            // open-shell orbital of irrep 3.
            sym.push_back(std::abs(o) > 1.0e-6 ? -std::int64_t(g + 1) : std::int64_t(g + 1));
        }
        off += s[g];
    }
    std::vector<std::int64_t> idx(e.size());
    sorti(std::int64_t(e.size()), e, idx);

    std::int64_t ic = file_utils::getunit("control");
    std::int64_t it = file_utils::getunit("tmp.output");
    std::int64_t count = 1;
    plisch(ic, it, 0, count, ctl, "$mo-diagram");
    std::string text = fstr("(a,i5)", "$mo-diagram         nirreps=", counted);
    text += "# irrep  mo-label          orbital energy\n";
    for (std::int64_t k : idx) {
        const std::size_t j = std::size_t(k - 1);
        const std::int64_t g = std::abs(sym[j]);
        const std::string lab =
            pad_to(std::size_t(g - 1) < labels.size() ? labels[std::size_t(g - 1)] : "", 4);
        if (sym[j] < 0)
            text += fstr("(3x,i3,3x,i4,a4,10x,f15.6,5x,'open-shell')", g, pos[j], lab, e[j]);
        else
            text += fstr("(2x,i3,3x,i4,a4,10x,f15.6)", g, pos[j], lab, e[j]);
    }
    fio::write_text(it, text);
    plumm(ic, it);
    file_utils::releaseunit(ic);
    file_utils::releaseunit(it);
    out << fstr("(/,3x,3a,/)", "***  data block $mo-diagram written onto file <", ctl, ">  ***");
}

} // namespace qx
