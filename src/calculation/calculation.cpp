#include "calculation/calculation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "ecplib/ecpinp.hpp"
#include "intlib/stv.hpp"
#include "symlib/unique_pairs.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/atom_attrib.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/mo_groups.hpp"
#include "utilmod/occupations_in.hpp"
#include "utilmod/run_settings.hpp"
#include "utilmod/structure_io.hpp"

namespace qx {

namespace {

namespace fs = std::filesystem;

// The readers resolve every file name (control, basis, mos, ...) against the working directory.
class working_directory {
  public:
    explicit working_directory(const fs::path& dir) : old_(fs::current_path()) {
        std::error_code ec;
        fs::current_path(dir, ec);
        if (ec) quit("load_calculation: cannot enter the calculation directory " + dir.string());
    }
    ~working_directory() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }
    working_directory(const working_directory&) = delete;
    working_directory& operator=(const working_directory&) = delete;

  private:
    fs::path old_;
};

// Holds the readers' protocol back; if a reader stops the run, what it printed is let through so that
// the stop can be understood. Readers that are handed no stream write to unit 6, so the guard takes over
// the stream behind it.
class quiet_stdout {
  public:
    // While on, standard output and the stream handed out here share one buffer, so that a stop
    // message lands after the protocol that led to it.
    explicit quiet_stdout(bool on) : on_(on), exceptions_(std::uncaught_exceptions()) {
        if (on_) old_ = fio::output_stream().rdbuf(buf_.rdbuf());
    }
    ~quiet_stdout() {
        if (!on_) return;
        std::ostream& out = fio::output_stream();
        out.rdbuf(old_);
        if (std::uncaught_exceptions() > exceptions_) out << buf_.str() << std::flush;
    }
    std::ostream& held() { return buf_; }
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;

  private:
    bool on_;
    int exceptions_;
    std::ostringstream buf_;
    std::streambuf* old_ = nullptr;
};

// The unit pool starts with every unit taken until it is initialised; a pool with no free unit at all
// has not been initialised yet.
void ensure_unit_pool() {
    for (std::int64_t u = file_utils::first_pool_unit; u <= file_utils::last_unit; ++u)
        if (file_utils::unit_is_free(u)) return;
    file_utils::file_utils_init();
}

} // namespace

void load_structure_and_basis(calculation& c, const mpiparam& p, std::ostream& out, std::string_view kind) {
    rdstructure(c.control, p, false, c.mol, out);
    setatattrib(c.control, p, c.mol, out);
    std::vector<std::int64_t> sizes;
    pople(c.control, p, 10, sizes, c.spherical);
    const std::vector<std::string> symbols(c.mol.symbol.begin(), c.mol.symbol.begin() + c.mol.natoms);
    rdbasisset(
        {.cntrl = c.control, .kind = kind, .natoms = c.mol.natoms, .symbols = symbols, .lspher = c.spherical},
        p, c.bas, out);
    c.bas.natoms = c.mol.natoms;
}

void load_ecp_assignments(calculation& c, const mpiparam& p) {
    type_ecp::allocate_ecp(c.mol.natoms, c.ecp);
    rdecp(c.control, p, c.ecp, c.mol);
}

void load_ecp_parameters(calculation& c, const mpiparam& p) {
    if (c.ecp.necp == 0) return;
    type_ecp::allocate_ecpparam(c.ecp.ecp, c.mol.natoms, 5, 400);
    type_ecp::allocate_ecpparam(c.ecp.ecpso, c.mol.natoms, 5, 400);
    std::int64_t iprint = 0;
    std::vector<double> charges(c.mol.charge.begin(), c.mol.charge.begin() + c.mol.natoms);
    kwx_get_ecppar(c.ecp, iprint, charges, c.mol, c.control, p);
    std::copy(charges.begin(), charges.end(), c.mol.charge.begin());
}

namespace {

// Coordinates given to a few decimals keep the point group only to its threshold (thrsym). The integral
// passes compute the symmetry-unique shell pairs and quartets and let them stand for their images, which
// would then describe neither the given structure nor a symmetric one (an SCF energy 1e-8 above C1 for
// ammonia given to 8 decimals in C3v). Each nucleus becomes the mean of the images mapped back onto it,
// (1/|G|) sum_k R_k^T x_(image of a under k): the nearest exactly symmetric structure, from which the
// given one differs by no more than the threshold.
void symmetrise_structure(structure& mol, const point_group& g, const type_symnuc::symnuc& nuc) {
    if (g.ntrans <= 1) return;
    std::vector<double> x(std::size_t(3 * mol.natoms), 0.0);
    for (std::int64_t a = 1; a <= mol.natoms; ++a)
        for (std::int64_t k = 1; k <= g.ntrans; ++k) {
            const std::int64_t b = nuc.image(a, k);
            const double* r = g.symop.data() + 9 * (k - 1); // column-major: r[i + 3 j] = R(i, j)
            for (std::int64_t j = 0; j < 3; ++j)
                for (std::int64_t i = 0; i < 3; ++i)
                    x[std::size_t(3 * (a - 1) + j)] += r[i + 3 * j] * mol.x(i + 1, b);
        }
    // The operations carry rounding of their own (sin pi ~ 1e-16): a coordinate that moves by no more than
    // that stays as given, so that a structure symmetric to the last digit is left bit for bit.
    for (std::int64_t a = 1; a <= mol.natoms; ++a)
        for (std::int64_t i = 1; i <= 3; ++i) {
            const double mean = x[std::size_t(3 * (a - 1) + i - 1)] / double(g.ntrans);
            if (std::abs(mean - mol.x(i, a)) > 1e-13 * std::max(1.0, std::abs(mol.x(i, a)))) mol.x(i, a) = mean;
        }
}

} // namespace

