/*
 * Turns the relativistic keywords of the control table into one rel_settings, and a DKH
 * parametrisation number into its three-letter code. Values are read, checked and reported in one
 * pass, so the order of the steps fixes both the protocol and the outcome. Contradictory methods
 * and unknown SNSO or local schemes stop the run, while a DKH order or parametrisation out of
 * range is replaced with a message. Later steps rely on earlier ones: the local choice can still
 * cancel symmetry blocking.
 */
#include "relhamlib/relham_options.hpp"

#include <ostream>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"
#include "utilib/virtualcontrol.hpp"

namespace qx {

std::string dkh_param_code(std::int64_t paramtype) {
    switch (paramtype) {
    case 2:
        return "EXP";
    case 3:
        return "SQR";
    case 4:
        return "MCW";
    case 5:
        return "CAY";
    default:
        return "OPT";
    }
}

rel_settings rel_options(const vcontrol& v, std::int64_t nirrep, bool two_component, std::ostream& out) {
    timex("init", "rel_ALL");
    rel_settings r;
    r.two_component = two_component;
    bool read = false, dkh = false;
    // The flag dkh records that DKH was asked for. It is kept apart from the order, which has a
    // default of 4 and so cannot tell whether the keyword was given.
    type_keyword::get_likeyword(v.rdkh, r.dkh_order, read, dkh);
    type_keyword::get_lkeyword(v.rx2c, r.x2c, read);
    if (dkh && r.x2c) quit("Relativistic Hamiltonian multiply defined!");
    // Two tests cover all three pairs: DKH with X2C is excluded above, and this flag then sets
    // either of them against BSS.
    bool method = dkh || r.x2c;
    type_keyword::get_lkeyword(v.rbss, r.bss, read);
    if (method && r.bss) quit("Relativistic Hamiltonian multiply defined!");
    type_keyword::get_lkeyword(v.finnuc, r.finnuc, read);
    type_keyword::get_lkeyword(v.snso, r.snso, read);
    if (r.snso) {
        if (!two_component) quit("SNSO approach only available in 2c calculations!");
        out << lstr("SNSO approach for pVp terms selected");
        // The parameter set is read only with SNSO on; otherwise snsopara keeps its default 0.
        type_keyword::get_ikeyword(v.snsopara, r.snsopara, read);
        if (r.snsopara == 0) {
            out << lstr("Original SNSO parameters selected");
        } else if (r.snsopara == 1) {
            out << lstr("Modified SNSO parameters selected");
        } else {
            out << lstr("snsopara=", r.snsopara);
            quit("No such SNSO parameters");
        }
    }
    type_keyword::get_lkeyword(v.olddkh, r.olddkh, read);
    // An order below 1 makes no DKH Hamiltonian at all (the matrix route would return one without any
    // potential), so it is replaced by the default on both routes.
    if (r.dkh_order < 1 && (r.olddkh || dkh)) {
        out << lstr("DKH Order lower than DKH1 makes no sense");
        out << lstr("DKH Order is set to 4 => DKH4");
        r.dkh_order = 4;
    }
    // Comes after the replacement of low orders, so an order of 0 is reported here as 4. The notes
    // for order 1 and for orders from 11 upwards leave the value as it is.
    if (r.olddkh) {
        out << lstr("Order of DKH Hamiltonian = ", r.dkh_order, " (read from control)");
        if (r.dkh_order == 1) out << lstr("NOTE: DKH1 is not reliable!");
        if (r.dkh_order > 10) {
            out << lstr("WARNING: DKH order larger 10 will require huge disk and CPU resources.");
            out << lstr("        It might require recompilation of the code with larger parameters!");
        }
    }
    type_keyword::get_ikeyword(v.dkhparam, r.paramtype, read);
    if (r.paramtype < 1 || r.paramtype > 5) {
        // The rejected number has to be printed before the reset; a value of 6 is reported as 6
        // and then becomes 1.
        out << lstr("Only 5 different parametrizations are available for DKH ! You set paramtype=", r.paramtype);
        out << lstr("Parametrization is re-set to paramtype=1");
        r.paramtype = 1;
    }
    type_keyword::get_lkeyword(v.rsym, r.symmetry, read);
    // With a single irrep there is nothing to block, and clearing the flag first also suppresses
    // the message below.
    if (nirrep == 1) r.symmetry = false;
    if (r.symmetry) out << lstr("Symmetry blocking used in DKH/X2C/BSS");
    type_keyword::get_lkeyword(v.rlocal, r.local, read);
    if (r.local) {
        if (r.symmetry) {
            out << lstr("Symmetry blocking not used in DLU");
            // Local decoupling wins over symmetry blocking, so the returned settings never have
            // both switched on.
            r.symmetry = false;
        }
        type_keyword::get_ikeyword(v.rlocpara, r.local_scheme, read);
        if (r.local_scheme == 0) {
            out << lstr("DLU local scheme used in DKH/X2C/BSS");
        } else if (r.local_scheme == 1) {
            out << lstr("DLH local scheme used in DKH/X2C/BSS");
        } else {
            out << lstr("rlocpara=", r.local_scheme);
            quit("No such local relativistic scheme");
        }
    }
    out << lstr("") << lstr("         -------------------") << lstr("         S,T,V,pVp integrals")
        << lstr("         -------------------") << lstr("");
    // At this point at most one of x2c and bss is set; with neither, method() falls through to
    // DKH, even if no method keyword was given.
    return r;
}

} // namespace qx
