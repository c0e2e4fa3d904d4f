// The one-electron step of an orvex run: overlap and one-electron Hamiltonian in the SAO basis.
#include "qvrnix/stages.hpp"

#include "crystlib/pcembed.hpp"
#include "orvexlib/fde_files.hpp"
#include "relhamlib/relham.hpp"

#include "utilib/scratch_files.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"

#include <iostream>

namespace qx::orvex {

void oneint_step(run_context& r) {
    if (r.fields.nfield >= 1) {
        r.oneintfile = "oneint";
        std::string path(200, ' ');
        std::int64_t status = 0;
        files(0, "/should not read here/", r.mpinodes, "oneint", path, 0, status);
        if (status == 0) r.oneintfile = path;
    } else {
        r.oneintfile = "/ uninitialized fil1e in orvex /";
    }
    if (r.flags.lprofile) timex("init", "prepare.oneint");
    // the periodic embedding is added below with the other environment terms
    vcontrol kw = r.kw;
    kw.embed.isread = false;
    relham_oneint_services relativistic(r.calc, kw, std::cout);
    one_electron_step(r.calc, kw, r.enuc, r.overlap, r.hamiltonian, std::cout, &relativistic);
    // the environment: embedding sites, the periodic lattice, then the frozen-density potential of the
    // other subsystem
    add_site_potential(r.calc, r.embedding.sites, r.hamiltonian);
    if (r.kw.embed.isread) pcembed(r.calc, r.calc.control, r.hamiltonian, r.enuc, std::cout);
    if (r.fde.ifde >= 2) r.fde.vzj = r.hamiltonian;
    if (r.fde.ifde == 1 || r.fde.ifde == 2) fde_zjadd(r.sizes.nsaotri, r.hamiltonian, r.fde.jzfile, std::cout);
    if (r.fields.nfield >= 1 && r.mpinodes.master)
        write_field_integrals(r.calc, r.hamiltonian, std::string(trim_right(r.oneintfile)));
    if (r.flags.lprofile) timex("measure", "prepare.oneint");
}

} // namespace qx::orvex
