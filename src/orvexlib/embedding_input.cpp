#include "orvexlib/embedding_input.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

bool group_in(const std::string& control, std::string_view group) {
    std::string line(1024, ' ');
    std::int64_t u = file_utils::getunit(control);
    std::int64_t st = -1;
    gtlopt(std::string(group) + " ", line, control, std::int64_t(control.size()), u, st);
    file_utils::releaseunit(u);
    return st == 0;
}

} // namespace

void allocate_field_opt(field_options& f, std::int64_t capacity) {
    f.fields.assign(std::size_t(std::max<std::int64_t>(capacity, 0)), {0.0, 0.0, 0.0});
}

void rdfld(const vcontrol&, const std::string& control, field_options& f) {
    f.nfield = 0;
    f.geofield = false;
    if (group_in(control, "$fldopt") || group_in(control, "$electrostatic field"))
        quit("electric fields ($fldopt) are not available in this build of orvex");
}

void fde_read(const std::string& control, fde_data& f) {
    f.mode = 0;
    f.value = 0;
    f.kinetic = 0;
    f.kxc_file = "fde_KXC.mat";
    f.zj_file = "fde_ZJ.mat";
    if (group_in(control, "$kin"))
        quit("kinetic-energy functionals ($kin) are not available in this build of orvex");
    if (group_in(control, "$fde"))
        quit("frozen-density embedding ($fde) is not available in this build of orvex");
}

void allocate_fde(fde_data& f, std::int64_t nsaotri, std::int64_t nshtype) {
    const std::size_t n = f.mode >= 2 ? std::size_t(std::max<std::int64_t>(nsaotri * nshtype, 0)) : 0;
    f.kernel.assign(n, 0.0);
    f.zj.assign(n, 0.0);
}

void deallocate_fde(fde_data& f) {
    f.kernel.clear();
    f.zj.clear();
}

void rdmtpembed(const std::string& control, double&, multipole_embedding& e) {
    e = multipole_embedding{};
    if (group_in(control, "$point_charges"))
        quit("point-charge and multipole embedding ($point_charges) is not available in this build of orvex");
}

} // namespace qx
