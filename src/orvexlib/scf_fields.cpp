/*
 * Prepares one calculation of a finite-field run by resetting the Hamiltonian and, unless geofield
 * is set, the start orbitals. Only the master node goes past the banner; on the others h and the
 * orbitals stay as passed in. The integrals are read first, then the orbitals, which are
 * orthonormalised with the overlap s supplied by the caller.
 */
#include "orvexlib/scf_fields.hpp"

#include "algebralib/lapack.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/mo_groups.hpp"
#include "utilmod/start_guess.hpp"

#include <algorithm>
#include <iostream>

namespace qx::scf {

void symmoffel(const symmoffel_args& a, std::vector<double>& h, const std::vector<double>& s,
               std::vector<double>& ca, std::vector<double>& ea, std::vector<double>& cb,
               std::vector<double>& eb, const mpiparam& mpinodes, std::ostream& out) {
    const sao_blocks& b = *a.blocks;
    const std::string stars = "**************************************************************";
    out << fstr("(/,9x,a,/,9x,a,i3,a,/,9x,3(a,f8.5),a,/,9x,a,/)", stars,
                "*           And now: Electrostatic Field Number", a.ifield, "           *",
                "*         Ex=", a.field[0], "    Ey=", a.field[1], "    Ez=", a.field[2], "          *",
                stars);
    if (!mpinodes.master) return;
    const i64 ntri = b.ntri();
    i64 unit = file_utils::open_seq(a.oneint);
    // The reads below are sequential and depend on position: the field-free H comes first, then
    // the x, y and z operators. Without the rewind a second field would start reading where the
    // last one stopped.
    if (fio::rewind(unit) != 0) quit("rewind of the one-electron integral file failed");
    h.resize(zu(ntri));
    getvec(unit, h, ntri);
    std::vector<double> work(zu(ntri));
    // Every component is read even if its field is zero, because skipping a read would shift the
    // next one onto the wrong operator. A field of (0, 0, 0.001) thus changes h only through the
    // third.
    for (int c = 0; c < 3 && a.add_field; ++c) {
        getvec(unit, work, ntri);
        daxpy(ntri, a.field[zu(c)], work.data(), 1, h.data(), 1);
    }
    file_utils::releaseunit(unit, "keep");
    // The orbitals passed in are kept here.
    if (a.geofield) return;

    // every field starts from the same orbitals: those of the MO groups, orthonormalised again
    const mo_irreps irr{b.labels, b.n};
    const i64 nmo = b.nmo(), nsq = b.nsq();
    // Both arrays are cleared to full size before reading, so nothing of the previous field's
    // orbitals survives.
    const auto reload = [&](const char* group, std::vector<double>& c, std::vector<double>& e) {
        c.assign(zu(nsq), 0.0);
        e.assign(zu(nmo), 0.0);
        mo_lists lists;
        std::string format;
        i64 icompl = 1;
        moinp_result res;
        moinp(0, a.control, mpinodes, irr, nmo, nsq, a.nocc, lists, format, e, c, icompl, 0, false, res,
              group, a.unform, out);
        if (res.istat != 0) quit(std::string(" faulty orbitals in ") + group);
        virgin(s.data(), c.data(), e.data(), b.n, b.n, b.deg, b.labels, 1, a.reducible_pairs, out);
    };
    if (a.uhf) {
        reload("$uhfmo_alpha ", ca, ea);
        reload("$uhfmo_beta ", cb, eb);
    } else {
        reload("$scfmo ", ca, ea);
    }
}

} // namespace qx::scf