void load_point_group(calculation& c, const mpiparam& p, std::ostream& out, bool report) {
    double thrsym = 1.0e-8;
    getsym(c.group, "????", thrsym, report ? 0 : 1, c.control, p, out);
    if (!report) c.group.iprint = -1;
}

void load_symmetry(calculation& c, const mpiparam& p, std::ostream& out, bool report) {
    load_point_group(c, p, out, report);
    load_saos(c, p, out, report);
}

void load_saos(calculation& c, const mpiparam& p, std::ostream& out, bool report) {
    std::vector<std::int64_t> nfunc;
    bool spherical = c.spherical;
    pople(c.control, p, 10, nfunc, spherical);
    hisym(c.group, c.control, p, c.real, c.cart, nfunc.data(), c.mol, c.bas, c.symshell, c.symnuc, c.sao, 1,
          report ? 0 : 1, out);
    symmetrise_structure(c.mol, c.group, c.symnuc);
    // a run that set its shells up before the symmetry (orvex) takes their centres from the structure again
    if (!c.view.shells.empty()) finish_calculation(c);
    // the one-electron passes walk unordered shell pairs
    c.symshell.itrig = 1;
    smpair(c.symshell);
    const auto nirrep = std::size_t(c.group.nsym);
    c.irreps.assign(c.group.irlab.begin(), c.group.irlab.begin() + std::ptrdiff_t(nirrep));
    for (auto& l : c.irreps)
        l.resize(4, ' ');
    c.nsao.assign(c.sao.nsaoir.begin(), c.sao.nsaoir.begin() + std::ptrdiff_t(nirrep));
    c.nsao_total = 0;
    c.nsao_packed = 0;
    for (std::int64_t n : c.nsao) {
        c.nsao_total += n;
        c.nsao_packed += n * (n + 1) / 2;
    }
}

namespace {

// The occupations of the electrons, or (nuclear) of the quantum nuclei: $nuclear shells, or $nuc alpha
// shells and $nuc beta shells when they are unrestricted.
// False when the reader reports bad input and stop is off; the run stops otherwise.
bool read_occupations(calculation& c, const mpiparam& p, std::ostream& out, bool uhf, bool nuclear,
                      std::vector<std::int64_t>& nocc, occnum_result* result, bool stop = true) {
    occupations& o = c.occ;
    o.uhf = uhf;
    o.ncol = o.uhf ? 2 : 3;
    const std::int64_t nmo = c.nsao_total;
    std::vector<std::int64_t> deg(c.group.irdim.begin(), c.group.irdim.begin() + c.group.nsym);
    std::int64_t iprint = result ? result->iprint : 0;
    occnum_result r;
    occnum(c.control, p, o.ncol, nmo, c.irreps, deg, c.nsao, o.table, 1.0e-6, o.uhf, nuclear, iprint, r, out);
    if (r.ierr != 0) {
        if (!stop) return false;
        quit(nuclear ? "error in input of nuclear orbital occupationnumber information !"
                     : "error in input of occupation numbers / open-shell information !");
    }
    nocc = r.nocc;
    o.alpha.assign(std::size_t(nmo), 0.0);
    o.beta.assign(std::size_t(nmo), 0.0);
    o.degeneracy.assign(std::size_t(nmo), 1);
    std::size_t slot = 0;
    for (std::size_t g = 0; g < c.nsao.size(); ++g)
        for (std::int64_t k = 0; k < c.nsao[g]; ++k, ++slot)
            o.degeneracy[slot] = deg[g];
    const auto col = [&](std::int64_t k, std::size_t i) {
        return o.table[std::size_t(k) * std::size_t(nmo) + i];
    };
    for (std::size_t i = 0; i < std::size_t(nmo); ++i) {
        if (o.uhf) {
            o.alpha[i] = col(0, i);
            o.beta[i] = col(1, i);
        } else {
            o.alpha[i] = 0.5 * col(0, i) + col(1, i) + col(2, i);
            o.beta[i] = 0.5 * col(0, i);
        }
    }
    if (result) *result = std::move(r);
    return true;
}

} // namespace

void load_occupations(calculation& c, const mpiparam& p, std::ostream& out, std::vector<std::int64_t>& nocc,
                      occnum_result* result) {
    read_occupations(c, p, out, uhf_requested(c.control), false, nocc, result);
}

