#pragma once
// The COSMO data of a run: the settings record with its input reader, printout and accessors, the
// segment arrays with their allocation by name, the keyed transfer file, and the end-of-run clean-up.
#include "cosmolib/cosmo_quantities.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qx {
struct calculation;
}

namespace qx::cosmo_module {

// Settings and run state of the solvation model; defaults are those the reader stores first.
struct cosmo_data {
    double ediel = 0.0, ediel_old = 0.0, oc_energy = 0.0, screening_charge = 0.0, screening_charge_corr = 0.0;
    std::string basename = "out.ccf";
    std::string cosdat = "cosmo_transfer.tmp";
    double phsran = cosmo::phsran.default_value(), ampran = cosmo::ampran.default_value(), volume = 0.0,
           area = 0.0, routf = cosmo::routf.default_value();
    double rsolv = 2.4566439740976276; // 1.30 Angstrom
    double disex = cosmo::disex.default_value(), disex2 = 0.0;
    double fepsi = 1.0, epsilon = cosmo::conductor_epsilon, refind = 1.3, fn2 = 0.31506849315068497,
           fscreen = 1.0;
    std::int64_t natoms = 0;
    std::vector<double> srad; // radius plus rsolv, bohr
    bool srad_allocated = false;
    std::int64_t ninit = 0;
    std::int64_t cavity = 1;
    std::int64_t allocate_nps = -1;
    std::int64_t nppa = cosmo::nppa.default_count(), nspa = cosmo::nspa.default_count(),
                 nsph = cosmo::nsph.default_count();
    bool new_output = true, rs_corr = false, use_old_amat = false, use_contcav = false, use_cavity_check = true;
    bool transfer_oc_qos = false, keep_amat = false, plaincosmo = false, read_cosmo_data = false;
    bool no_transfer = false, no_oc = false, frozen_charges = false, point_charges = false, nofast = false;
    bool isodens = false, isorad = false, refine = true;
    std::int64_t iso_newcav = 0;
    double dx = 0.5669178401763755; // 0.3 Angstrom
    std::int64_t nbasgrd = -1;
    std::vector<double> deniso;
    bool deniso_allocated = false;
    double isofac = 1.05;
    bool dens_oc = false;
    double dens_oc_val = 1.0e-5;
    bool use_one_dens = false;
    double dens_all_val = -1.0;
    std::string origcosdat = "cosmo_transfer_orig.tmp";
    bool bvec_deri = true, seg_seg_only = false, cosmo_cphf = true, use_corr_dens = true, transfer_corr_data = false;
    double thrqmax = 1.0e-5, thrqrms = 1.0e-6, thrdene = 1.0e-6;
    bool write_fix_charge = false, read_map_frozen = false, freq_dist_step = false;
    std::string fixcosq = "cosmo_transfer.tmp.fix";
    double ediel_frozen = 0.0;
    bool dcosmo_rs = false;
    double temperature = 0.0, molfrac = 0.0, fcrs = 0.0, c0 = 0.0;
    std::int64_t nspline = 0, nintv = 3, npot = 0;
    std::vector<std::int64_t> iatpot;
    std::vector<double> spotc;
    bool iatpot_allocated = false, spotc_allocated = false;
    double oc_energy_rs = 0.0, polscal = 1.0;
    std::string solvdat;
    bool rs_comb = false;
    double sum_x_vol = 0.0, sum_x_area = 0.0, lambda_0 = -0.33, lambda_1 = 0.35, lambda_2 = 0.1, lambda_3 = 0.0;
    // The run's output stream, which every COSMO line goes to; the caller sets it before the set-up (a
    // record nobody set writes to the stream behind unit 6).
    std::ostream* out = nullptr;
};
using cosmo_settings = cosmo_data;

// COSMO requested for this run.
extern bool cosmo_on;

// Segment arrays and counts. Each array has a size field (0 after "free"); an array is allocated when
// its flag is set.
struct cosmo_arrays {
    std::vector<double> a1mat;
    std::int64_t a1mat_size = 0;
    std::vector<double> cosurf; // (3, .)
    std::int64_t cosurf_size = 0;
    std::vector<double> qcos;
    std::int64_t qcos_size = 0;
    std::vector<double> ar;
    std::int64_t ar_size = 0;
    std::vector<double> phi;
    std::int64_t phi_size = 0;
    std::vector<double> qcosfix;
    std::int64_t qcosfix_size = 0;
    std::vector<double> phifix;
    std::int64_t phifix_size = 0;
    std::vector<std::int64_t> iatsp;
    std::int64_t iatsp_size = 0;
    std::int64_t npspher = 0, nps = 0, nsude = 0;
    bool a1mat_alloc = false, cosurf_alloc = false, qcos_alloc = false, ar_alloc = false, phi_alloc = false,
         qcosfix_alloc = false, phifix_alloc = false, iatsp_alloc = false;
};

// Releases a pool unit when the scope ends, also when a fatal stop leaves it.
struct unit_guard {
    std::int64_t unit = -1;
    unit_guard() = default;
    explicit unit_guard(std::int64_t u) : unit(u) {}
    unit_guard(const unit_guard&) = delete;
    unit_guard& operator=(const unit_guard&) = delete;
    ~unit_guard();
};

// The stream the record's lines go to.
std::ostream& out_of(const cosmo_data& c);
// out, or the stream behind unit 6 where a caller handed none.
std::ostream& stream_or_unit6(std::ostream* out);

// Accessors.
inline bool get_isodens(const cosmo_data& c) { return c.isodens; }
inline double get_ediel(const cosmo_data& c) { return c.ediel; }
inline void set_no_oc(cosmo_data& c, bool flag) { c.no_oc = flag; }
inline bool get_read_map_frozen(const cosmo_data& c) { return c.read_map_frozen; }
inline void set_fscreen(cosmo_data& c, double v) { c.fscreen = v; }
inline double get_fscreen(const cosmo_data& c) { return c.fscreen; }
inline double get_refind(const cosmo_data& c) { return c.refind; }
inline double get_eps(const cosmo_data& c) { return c.epsilon; }
inline double get_fepsi(const cosmo_data& c) { return c.fepsi; }
inline double get_fn2(const cosmo_data& c) { return c.fn2; }
inline bool get_read_cosmo_data(const cosmo_data& c) { return c.read_cosmo_data; }
inline bool get_cosmo_cphf(const cosmo_data& c) { return c.cosmo_cphf; }
inline bool get_use_corr_dens(const cosmo_data& c) { return c.use_corr_dens; }
inline bool get_transfer_corr_data(const cosmo_data& c) { return c.transfer_corr_data; }

// Reads the COSMO groups of the control file, the radii file and $cosmo_atoms into the record (one
// process). symbols: the atoms' element symbols (lower case, hydrogen "h").
void init_cosmo_data(std::string_view control, const mpiparam& mpinodes, std::int64_t natoms, std::int64_t nsymop,
                     std::span<const std::string> symbols, cosmo_data& cosmo, bool smp, bool reinit = false,
                     std::string* cosmorel = nullptr);

// The labelled table of every setting.
void print_cosmo_data(std::int64_t natoms, std::span<const std::string> symbols, const cosmo_data& cosmo);

// Sets cosmo_on from the control file: a $cosmo group (not only $cosmo_... groups).
void check_cosmo(std::string_view control, const mpiparam& mpinodes);

// "alloc", "free" or "status" of one named array ("qcos", "phi", "cosurf", "ar", "iatsp", "a1mat",
// "qcosfix", "phifix") or "all".
// The bytes the segment arrays of an allocation for m segments take (the packed A-matrix factor, m(m+1)/2
// values, among them), as a double so that any m compares.
double segment_array_bytes(double m);
void cosmo_arr_alloc(std::string_view action, std::string_view name, const cosmo_data& cosmo, cosmo_arrays& arrays);
// "standard_scf" or "standard_grad".
void cosmo_mem_alloc(std::string_view set, const cosmo_data& cosmo, cosmo_arrays& arrays);
// One-element placeholders for every array.
void cosmo_dummy_alloc(cosmo_data& cosmo, cosmo_arrays& arrays);
void cosmo_clean(cosmo_data& cosmo, cosmo_arrays& arrays);
void cosmo_clean_amat_files(const cosmo_data& cosmo);

// The COSMO set-up of an SCF run with $cosmo: the settings, then the restart from stored data or the
// statistics run, the arrays, a fresh transfer file and the standard cavity with its factor. dft selects
// the method text of the transfer file; out is the run's output stream, kept in the record for every
// later COSMO line. timing: the run's profiling switch (the timers of the cavity steps). irest: the
// restart mode of $restart (1 refuses an isodensity cavity).
void cosmo_setup(const vcontrol& kw, const calculation& calc, const mpiparam& mpinodes, bool dft,
                 cosmo_data& s, cosmo_arrays& a, std::ostream& out, bool timing = false,
                 std::int64_t irest = 0);

// Transfer file: "init" (with method), "stat" (with method) or "dele"; the file defaults to cosdat.
void cosmo_file_io(std::string_view action, const cosmo_data& cosmo, std::optional<std::string_view> file = std::nullopt,
                   std::string* method = nullptr);
// "write" or "read" of one data set of n elements.
void cosmo_file_io_int(std::string_view action, std::span<std::int64_t> array, std::int64_t n, std::string_view name,
                       std::string_view file, std::string* method = nullptr);
void cosmo_file_io_dble(std::string_view action, std::span<double> array, std::int64_t n, std::string_view name,
                        std::string_view file, std::string* method = nullptr);
// The ten-value state record.
void dump_cosdat(std::string_view action, cosmo_data& cosmo, cosmo_arrays& arrays, double& energy,
                 std::string_view name, std::optional<std::string_view> file = std::nullopt);
// The older form of the state record: the ten values given one by one (i1, i2 and i10 stored as reals).
// A new set records the method text kept from the last call that passed one (none kept yet: the text the
// file was created with); a method given here is kept for the next call.
void write_cosdat(std::string_view name, std::string_view file, std::int64_t i1, std::int64_t i2, double r3, double r4,
                  double r5, double r6, double r7, double r8, double r9, std::int64_t i10,
                  const std::string* method = nullptr);
// Reads them back, the integers rounded to the nearest; method receives the set's method text.
void read_cosdat(std::string_view name, std::string_view file, std::int64_t& i1, std::int64_t& i2, double& r3,
                 double& r4, double& r5, double& r6, double& r7, double& r8, double& r9, std::int64_t& i10,
                 std::string* method = nullptr);

} // namespace qx::cosmo_module
