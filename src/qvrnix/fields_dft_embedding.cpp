// Electric fields, integral-file mode, DFT input, frozen-density embedding, nuclear repulsion and the
// external charges of an orvex run.
#include "qvrnix/stages.hpp"

#include "intlib/stv.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <iostream>

namespace qx::orvex {

void fields_dft_embedding(run_context& r) {
    allocate_field_opt(r.fields, 100);
    rdfld(r.kw, r.calc.control, r.fields);

    // Integral files: record files, or the stream routines for the first table when $i/o holds a "C".
    for (auto& t : r.intfiles)
        t.rawio = 0;
    if (r.kw.i_o.value.find('C') != std::string::npos) r.intfiles[0].rawio = 1;

    dft_setup(r.kw, r.sizes.nshtype, r.flags.luhf, r.dft);

    fde_read(r.calc.control, r.fde);
    allocate_fde(r.fde, r.sizes.nsaotri, r.sizes.nshtype);

    const structure& mol = r.calc.mol;
    if (r.mpinodes.master) {
        r.enuc = nucrep(mol.xyz.data(), mol.charge.data(), mol.natoms);
        std::cout << fstr("(/,a)", "          ------------------------")
                  << fstr("(a,g20.12)", "          nuclear repulsion energy  :", r.enuc)
                  << fstr("(a,/)", "          ------------------------");
    }
    rdmtpembed(r.calc.control, r.enuc, r.embedding);
}

} // namespace qx::orvex