bool try_load_occupations(calculation& c, const mpiparam& p, std::ostream& out,
                          std::vector<std::int64_t>& nocc) {
    return read_occupations(c, p, out, uhf_requested(c.control), false, nocc, nullptr, false);
}

void load_nuclear_occupations(calculation& c, const mpiparam& p, std::ostream& out, bool uhf,
                              std::vector<std::int64_t>& nocc, occnum_result* result) {
    read_occupations(c, p, out, uhf, true, nocc, result);
}

void finish_calculation(calculation& c) {
    c.view = make_basis_view(c.bas, c.mol);
    c.nuclear_repulsion = nucrep(c.mol.xyz.data(), c.mol.charge.data(), c.mol.natoms);
}

namespace {

// 0 read, 1 the group is absent or holds no orbitals (mo left empty), 2 the orbitals could not be read.
int read_one_spin(calculation& c, const mpiparam& p, std::ostream& out, const std::vector<std::int64_t>& nocc,
                  std::string_view group, mo_set& mo, bool binary = false) {
    if (!group_requested(c.control, group)) return 1;
    mo_irreps irr;
    irr.labels = c.irreps;
    irr.nsao = c.nsao;
    std::int64_t nwosu = 0;
    for (std::int64_t n : c.nsao)
        nwosu += n * n;
    mo_lists lists;
    std::string format = "(4d20.14)";
    std::int64_t icompl = 1;
    moinp_result res;
    moinp(0, c.control, p, irr, c.nsao_total, nwosu, nocc, lists, format, mo.energy, mo.coef, icompl, 0,
          false, res, std::string(group) + " ", binary, out);
    if (res.inone == 1) {
        mo = {};
        return 1;
    }
    if (res.istat != 0) {
        mo = {};
        return 2;
    }
    return 0;
}

void read_or_stop(calculation& c, const mpiparam& p, std::ostream& out, const std::vector<std::int64_t>& nocc,
                  std::string_view group, mo_set& mo) {
    if (read_one_spin(c, p, out, nocc, group, mo) == 2)
        quit("load_calculation: the orbitals of " + std::string(group) + " could not be read");
}

} // namespace

namespace {
double partner_sum(const std::vector<double>& v, const std::vector<std::int64_t>& degeneracy) {
    double n = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i)
        n += double(i < degeneracy.size() ? degeneracy[i] : 1) * v[i];
    return n;
}
} // namespace

double occupations::electrons() const {
    return alpha_electrons() + beta_electrons();
}
double occupations::alpha_electrons() const {
    return partner_sum(alpha, degeneracy);
}
double occupations::beta_electrons() const {
    return partner_sum(beta, degeneracy);
}

bool group_requested(std::string_view control, std::string_view group) {
    ensure_unit_pool();
    std::string line(1024, ' ');
    std::int64_t u = file_utils::getunit("control");
    std::int64_t st = -1;
    const std::string key = std::string(group) + " ";
    gtlopt(key, line, control, std::int64_t(control.size()), u, st);
    file_utils::releaseunit(u);
    return st == 0;
}

bool uhf_requested(std::string_view control) {
    return group_requested(control, "$uhf");
}

bool load_orbitals(calculation& c, const mpiparam& p, std::ostream& out,
                   const std::vector<std::int64_t>& nocc, bool binary) {
    if (!c.occ.uhf) return read_one_spin(c, p, out, nocc, "$scfmo", c.alpha, binary) == 0;
    const int a = read_one_spin(c, p, out, nocc, "$uhfmo_alpha", c.alpha, binary);
    const int b = read_one_spin(c, p, out, nocc, "$uhfmo_beta", c.beta, binary);
    return a == 0 && b == 0;
}

calculation load_calculation(const std::string& dir, const load_options& opt) {
    ensure_unit_pool();
    calculation c;
    c.directory = fs::absolute(dir).lexically_normal().string();
    c.control = opt.control;
    {
        const working_directory here(c.directory);
        if (!fs::exists(c.control))
            quit("load_calculation: no control file " + c.control + " in " + c.directory);
        quiet_stdout hush(opt.quiet || !opt.out);
        std::ostream& out = opt.quiet || !opt.out ? hush.held() : *opt.out;
        mpiparam p;
        load_structure_and_basis(c, p, out);
        load_ecp_assignments(c, p);
        load_ecp_parameters(c, p);
        load_symmetry(c, p, out);
        std::vector<std::int64_t> nocc;
        if (opt.read_occupations) load_occupations(c, p, out, nocc);
        if (opt.read_occupations && opt.read_orbitals) {
            if (c.occ.uhf) {
                read_or_stop(c, p, out, nocc, "$uhfmo_alpha", c.alpha);
                read_or_stop(c, p, out, nocc, "$uhfmo_beta", c.beta);
            } else {
                read_or_stop(c, p, out, nocc, "$scfmo", c.alpha);
            }
        }
    }
    c.control = (fs::path(c.directory) / c.control).string();
    finish_calculation(c);
    return c;
}

} // namespace qx
