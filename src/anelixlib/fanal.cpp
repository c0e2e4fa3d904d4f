/*
 * Runs the property analyses of a finished calculation in a fixed order and collects what they
 * leave behind in one result record. The densities are built first and the requests parsed from
 * the control file; the caller's vetoes then clear request flags, and the later steps test those
 * flags. The moments have to precede the population analysis and the ESP fit, because both receive
 * r.moments. Both returns go through one closing lambda that gives the file units back.
 */
#include "anelixlib/fanal.hpp"

#include <ostream>

#include "algebralib/vector_kernels.hpp"
#include "anelixlib/esp_fit.hpp"
#include "anelixlib/mvd.hpp"
#include "anelixlib/periodic_charges.hpp"
#include "anelixlib/pointval.hpp"
#include "anelixlib/population.hpp"
#include "lmolib/later_analyses.hpp"
#include "lmolib/localize.hpp"
#include "lmolib/mulloc.hpp"
#include "lmolib/orbital_analyses.hpp"
#include "lmolib/wfn_export.hpp"
#include "orvexlib/fields_input.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// An analysis the caller vetoed: its message between two empty lines on each side.
void skipped(std::ostream& out, const char* message) {
    out << "\n\n" << message << "\n\n\n";
}

} // namespace

fanal_result fanal(const calculation& c, const fanal_input& in, std::ostream& out) {
    modtrace("init", "fanal");
    fanal_result r;
    const std::string& control = c.control;
    file_utils::file_utils_init();
    i64 unit_control = file_utils::getunit("control in fanal");
    r.densities = analysis_densities(c);
    const i64 nspin = c.occ.uhf ? 2 : 1;
    i64 unit_files = file_utils::getunit("files_in_fanal");

    r.requests = goptio(control);
    // A reference into the result, so flags cleared by a veto also read as cleared in the requests
    // the caller gets back.
    auto& req = r.requests.flags;
    const auto& skip = in.analysis_skip_flags;
    static constexpr std::pair<int, const char*> vetoes[] = {
        {skip_mvd, "Relativistic corrections disabled for this density ... skipped"},
        {skip_pop, "Population analysis disabled for this density ... skipped"},
        {skip_localize, "Orbital localization disabled for this density ... skipped"},
        {skip_esp_fit, "ESP fit disabled for this density ... skipped"},
        {skip_correspond, "Corresponding orbital analysis disabled ... skipped"}};
    for (const auto& [word, message] : vetoes) {
        // The skip words start with the moments at 0, which have no request flag here, so word w
        // belongs to flag w - 1: skip_pop = 2 clears flag 1. The message appears only if the
        // analysis was requested.
        auto& flag = req[std::size_t(word - 1)];
        if (skip[std::size_t(word)] && flag == 1) {
            skipped(out, message);
            flag = 0;
        }
    }
    // The remaining words, 6 to 10 of the 11-word array, clear their flags 5 to 9 without a
    // message.
    for (int w = skip_pointval; w <= 10; ++w)
        if (skip[std::size_t(w)]) req[std::size_t(w - 1)] = 0;

    embedding_sites sites = in.sites;
    if (in.embed) pccrdxyz(c.mol, control, out);
    {
        // The analysis reads the field input into a record of its own: the same protocol and the same
        // symmetry check as the set-up of the run. A calculation without operations is taken as C1.
        std::vector<double> ops = c.group.symop;
        i64 nop = c.group.ntrans;
        // Each operation takes nine matrix elements. With no operation, or fewer than 9 * nop
        // numbers, the identity matrix stands in as the single operation.
        if (nop < 1 || i64(ops.size()) < 9 * nop) {
            ops = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            nop = 1;
        }
        type_mpiparam::mpiparam single; // this process is the master of a one-process run
        field_options fields;
        allocate_field_opt(fields, 100);
        rdfld(fields, control, single, ops, nop, out);
        deallocate_field_opt(fields);
    }

    const bool spherical = c.spherical;
    // Captures r by reference and returns a copy of its state at the time of the call, so fields
    // set just before finish() reach the caller.
    const auto finish = [&] {
        file_utils::releaseunit(unit_files);
        file_utils::releaseunit(unit_control);
        modtrace("exit", "fanal");
        return r;
    };

    // A veto on the moments suppresses their printing through the first argument, but the numbers
    // are still computed if $pop or $esp_fit needs them.
    if (!skip[skip_moments] || req[req_pop] == 1 || req[req_esp_fit] == 1) {
        mkmom0(!skip[skip_moments], r.densities, nspin, r.moments, c.mol, c.view, sites, in.polarizable,
               control, true, in.program, out, in.quantum_nuclei, in.quantum_nuclei_iterated);
        r.moments_ran = true;
    }
    if (req[req_mvd] == 1) r.mvd_ran = relcor(r.densities, c.view, c.mol, c.ecp.necp > 0, control, out);

    bool natural = in.natural_orbitals;
    if (natural && !spherical) {
        out << lstr("Natural orbitals not implemented for ", "$pople CAO - skipping...");
        natural = false;
    }
    // The limit is tested after the moments and $mvd, so their results survive it. A shell with l
    // = 6 passes and l = 7 stops; the closing rule of '=' signs is then not printed.
    for (const shell& s : c.view.shells)
        if (s.l > 6) {
            out << lstr("fanal restricted to basis sets up to i functions...");
            r.stopped_at_angular_limit = true;
            return finish();
        }
    if (natural) natural_orbitals(c, out);
    if (req[req_localize] == 1 && spherical) {
        // the Mulliken populations of each LMO over the Cartesian functions, listed above the threshold
        const pop_layout lay = make_pop_layout(c, false);
        // Called back by the localization with the coefficients v and, optionally, the overlap s
        // or the product sv. It computes the populations at once and returns a second callable
        // that prints one orbital on demand.
        const lmo_populations listing = [&](const double* v, const double* s, const double* sv, i64 nbf,
                                            i64 nmo, double occupation) {
            if (nbf != lay.n) quit("fanal: the LMOs are not over the functions of the population layout");
            // the localisation's overlap when it hands one on: the same integrals, made once
            std::vector<double> S;
            // S is built only when the caller supplies neither form. It has to stay alive until q
            // is computed below, since s then points into it.
            if (!s && !sv) {
                S = pop_overlap(c, lay);
                s = S.data();
            }
            const std::vector<double> q =
                orbital_slot_populations(s, v, nbf, nmo, occupation, lay.fslot, lay.ncomp, sv);
            std::vector<std::vector<double>> per_lmo(static_cast<std::size_t>(nmo));
            // q holds the components of one orbital contiguously, so orbital i owns the range from
            // i * ncomp up to (i + 1) * ncomp. With ncomp = 3, orbital 2 takes elements 6 to 8.
            for (i64 i = 0; i < nmo; ++i)
                per_lmo[std::size_t(i)].assign(q.begin() + i * lay.ncomp, q.begin() + (i + 1) * lay.ncomp);
            // The populations are moved into the returned callable because they must outlive this
            // call. The layout and the calculation are held by reference, so the callable must not
            // be used after the enclosing block ends.
            return lmo_listing([&lay, &c, per_lmo = std::move(per_lmo)](i64 i, double threshold, double value,
                                                                        bool full, std::ostream& o) {
                // the compact and the table listings read the populations per slot only
                const std::vector<double> no_pairs;
                popout_input pin;
                pin.lay = &lay;
                pin.mol = &c.mol;
                pin.mode = 0;
                pin.threshold = threshold;
                pin.shell = {&per_lmo[std::size_t(i)]};
                pin.pair = {&no_pairs};
                pin.full = full;
                pin.value = value;
                bool no_overlap = false, first = false;
                popout(pin, no_overlap, first, o);
            });
        };
        orbital_localization(c, listing, out);
    }
    if (req[req_pop] == 1 && spherical) population_analysis(c, r.densities, r.moments, sites.nsites, out);
    if (req[req_esp_fit] == 1) esp_fit(c, r.densities, r.moments, out, sites);
    // Needs separate alpha and beta sets, so a closed-shell run passes over the request silently.
    // With more than one irreducible representation the run stops.
    if (req[req_correspond] == 1 && nspin == 2) {
        if (c.group.nsym > 1) quit("$correspond & symmetry unfinished!");
        corresponding_orbitals(c, r.requests.correspond_options, req[req_pointval] == 1, out);
    }
    if (req[req_pointval] == 1) {
        pointval_plots(c, r.densities, out, {in.polarizable, sites.nsites});
        // the point list of a point-mode request is scratch; a copy left by an earlier run goes too
        file_utils::remove_file(calculation_file(c, "tmp.poival"));
    }
    // The export gets density set 1 together with the source code and file name that the caller
    // passed in.
    if (in.wfn) fanalwfn(in.density_source, in.density_file, r.densities.set(1), c, out);
    out << "\n " << std::string(78, '=') << "\n\n";
    return finish();
}

} // namespace qx
