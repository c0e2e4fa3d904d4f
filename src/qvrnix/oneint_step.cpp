// The one-electron step of an orvex run: overlap and one-electron Hamiltonian in the SAO basis.
#include "qvrnix/stages.hpp"

#include "relhamlib/relham.hpp"

#include "utilib/scratch_files.hpp"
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
    relham_oneint_services relativistic(r.calc, r.kw, std::cout);
    one_electron_step(r.calc, r.kw, r.enuc, r.overlap, r.hamiltonian, std::cout, &relativistic);
    if (r.flags.lprofile) timex("measure", "prepare.oneint");
}

} // namespace qx::orvex
