#pragma once
// Change of the approximate inverse Hessian from one geometry step to the next.
#include <cstdint>
#include <ostream>
#include <vector>

namespace qx::uff {

// option 1 BFGS, 2 DFP, 3 DFP when 0 < dx.dg < dg.F.dg and BFGS otherwise, 4 MS (symmetric rank one);
// below 1 no update. f (packed, order n) in, df (packed) out; xold/gold hold on return dx and dg (for
// MS dx - F dg in place of dx). A coordinate takes part when its flag is below 1. The reports go to
// out; an option above 4 stops the run.
void hupdat(std::int64_t option, std::int64_t n, const std::vector<std::int64_t>& flags,
            const std::vector<double>& f, std::vector<double>& df, std::vector<double>& xold,
            std::vector<double>& gold, const std::vector<double>& x, const std::vector<double>& g,
            std::ostream& out);

} // namespace qx::uff
