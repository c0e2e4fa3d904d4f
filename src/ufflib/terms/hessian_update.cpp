// The quasi-Newton updates of the inverse Hessian with their reports.
#include "ufflib/terms/hessian_update.hpp"

#include "ufflib/free_line.hpp"
#include "ufflib/terms/solvers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <cmath>
#include <ostream>

namespace qx::uff {

void hupdat(std::int64_t option, std::int64_t n, const std::vector<std::int64_t>& flags,
            const std::vector<double>& f, std::vector<double>& df, std::vector<double>& xold,
            std::vector<double>& gold, const std::vector<double>& x, const std::vector<double>& g,
            std::ostream& out) {
    const auto un = static_cast<std::size_t>(n);
    const auto at = [](std::size_t i, std::size_t l) { return i * (i + 1) / 2 + l; }; // l <= i, from 0
    df.assign(un * (un + 1) / 2, 0.0);
    double a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < un; ++i) {
        xold[i] = x[i] - xold[i];
        gold[i] = g[i] - gold[i];
        // gold already holds dg here, so g - gold in the next sum gives back the old gradient; a
        // and b are the new and the old gradient along dx.
        a += g[i] * xold[i];
        b += (g[i] - gold[i]) * xold[i];
    }
    out << fstr(
        "(/,' various quantities of interest :        ',/,'              g(k)t * { q(k) - q(k-1) } = ',"
        "e14.6,/,'            g(k-1)t * { q(k) - q(k-1) } = ',e14.6)",
        a, b);
    std::vector<double> fg(un, 0.0);
    packed_symv(f.data(), n, gold.data(), fg.data());
    const auto active = [&](std::size_t i) { return flags[i] < 1; };
    if (option <= 3) {
        double s = 0.0;
        for (std::size_t i = 0; i < un; ++i)
            s += gold[i] * fg[i];
        // The difference is dx.dg, the curvature met along the step. BFGS and DFP keep F positive
        // definite only when it is positive.
        const double s1 = a - b;
        out << fstr(
            "(/,'  for BFGS, DFP or combined method (BFGS/DFP) : ',/,'  s  = dg(k-1)t * h(k-1)**(-1) * "
            "dg(k-1) = ',e14.6,/,'  s1 = dq(k-1)t * dg(k-1)                = ',e14.6)",
            s, s1);
        if (s1 <= 0.0)
            out << fstr("(3(/,a),/)", "         ===> warning ! <=== ",
                        "  the BFGS and/or the DFP method probably do not preserve",
                        "  a positive definite approximate force constant matrix !");
        const double phi = s1 / (s1 - s);
        out << fstr("(/,'  phi = 1 / ( 1 - s / s1 ) = ',e14.6)", phi);
        if (phi > 1.0e20) out << fstr("(/,'  *** phi is singular ! ***',/)");
        if (option < 1) return;
        // a zero or non-finite curvature leaves F as it is instead of filling it with NaN
        if (!(std::isfinite(s1) && std::isfinite(s)) || s1 == 0.0 || s == 0.0) return;
        // Under option 3, s1 = 2 with s = 4 takes DFP, while s1 = 4 with s = 2, or a negative s1,
        // takes BFGS.
        const bool dfp = option == 2 || (option == 3 && s1 > 0.0 && s1 < s);
        if (dfp) {
            out << fstr("(/,'  performing DFP-update ')");
            for (std::size_t i = 0; i < un; ++i)
                for (std::size_t l = 0; l <= i; ++l)
                    if (active(i) && active(l)) df[at(i, l)] = xold[i] * xold[l] / s1 - fg[i] * fg[l] / s;
        } else {
            out << fstr("(/,'  performing BFGS-update ')");
            const double w = 1.0 + s / s1;
            for (std::size_t i = 0; i < un; ++i)
                for (std::size_t l = 0; l <= i; ++l)
                    if (active(i) && active(l))
                        df[at(i, l)] = ((w * xold[l] - fg[l]) * xold[i] - fg[i] * xold[l]) / s1;
        }
        out << std::flush;
        return;
    }
    if (option == 4) {
        out << fstr("(/,'  performing MS-update ')");
        double c = 0.0;
        for (std::size_t i = 0; i < un; ++i) {
            // From here xold is dx - F dg, what F misses of the step. When F already maps dg onto
            // dx it vanishes, c is zero and df stays zero.
            xold[i] -= fg[i];
            c += gold[i] * xold[i];
        }
        if (!std::isfinite(c) || c == 0.0) return;
        for (std::size_t i = 0; i < un; ++i)
            for (std::size_t l = 0; l <= i; ++l)
                if (active(i) && active(l)) df[at(i, l)] = xold[i] * xold[l] / c;
        out << std::flush;
        return;
    }
    // A wrong option is a fault of the calling program, not of the force field: the general stop.
    out << free_line(" *** unknown update option ", option, " ***") << std::flush;
    quit(" byebye HUPDAT !");
}

} // namespace qx::uff
