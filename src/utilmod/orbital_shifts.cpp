#include "utilmod/orbital_shifts.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/deforb.hpp"

#include <cmath>
#include <iostream>

namespace qx {

namespace {
// The shifts are energies (hartree) added to the gap between occupied and virtual orbitals, which slow
// the rotation between them by about gap / (gap + shift). Frontier gaps are fractions of a hartree to a
// few hartrees, and shifts that help an iteration are of the same size. A shift of hundreds of hartrees
// freezes the start orbitals: the energy and density then change by less than the convergence criteria
// from pass to pass and the iteration stops, converged, far from the solution (water ends 7 hartree off
// at a closed-shell shift of 1e10, and with the default criteria at 3e8; with an energy criterion of
// 10^-2 already at 1e3).
// A shift may push either way: a listed orbital down to keep it occupied, or up to keep it empty.
const number_domain orbital_shift = number_domain::finite().narrowed_to_at_least(-100.0).at_most(100.0);
// The gap the automatic shift opens between the highest occupied and the lowest virtual orbital; no
// molecule's gap reaches ten hartrees, and a target beyond becomes a shift of its size in every pass.
const number_domain automatic_gap = number_domain::finite().at_most(10.0);
} // namespace

namespace type_scfflags {
void allocate_scforbitalshift(scforbitalshift& r, std::int64_t n) {
    r.n = n;
    r.shift.assign(std::size_t(std::max<std::int64_t>(n, 0)), 0.0);
}
void deallocate_scforbitalshift(scforbitalshift& r) {
    r.shift.clear();
    r.shift.shrink_to_fit();
}
void mpi_bcast_scforbitalshift(scforbitalshift&, const mpiparam&) {} // one process: nothing to send
} // namespace type_scfflags

void gtshft(std::string_view control, const mpiparam& mpinodes, scforbitalshift& r, std::int64_t nmo,
            double threshold, const double* occ, std::int64_t ncol, const std::vector<std::int64_t>& nmos,
            const std::vector<std::string>& labels, bool closed_default, std::ostream& out) {
    type_scfflags::allocate_scforbitalshift(r, nmo);
    r.mode = 1;
    r.kind = 0;
    r.threshold = 0.1;
    r.closed = 0.0;
    if (mpinodes.parallel && !mpinodes.master) return;
    const std::string ctl(trim_right(control));
    std::int64_t u = file_utils::open_seq(ctl, {.form = "formatted"});
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, "$scforbitalshift");
    if (ipos != 1)
        line = pad_to(
            closed_default ? "$scforbitalshift  closedshell=.4 " : "$scforbitalshift  automatic=.1 ", 1024);
    const std::string where = number_place("$scforbitalshift", ctl, line);
    std::string opt = line.substr(16);
    wisch(opt);
    opt = std::string(trim_right(opt));
    std::string p;
    // Unreadable text falls back to the default without a word; a value outside d is refused.
    auto read_after = [&](std::size_t from, double& v, const number_domain& d, std::string_view field) {
        std::string t = from < opt.size() ? opt.substr(from) : std::string();
        const std::size_t b = t.find_first_not_of(" =");
        t = b == std::string::npos ? std::string(1, ' ') : t.substr(b);
        return next_real_in(t, v, d, field, where) >= 1;
    };
    if (opt.find("noautomatic") != std::string::npos) {
        p += fstr("(/,a,/)", " automatic virtual orbital shift switched off ");
        r.mode = 0;
    } else if (const std::size_t a = opt.find("automatic"); a != std::string::npos) {
        const std::size_t after = a + 9;
        if (after < opt.size() && opt[after] == '!') r.mode = 2;
        double v = 0.0;
        // a negative target gap means no target: the default one
        r.threshold = read_after(after + 1, v, automatic_gap, "automatic") && v >= 0.0 ? v : 0.1;
        p += fstr("(/,a)", " automatic virtual orbital shift switched on ");
        p += fstr("(a,g14.8,/)", "      shift if e(lumo)-e(homo) < ", r.threshold);
    }
    if (const std::size_t c = opt.find("closedshell"); c != std::string::npos) {
        p += fstr("(/,a)", " closed shell shift switched on ");
        if (r.mode >= 1) --r.mode;
        r.kind = 1;
        r.closed = 0.4;
        double v = 0.0;
        if (read_after(c + 11, v, orbital_shift, "closedshell")) r.closed = v;
        for (std::int64_t i = 0; i < nmo; ++i)
            if (std::abs(occ[i]) >= threshold || std::abs(occ[(ncol - 1) * nmo + i]) >= threshold)
                r.shift[std::size_t(i)] += r.closed;
        p += fstr("(a,f10.5,/)", " all occupied orbitals are shifted by ", r.closed);
    }
    bool individual = false;
    if (opt.find("individual") != std::string::npos) {
        individual = true;
        p += fstr("(/,a,/)", " individual orbital shift selected ");
        r.kind = 2;
        out << p;
        p.clear();
        std::vector<std::int64_t> flags(std::size_t(nmo), 0);
        std::int64_t status = 0;
        deforb(u, std::int64_t(nmos.size()), nmos, labels, flags, 0.4, r.shift, 0, status, "$scforbitalshift",
               orbital_shift, "shift");
        if (status == 1 || status == 3) {
            file_utils::releaseunit(u);
            quit(status == 1 ? "deforb: found illegal irrep" : "deforb: unexpected end of file");
        }
    }
    if (individual) {
        p += fstr("(a)", " scf orbital shifts :");
        std::int64_t off = 0;
        for (std::size_t i = 0; i < nmos.size(); ++i) {
            for (std::int64_t k = 1; k <= nmos[i]; ++k)
                if (r.shift[std::size_t(off + k - 1)] != 0.0)
                    p += fstr("(a,i4,2a,f10.5)", " shift(", k, pad_to(labels[i], 4),
                              ") =", r.shift[std::size_t(off + k - 1)]);
            off += nmos[i];
        }
        p += "\n";
    }
    out << p;
    file_utils::releaseunit(u);
}

void rddamp(std::string_view control, const mpiparam& mpinodes, double& start, double& dmin, double& step) {
    if (mpinodes.parallel && !mpinodes.master) return;
    std::string line(1024, ' ');
    std::int64_t u = file_utils::getunit("control");
    const std::string ctl(trim_right(control));
    std::int64_t ist = -1;
    gtlopt("$scfdamp", line, ctl, std::int64_t(ctl.size()), u, ist);
    file_utils::releaseunit(u);
    if (ist != 0) return;
    const std::string where = number_place("$scfdamp", ctl, line);
    std::int64_t ierr = 0;
    rembl(line, "=", 1, ierr);
    // An unreadable value leaves the caller's. A keyword counts with its "="; the value is read after the
    // name, which also names it in a refusal.
    auto take = [&](const quantity& q, double& target) {
        if (line.find(std::string(q.name) + "=") == std::string::npos) return;
        double v = 0.0;
        if (inpropt(line, q.name, v, q.accepted(), where) > 0) target = v;
    };
    take(scf_damping_start, start);
    take(scf_damping_step, step);
    take(scf_damping_min, dmin);
}

} // namespace qx
