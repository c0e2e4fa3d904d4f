#include "utilmod/orbital_shifts.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/text.hpp"

namespace qx {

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

void rddamp(std::string_view control, const mpiparam& mpinodes, double& start, double& dmin, double& step) {
    if (mpinodes.parallel && !mpinodes.master) return;
    std::string line(1024, ' ');
    std::int64_t u = file_utils::getunit("control");
    const std::string ctl(trim_right(control));
    std::int64_t ist = -1;
    gtlopt("$scfdamp", line, ctl, std::int64_t(ctl.size()), u, ist);
    file_utils::releaseunit(u);
    if (ist != 0) return;
    std::int64_t ierr = 0;
    rembl(line, "=", 1, ierr);
    double v = 0.0;
    if (inpropt(line, "start=", v) > 0) start = v;
    if (inpropt(line, "step=", v) > 0) step = v;
    if (inpropt(line, "min=", v) > 0) dmin = v;
}

} // namespace qx
