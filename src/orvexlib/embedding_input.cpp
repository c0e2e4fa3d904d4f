#include "orvexlib/embedding_input.hpp"

#include "calculation/calculation.hpp"
#include "utilib/quit.hpp"

namespace qx {

void allocate_field_opt(field_options& f, std::int64_t capacity) {
    f.fields.assign(std::size_t(std::max<std::int64_t>(capacity, 0)), {0.0, 0.0, 0.0});
}

void rdfld(const vcontrol&, const std::string& control, field_options& f) {
    f.nfield = 0;
    f.geofield = false;
    if (group_requested(control, "$fldopt") || group_requested(control, "$electrostatic field"))
        quit("electric fields ($fldopt) are not available in this build of orvex");
}

void fde_read(const std::string& control, fde_data& f) {
    f.mode = 0;
    f.value = 0;
    f.kinetic = 0;
    f.kxc_file = "fde_KXC.mat";
    f.zj_file = "fde_ZJ.mat";
    if (group_requested(control, "$kin"))
        quit("kinetic-energy functionals ($kin) are not available in this build of orvex");
    if (group_requested(control, "$fde"))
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
    if (group_requested(control, "$point_charges"))
        quit("point-charge and multipole embedding ($point_charges) is not available in this build of orvex");
}

} // namespace qx
