// The optimisation cycles, the run files at their end and the post-processing of the final structure.
#include "ffgeom/driver.hpp"

#include "ufflib/free_line.hpp"
#include "ufflib/output_files.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/atom_attrib.hpp"

#include <cmath>
#include <filesystem>
#include <iostream>

namespace qx::uff {

namespace {

namespace fs = std::filesystem;

// Energy, gradient and Hessian of one structure. The Hessian is a packed triangle: 9 coordinates
// give 45 elements.
struct evaluation {
    double e = 0.0;
    std::vector<double> deges, d2eges;
};

// Evaluates the current r.xyz with the current charges r.q. Each call returns new arrays, so an
// earlier result stays valid when the structure moves.
evaluation evaluate(ffgeom_run& r) {
    evaluation ev;
    allocate_or_stop(ev.deges, static_cast<std::size_t>(r.ncart), 0.0, "deges");
    allocate_or_stop(ev.d2eges, static_cast<std::size_t>(r.ncart * (r.ncart + 1) / 2), 0.0, "d2eges");
    timex("init", "cpegh");
    ev.e = cpegh(r.xyz, r.top, r.types, r.q, r.sw, true, ev.deges, ev.d2eges, r.debug, &std::cout);
    timex("measure", "cpegh");
    return ev;
}

// Sums the leading nfree3 components alone, so the movable atoms have to come first in the run's
// order.
double free_norm(const std::vector<double>& g, std::int64_t nfree3) {
    double s = 0.0;
    for (std::int64_t i = 0; i < nfree3; ++i)
        s += g[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(i)];
    return std::sqrt(s);
}

// The coordinates in file order, as coord holds them.
std::vector<double> file_order_xyz(const ffgeom_run& r) {
    std::vector<double> x(r.xyz.size());
    for (std::int64_t i = 0; i < r.natoms; ++i) {
        // undosort gives the one-based run position of a file atom. If undosort[0] is 3, the first
        // atom written takes elements 6 to 8 of r.xyz.
        const auto to = static_cast<std::size_t>(r.undosort[static_cast<std::size_t>(i)] - 1);
        for (int c = 0; c < 3; ++c)
            x[3 * static_cast<std::size_t>(i) + c] = r.xyz[3 * to + c];
    }
    return x;
}
// Uses the same mapping as file_order_xyz; the two must agree, or labels would land on the wrong
// atoms.
std::vector<std::string> file_order_labels(const ffgeom_run& r) {
    std::vector<std::string> l(r.labels.size());
    for (std::int64_t i = 0; i < r.natoms; ++i)
        l[static_cast<std::size_t>(i)] =
            r.labels[static_cast<std::size_t>(r.undosort[static_cast<std::size_t>(i)] - 1)];
    return l;
}

void write_coord(const ffgeom_run& r) {
    uffoutcoord("coord", "ufftmp", file_order_xyz(r), file_order_labels(r));
}

// Leaves d2eges as it is and puts the projected copy in proj. The six rigid directions are built
// from the first nfree3/3 atoms, and just that leading block is handed to dsyprj.
void project(ffgeom_run& r, const std::vector<double>& d2eges, std::vector<double>& proj,
             std::int64_t nfree3) {
    std::cout << fstr("(a)", "<UFF> Project trans. and rot. out of hessian ");
    proj = d2eges;
    std::vector<double> bmat;
    rigid_directions(r.xyz, nfree3 / 3, bmat);
    timex("init", "dsyprj");
    dsyprj(nfree3, 6, bmat.data(), nfree3, proj.data());
    timex("measure", "dsyprj");
}

// The final structure: symmetry, principal axes, coord, the last evaluation and the Hessian file.
void postprocess(ffgeom_run& r, bool converged, std::int64_t last_cycle, double de, double g) {
    const uff_settings& s = r.in.s;
    if (r.in.symmetry != "c1  ") {
        timex("init", "crtsym");
        std::cout << fstr("(a,a)", "<UFF> Symmetrize coordinates to ", pad_to(r.in.symmetry, 4));
        // A failure is reported but does not end the run; the steps below go on with r.xyz as it
        // then stands.
        if (crtsym(r.xyz, r.charge, r.sym, 0.001, 1, std::cout) != 0)
            std::cout << fstr("(/,2x,a,/)", "<UFF> can't symmetrize cartesian coordinates !");
        timex("measure", "crtsym");
    }
    if (s.transform) {
        std::cout << free_line("transforming optimized geometry into ", "prinicpal axis system");
        double cm[3], evec[9], eval[3];
        inert(r.xyz, r.mass, cm, evec, eval, r.natoms, r.labels, false, {}, true, true, std::cout);
    }
    write_coord(r);
    // Evaluated after symmetrising and turning, so that energy, gradient and Hessian all belong to
    // the coordinates just written.
    evaluation ev = evaluate(r);
    // The energy file describes the structure just written to coord.
    write_uffenergy(ev.e);
    // An unfinished optimization ends here, before any Hessian work. A single-cycle run counts as
    // a request for the Hessian and goes on.
    if (!(converged || s.maxcycle == 1)) {
        write_not_converged(last_cycle, de, g);
        return;
    }
    if (s.lnumhess) {
        std::vector<double> d2enum;
        timex("init", "numhess");
        numhess(r.xyz, ev.deges, ev.d2eges, r.top, r.types, r.q, r.sw, d2enum, std::cout);
        timex("measure", "numhess");
        std::cout << fstr("(a,a)", "<UFF> Use numerical hessian instead of", " analytical one !");
        // From here on the numerical matrix takes the place of the analytical one, so
        // symmetrising, scaling and output all act on it.
        ev.d2eges = d2enum;
    }
    if (r.in.symmetry != "c1  ") {
        std::cout << fstr("(a,a)", "<UFF> Symmetrize hessian to ", pad_to(r.in.symmetry, 4));
        timex("init", "symhess");
        symhess(ev.d2eges, r.sym, r.natoms);
        timex("measure", "symhess");
    }
    std::vector<double> eig, eigvec;
    // With alpha 1 and beta and gamma 0 the Hessian goes on unscaled. Otherwise its eigenpairs are
    // taken first, because the matrix is zeroed before modeig receives it.
    if (!(s.alpha == 1.0 && s.beta == 0.0 && s.gamma == 0.0)) {
        timex("init", "eighess");
        eighess("d2eges", r.ncart, ev.d2eges, eig, eigvec, 1.0e-14, std::cout);
        timex("measure", "eighess");
        std::fill(ev.d2eges.begin(), ev.d2eges.end(), 0.0);
        modeig(s.alpha, s.beta, s.gamma, eig, eigvec, ev.d2eges, r.ncart, std::cout);
    }
    std::vector<double> proj;
    project(r, ev.d2eges, proj, r.ncart);
    // The file gets both the plain and the projected Hessian, and a numerical one goes to a file
    // name of its own.
    outhess(s.lnumhess ? std::string("uffnumhessian") : r.in.hessfile, r.ncart, ev.d2eges, &proj);
    timex("init", "eighess");
    eighess("Hesse matric without Trans. and Rot.", r.ncart, proj, eig, eigvec, 1.0e-14, std::cout);
    timex("measure", "eighess");
}

} // namespace

// Each cycle refreshes the charges if due, evaluates the structure, writes the gradient and lets
// uffrelax move the atoms. The loop ends on convergence, on a step that cannot help, on a stop
// file or at maxcycle. Afterwards the run either writes just coordinates and energy, when atoms
// are fixed or it is an MD run, or goes through postprocess.
void optimise(ffgeom_run& r) {
    uff_settings& s = r.in.s;
    const std::int64_t nfree3 = 3 * r.nfree;
    const std::size_t npacked = static_cast<std::size_t>(r.ncart * (r.ncart + 1) / 2);
    // Lives across the cycles, since uffrelax keeps its old coordinates, gradients and approximate
    // Hessian here.
    relax_state st;
    allocate_or_stop(st.xyzold, static_cast<std::size_t>(r.ncart), 0.0, "xyzold");
    allocate_or_stop(st.degesold, st.xyzold.size(), 0.0, "degesold");
    allocate_or_stop(st.disp, st.xyzold.size(), 0.0, "disp");
    allocate_or_stop(st.fmat, npacked, 0.0, "fmat");
    allocate_or_stop(st.emat, static_cast<std::size_t>(5 * r.ncart), 0.0, "emat");
    allocate_or_stop(st.qold, st.emat.size(), 0.0, "qold");
    allocate_or_stop(st.gold, st.emat.size(), 0.0, "gold");
    std::vector<double> proj;
    allocate_or_stop(proj, npacked, 0.0, "proj.");

    // With eold at zero the first de is the whole energy, so the energy criterion rarely holds in
    // cycle 1. The huge starting g keeps the first cycle from looking like a rise of the gradient.
    double e = 0.0, eold = 0.0, de = 0.0, g = 9.0e9, gold = 9.0e9;
    bool converged = false, stepped = false;
    std::int64_t k = 0, last_cycle = r.ncycle_before;
    for (k = 1; k <= s.maxcycle; ++k) {
        // With nqeq = 5 the charges are renewed in cycles 1, 6 and 11. It must come before
        // evaluate, so that energy and gradient use the new charges; nqeq = 0 turns it off and
        // never reaches the modulo.
        if (s.nqeq >= 1 && (k - 1) % s.nqeq == 0) {
            std::cout << fstr("(a)", "<UFF> QEq: Calculation of partial charges !");
            timex("init", "QEq");
            qeq(r.xyz, r.top, r.labels, r.types, r.q, s.qtot, std::cout);
            timex("measure", "QEq");
        }
        evaluation ev = evaluate(r);
        e = ev.e;
        proj.assign(npacked, 0.0);
        const std::size_t lead = static_cast<std::size_t>(nfree3 * (nfree3 + 1) / 2);
        // In packed storage the free atoms' block is the leading part, so one copy takes it over
        // and the elements of fixed atoms stay zero.
        std::copy(ev.d2eges.begin(), ev.d2eges.begin() + static_cast<std::ptrdiff_t>(lead), proj.begin());
        gold = g;
        g = free_norm(ev.deges, nfree3);
        de = e - eold;
        // The count continues from an earlier run: 20 cycles before and k = 3 give 23.
        last_cycle = r.ncycle_before + k;
        std::cout << free_line() << free_line(last_cycle, " -cycle       .................................")
                  << fstr("(2(a,d12.6))", "UFF energy    = ", e, " |dE/dxyz| = ", g)
                  << fstr("(a,d12.6,/)", "UFF Delta E=", de);
        // Written before the step, so that coordinates, energy and gradient in the file belong
        // together.
        outgrad(r.in.gradfile, "uffgradx", r.xyz, ev.deges, r.labels, e, g, last_cycle, r.undosort,
                std::cout);
        // A single evaluation leaves before uffrelax, so the structure is not moved.
        if (s.maxcycle == 1) break;

        relax_settings set;
        set.quasi_newton = g > s.epssteep;
        // Near the minimum, with g below 0.001, the projection is done just in cycles 1, 11, 21
        // and so on.
        const bool projection = !set.quasi_newton && (g >= 0.001 || (k - 1) % 10 == 0);
        if (projection) project(r, ev.d2eges, proj, nfree3);
        timex("init", "uffrelax");
        set.line_search = g > s.epssearch;
        // A gradient that grew under line search switches ahls between 0 and -1. s refers to the
        // run's settings, so the switch lasts into later cycles.
        if (set.line_search && g > gold) {
            if (s.ahls < 0.0) {
                std::cout << fstr("(a)", "<UFF> Set ahls to zero !");
                s.ahls = 0.0;
            } else {
                std::cout << fstr("(a)", "<UFF> Set ahls to -1.d0 !");
                s.ahls = -1.0;
            }
        }
        set.cycle = k;
        set.mxls = s.mxls;
        set.ahls = s.ahls;
        set.dhls = s.dhls;
        set.dqmax = s.dqmax;
        set.nfree3 = nfree3;
        // Judged on the structure before the step. uffrelax learns of it through set.converging,
        // and its return value decides below whether the run counts as converged.
        const bool criteria = s.gconv >= g && s.econv >= std::abs(de);
        set.converging = criteria;
        const relax_end end = uffrelax(r.xyz, ev.deges, proj, st, set, r.sym, r.in.symmetry, r.top, r.types,
                                       r.q, r.sw, std::cout);
        stepped = true;
        // Takes the moved coordinates, so it has to stand between the step and the next evaluate.
        getval(r.top, r.xyz);
        timex("measure", "uffrelax");
        // A structure on a saddle point of the energy meets the criteria but is no minimum.
        if (criteria && (end == relax_end::step || end == relax_end::no_descent)) {
            write_converged(last_cycle, de, g);
            std::cout << fstr("(/,a,/)", "<UFF> Optimization sucessfully ................");
            converged = true;
            break;
        }
        if (end == relax_end::saddle_kept || end == relax_end::no_descent) {
            // The structure stays, so every further cycle would repeat this one.
            std::cout << fstr("(/,a,/)", end == relax_end::no_descent
                                             ? "<UFF> No step lowers the energy: optimization stops"
                                             : "<UFF> Hessian has a negative eigenvalue: optimization stops");
            break;
        }
        eold = e;
        // Creating a file named stop ends the run after a complete cycle; the run does not count
        // as converged.
        if (fs::exists("stop")) break;
        check_output();
    }

    // Removed however the loop ended, or the next run would stop after its first cycle.
    remove_if_present("stop");
    // A single evaluation moves nothing, so the status files of an earlier run still describe the
    // structure and stay as they are.
    if (st.update && !converged && s.maxcycle > 1) {
        std::cout << fstr("(a,a)", "<UFF> Write fmat on file ", pad_to("fapprox", 20));
        write_fapprox("fapprox", r.ncart, st.fmat, std::cout);
    }
    if (s.lmd || r.nafix > 0) {
        std::cout << fstr("(a)", "<UFF> Because of presence of fixed atoms or MD run")
                  << fstr("(a)", "      => No postprocessing");
        write_coord(r);
        // After a step the last evaluated energy belongs to the structure before it.
        write_uffenergy(stepped ? evaluate(r).e : e);
        // Such a run records no failed convergence (its master decides), but an earlier run's
        // "uffconverged" no longer describes the structure.
        if (!converged && s.maxcycle != 1) remove_if_present("uffconverged");
        return;
    }
    postprocess(r, converged, last_cycle, de, g);
}

} // namespace qx::uff
