// Point group, SAOs, occupations, open-shell data, orbital shifts and the restart request of an orvex run.
#include "qvrnix/stages.hpp"

#include "orvexlib/restart_request.hpp"
#include "utilmod/packed_index.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace qx::orvex {

void setup_symmetry(run_context& r) {
    calculation& c = r.calc;
    run_sizes& z = r.sizes;
    // One point group for the run, printed once; the SAOs of the nuclear basis are built in it first, each
    // basis reporting its SAOs. The nuclei take a copy made before the electrons' SAOs join complex pairs.
    load_point_group(c, r.mpinodes, std::cout, true);
    if (r.flags.lneo) {
        r.nuc.group = c.group;
        load_saos(r.nuc, r.mpinodes, std::cout, true);
    }
    load_saos(c, r.mpinodes, std::cout, true);
    z.nirrep = c.group.nsym;
    z.maxrel = std::max<std::int64_t>(c.symshell.maxorb, 1);
    // The SAO arrays are sized by the SAOs that remain after $saodel, irrep by irrep.
    z.nmo = c.nsao_total;
    z.nsaotri = c.nsao_packed;
    z.nmocoef = 0;
    for (std::int64_t n : c.nsao)
        z.nmocoef += n * n;
    z.nsaomax = c.nsao.empty() ? 0 : *std::max_element(c.nsao.begin(), c.nsao.end());

    std::vector<std::int64_t> dims;
    for (const auto& sh : c.view.shells)
        dims.push_back(sh.cartesian_size());
    r.ifo.assign(std::size_t(z.nbfao + 1), 0);
    setifo(r.ifo.data(), dims);

    const bool uhf = r.flags.luhf;
    z.noccol = uhf ? 2 : 3;
    z.nmocoeft = uhf ? 2 * z.nmocoef : z.nmocoef;
    z.nsaotrit = uhf ? 2 * z.nsaotri : z.nsaotri;
    z.nmot = uhf ? 2 * z.nmo : z.nmo;
    load_occupations(c, r.mpinodes, std::cout, r.nocc, &r.occupation_info);
    z.nshtype = r.occupation_info.nsets;
    if (r.flags.lneo) {
        occnum_result nuclei;
        nuclei.iprint = r.occupation_info.iprint;
        load_nuclear_occupations(r.nuc, r.mpinodes, std::cout, r.flags.lnucuhf, r.nuc_nocc, &nuclei);
        z.nshtypenuc = nuclei.nsets;
    }

    if (uhf) {
        type_rohfinf::allocate_rohfinf(r.rohf, 0, 0, 0);
    } else {
        rohfin(r.rohf, z.nshtype, 4.0, c.nsao, c.irreps, c.occ.table.data(), z.noccol, c.control, r.mpinodes,
               std::cout);
    }
    // Without the group a general-coupling ROHF run shifts its occupied orbitals (closedshell=.4) instead
    // of the automatic virtual shift.
    gtshft(c.control, r.mpinodes, r.shifts, z.nmo, 1.0e-6, c.occ.table.data(), z.noccol, c.nsao, c.irreps,
           r.rohf.general, std::cout);
    // The quantum nuclei read the same group over their own orbitals; without it they take the automatic
    // virtual shift, as the electrons do.
    if (r.flags.lneo)
        gtshft(c.control, r.mpinodes, r.nuc_shifts, r.nuc.nsao_total, 1.0e-6, r.nuc.occ.table.data(),
               r.flags.lnucuhf ? 2 : 3, r.nuc.nsao, r.nuc.irreps, false, std::cout);
    rdrest(r.irest, r.thresholds.reuse_twoint, r.thresholds.incore, program_name, c.control, r.mpinodes,
           r.kw);

    z.nshpair = z.nshell * (z.nshell + 1) / 2;
    z.nbfaot = z.nbfao * (z.nbfao + 1) / 2;
    z.nifo = r.ifo[std::size_t(z.nbfao)];
    z.nifod = z.nifo * z.nshtype;
    check_analysis_input(r);
}

} // namespace qx::orvex
