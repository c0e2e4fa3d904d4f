/*
 * Binds the control-file keywords to the members of a vcontrol through one table, which holds key,
 * member, default and permitted numbers side by side. init_vcontrol and read_vcontrol both walk
 * that table and let the type of the member pointer pick the matching keyword routine, so a new
 * keyword of a known kind needs a row and no new branch. rdvcontrol drives the reading: it takes
 * the file line by line up to $end, joins a title standing on a line of its own to its keyword,
 * and passes lines that begin with "$" to read_vcontrol. init_vcontrol has to run first, because
 * rdvcontrol stops the run on a vcontrol whose initialized flag is not set.
 */
#include "utilib/virtualcontrol.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace qx::virtualcontrol {

namespace {

using i64 = std::int64_t;
using sv = std::string_view;
using dom = number_domain;

// The domains of the table, by what the quantity is: a threshold or a step is positive, an iteration
// limit or a convergence exponent a whole number of at least 1, a size in MByte that is allocated costs
// its MByte, a debug level or a switch whose users map odd values themselves any whole number. An SCF
// iteration limit of 0 is a request of its own: the start orbitals, written without a pass.
const dom finite = dom::finite();
// Excludes 0, so a threshold such as $delta or $thize cannot be switched off by writing 0 for it.
const dom positive = dom::positive();
// Admits 0 as well; $orbital_max_rnorm and $toldrv have 0 as their default, so a user can write
// the default out explicitly.
const dom non_negative = dom::non_negative();
// Negative numbers belong to it too: $maxdisk and $smp_max_cpus have -1 as their default.
const dom whole = type_keyword::whole_numbers();
const dom fraction = dom::positive().at_most(1.0); // a share of a whole
// Shorthand for the rows below, where least is the smallest number accepted: count(0) lets
// $scfiterlimit be 0, while count(1) makes $lesiterlimit start at 1.
dom count(double least) {
    return dom::count(least);
}
// Bytes in one MByte, the factor by which the $incore row turns its number into a cost: an $incore
// of 512 counts as 512 * 1048576 = 536870912 bytes.
constexpr double mebibyte = 1048576.0;
// The SCF's convergence exponent c: the energy criterion is 10^-c, so c = 0 or less ends the iteration
// after its first pass on an energy far from converged.
const dom conv_exponent = dom::count(1);
// The integral neglect threshold in place of 10^-(c+1)/(3n): the loosest the set-up picks itself is
// 10^-4/(3n), for convergence exponents below 4. A user's may be as loose as 10^-4; beyond, the integrals
// neglected move the energy by more than any convergence criterion measures, and the iteration still
// converges on it (water ends 0.04 hartree off at 10^-3, 527 hartree off at 0.9). A value <= 0 is left to
// the threshold set-up, which stops with its own message.
const dom neglect_threshold = dom::finite().at_most(1.0e-4);
// The start exponent s of a looser screening in the first passes, 10^-(s+1)/(3n), tightened pass by pass:
// the Fock matrix built from difference densities keeps what the loose passes left out. From s = 3 on the
// start is no looser than the loosest threshold the set-up picks itself; at s = 1 water converges under
// $scfconv 10 1.2e-4 hartree off, at s = 2 under $scfconv 7 1.8e-7.
const dom start_exponent = dom::count(3);
// The density criterion d: the SCF ends when the energy change times (density change / d) falls below
// 10^-c. The density change is that of a matrix whose elements are of order one, so a d above 1 only
// loosens the energy criterion, until a d of 10^300 ends water's iteration after its third pass 0.26
// hartree from its energy.
const dom density_criterion = dom::positive().at_most(1.0);

// A row holds the key, the member, the default and, where the default is a number, the domain a
// user's value is read against. The domains have to be defined above this array, because objects
// of one source file are initialised in the order of their definition and the rows take them while
// the array is built. Defaults are spelled i64{7} or sv{""} so that their type is stated outright;
// init_vcontrol asks for exactly that type. The order of the rows is the order in which
// read_vcontrol tries them. A row more than nkeywords does not compile, so that constant changes
// together with the table.
const std::array<registration, nkeywords> table = {{
    {"$ac integration points", &vcontrol::ac_integration_points, i64{7}, count(1)},
    {"$amatrix", &vcontrol::amatrix, false},
    {"$aomix", &vcontrol::aomix, false},
    {"$audi", &vcontrol::audi, false},
    {"$beckepop", &vcontrol::beckepop, false},
    {"$bse", &vcontrol::bse, false},
    {"$cayley", &vcontrol::cayley, false},
    {"$cbse", &vcontrol::cbse, false},
    {"$collinear", &vcontrol::collinear, false},
    {"$cdspectrum", &vcontrol::cdspectrum, sv{""}},
    {"$coupling constant", &vcontrol::coupling_constant, 0.0, finite},
    {"$curswitchdisengage", &vcontrol::curswitchdisengage, false},
    {"$curswitchengage", &vcontrol::curswitchengage, false},
    {"$c1algorithm", &vcontrol::c1algorithm, false},
    {"$noc1algorithm", &vcontrol::noc1algorithm, false},
    {"$cbasopt", &vcontrol::cbasopt, false},
    {"$cgrad", &vcontrol::cgrad, 1.0, finite},
    {"$contract", &vcontrol::contract, false},
    {"$coulomb only", &vcontrol::coulomb_only, false},
    {"$check 1/sqrt(P|Q)", &vcontrol::check_1_sqrt_p_q, false},
    {"$core_excitations", &vcontrol::core_excitations, false},
    {"$cosmo", &vcontrol::cosmo, false},
    {"$cholesky", &vcontrol::cholesky, false},
    {"$cc2_natocc", &vcontrol::cc2_natocc, false},
    {"$cc2_natmos", &vcontrol::cc2_natmos, sv{""}},
    {"$coulex", &vcontrol::coulex, false},
    {"$delta", &vcontrol::delta, 5.0e-4, positive},
    {"$dft", &vcontrol::dft, false},
    {"$dbscreen", &vcontrol::dbscreen, i64{0}, whole},
    {"$diagvmat", &vcontrol::diagvmat, false},
    {"$davidson", &vcontrol::davidson, false},
    {"$disp", &vcontrol::disp, 0.0, finite},
    {"$disp3", &vcontrol::disp3, sv{""}},
    {"$disp4", &vcontrol::disp4, sv{""}},
    {"$olddisp", &vcontrol::olddisp, 0.0, finite},
    {"$rdkh", &vcontrol::rdkh, i64{4}, whole},
    {"$dkhparam", &vcontrol::dkhparam, i64{1}, whole},
    {"$rsym", &vcontrol::rsym, false},
    {"$olddkh", &vcontrol::olddkh, false},
    {"$D2-diagnostic", &vcontrol::d2_diagnostic, false},
    {"$dpt", &vcontrol::dpt, false},
    {"$denconv", &vcontrol::denconv, 1.0e-6, density_criterion},
    {"$drvtol", &vcontrol::drvtol, 1.0e-7, positive},
    {"$dominantcontrib", &vcontrol::dominantcontrib, 0.9, fraction},
    {"$dominantcontribmin", &vcontrol::dominantcontribmin, 0.001, fraction},
    {"$ecpdebug", &vcontrol::ecpdebug, i64{0}, whole},
    {"$lumexiterlimit", &vcontrol::lumexiterlimit, i64{25}, count(1)},
    {"$lumexdebug", &vcontrol::lumexdebug, i64{0}, whole},
    {"$lumslopedebug", &vcontrol::lumslopedebug, i64{0}, whole},
    {"$ecrit", &vcontrol::ecrit, 0.001, positive},
    {"$epsilon", &vcontrol::epsilon, 1.0e-4, positive},
    {"$embed", &vcontrol::embed, sv{""}},
    {"$excitations", &vcontrol::excitations, false},
    {"$forceconv", &vcontrol::forceconv, i64{5}, count(1)},
    {"$forceiterlimit", &vcontrol::forceiterlimit, i64{25}, count(0)},
    {"$finnuc", &vcontrol::finnuc, false},
    {"$genmoscharge", &vcontrol::genmoscharge, 0.0, finite},
    {"$genmosmulti", &vcontrol::genmosmulti, 1.0, dom::finite().narrowed_to_at_least(1.0)},
    {"$gimic", &vcontrol::gimic, false},
    {"$globaltmpdir", &vcontrol::globaltmpdir, sv{""}},
    {"$gl2sing", &vcontrol::gl2sing, false},
    {"$hesscond", &vcontrol::hesscond, 1.0e-4, positive},
    {"$h0hessian", &vcontrol::h0hessian, sv{""}},
    {"$hessian", &vcontrol::hessian, sv{""}},
    {"$hessian(projected)", &vcontrol::hessian_projected, sv{""}},
    {"$hotfcht", &vcontrol::hotfcht, false},
    {"$hotfcht_i", &vcontrol::hotfcht_i, false},
    {"$hotfcht_f", &vcontrol::hotfcht_f, false},
    {"$intsdebug", &vcontrol::intsdebug, sv{"off"}},
    {"$incore", &vcontrol::incore, i64{0}, count(0).costing(mebibyte)},
    {"$i/o", &vcontrol::i_o, sv{"fortran"}},
    {"$isopts", &vcontrol::isopts, i64{0}, whole},
    {"$ironly", &vcontrol::ironly, false},
    {"$jbasopt", &vcontrol::jbasopt, false},
    {"$jgrad", &vcontrol::jgrad, 1.0, finite},
    {"$kbasopt", &vcontrol::kbasopt, false},
    {"$kgrad", &vcontrol::kgrad, 1.0, finite},
    {"$keep_ints", &vcontrol::keep_ints, false},
    {"$keep_fxc", &vcontrol::keep_fxc, false},
    {"$kramers", &vcontrol::kramers, false},
    {"$lesiterlimit", &vcontrol::lesiterlimit, i64{25}, count(1)},
    {"$logicdbg", &vcontrol::logicdbg, false},
    {"$loewdin", &vcontrol::loewdin, false},
    {"$localize", &vcontrol::localize, sv{""}},
    {"$lossy", &vcontrol::lossy, false},
    {"$maxcor", &vcontrol::maxcor, i64{500}, count(1)},
    {"$maxdisk", &vcontrol::maxdisk, i64{-1}, whole},
    {"$maxdist", &vcontrol::maxdist, 1000.0, positive},
    {"$memorytest", &vcontrol::memorytest, false},
    {"$mosbinary", &vcontrol::mosbinary, false},
    {"$mp2", &vcontrol::mp2, false},
    {"$mp2energy", &vcontrol::mp2energy, sv{""}},
    {"$mp2fcm", &vcontrol::mp2fcm, false},
    {"$mp2graddebug", &vcontrol::mp2graddebug, false},
    {"$mp2occ", &vcontrol::mp2occ, false},
    {"$mp2pair", &vcontrol::mp2pair, false},
    {"$mpidbg", &vcontrol::mpidbg, false},
    {"$mpi_param", &vcontrol::mpi_param, false},
    {"$varne", &vcontrol::varne, false},
    {"$marij", &vcontrol::marij, false},
    {"$mkl", &vcontrol::mkl, false},
    {"$mgiao", &vcontrol::mgiao, false},
    {"$nacme", &vcontrol::nacme, sv{""}},
    {"$natural orbitals", &vcontrol::natural_orbitals, sv{""}},
    {"$ncoupling", &vcontrol::ncoupling, false},
    {"$noauxnrm", &vcontrol::noauxnrm, false},
    {"$nomw", &vcontrol::nomw, false},
    {"$noproj", &vcontrol::noproj, false},
    {"$nosalc", &vcontrol::nosalc, false},
    {"$noso", &vcontrol::noso, false},
    {"$non-canonical MOs", &vcontrol::non_canonical_mos, false},
    {"$no-ortho", &vcontrol::no_ortho, false},
    {"$nucorb", &vcontrol::nucorb, false},
    {"$nucsel", &vcontrol::nucsel, sv{"all"}},
    {"$nucuhf", &vcontrol::nucuhf, false},
    {"$nvibro", &vcontrol::nvibro, i64{0}, count(0)},
    {"$operating system", &vcontrol::operating_system, sv{"unix"}},
    {"$open shells", &vcontrol::open_shells, sv{""}},
    {"$orbital_max_rnorm", &vcontrol::orbital_max_rnorm, 0.0, non_negative},
    {"$oldvshift", &vcontrol::oldvshift, false},
    {"$path", &vcontrol::path, sv{""}},
    {"$par_debug_flag", &vcontrol::par_debug_flag, i64{0}, whole},
    {"$parallel_platform", &vcontrol::parallel_platform, sv{""}},
    {"$phaser", &vcontrol::phaser, sv{"vecsao"}},
    {"$pno", &vcontrol::pno, false},
    {"$point_charges", &vcontrol::point_charges, sv{""}},
    {"$pople", &vcontrol::pople, sv{"AO"}},
    {"$printlevel", &vcontrol::printlevel, i64{1}, whole},
    {"$printvec", &vcontrol::printvec, i64{0}, whole},
    {"$printles", &vcontrol::printles, false},
    {"$printsalc", &vcontrol::printsalc, false},
    {"$profile", &vcontrol::profile, false},
    {"$prtvtm", &vcontrol::prtvtm, false},
    {"$printdipint", &vcontrol::printdipint, false},
    {"$prmassweight", &vcontrol::prmassweight, false},
    {"$q2c", &vcontrol::q2c, sv{""}},
    {"$record", &vcontrol::record, i64{0}, whole},
    {"$ricore", &vcontrol::ricore, i64{500}, count(0)},
    {"$ricore_slave", &vcontrol::ricore_slave, i64{0}, count(0)},
    {"$ridampin", &vcontrol::ridampin, i64{9}, whole},
    {"$halvern", &vcontrol::halvern, false},
    {"$rij", &vcontrol::rij, false},
    {"$RIJKdumpSHJK", &vcontrol::rijkdumpshjk, false},
    {"$rik", &vcontrol::rik, sv{""}},
    {"$rick", &vcontrol::rick, sv{""}},
    {"$ripop", &vcontrol::ripop, false},
    {"$rithr1", &vcontrol::rithr1, i64{10}, whole},
    {"$rithr2", &vcontrol::rithr2, i64{10}, whole},
    {"$rpaconv", &vcontrol::rpaconv, i64{5}, count(1)},
    {"$rpacor", &vcontrol::rpacor, i64{500}, count(0)},
    {"$ramanonly", &vcontrol::ramanonly, false},
    {"$readsym", &vcontrol::readsym, false},
    {"$rohf-invert", &vcontrol::rohf_invert, false},
    {"$response", &vcontrol::response, false},
    {"$restart", &vcontrol::restart, sv{""}},
    {"$rpa correlation energy", &vcontrol::rpa_correlation_energy, sv{""}},
    {"$rir12", &vcontrol::rir12, false},
    {"$rbss", &vcontrol::rbss, false},
    {"$rx2c", &vcontrol::rx2c, false},
    {"$rlocal", &vcontrol::rlocal, false},
    {"$rlocpara", &vcontrol::rlocpara, i64{0}, whole},
    {"$rigw", &vcontrol::rigw, false},
    {"$corwave", &vcontrol::corwave, false},
    {"$rpa", &vcontrol::rpa, false},
    {"$statistics", &vcontrol::statistics, sv{"off"}},
    {"$smp_cpus", &vcontrol::smp_cpus, i64{1}, whole},
    {"$smp_max_cpus", &vcontrol::smp_max_cpus, i64{-1}, whole},
    {"$start vector generation", &vcontrol::start_vector_generation, 0.1, finite},
    {"$savetwoint", &vcontrol::savetwoint, false},
    {"$sijuai_out", &vcontrol::sijuai_out, false},
    {"$skip_natmos", &vcontrol::skip_natmos, false},
    {"$skipbound", &vcontrol::skipbound, false},
    {"$soana", &vcontrol::soana, false},
    {"$somf", &vcontrol::somf, sv{""}},
    {"$sore", &vcontrol::sore, false},
    {"$SOscal", &vcontrol::soscal, 1.0, finite},
    {"$so1st", &vcontrol::so1st, false},
    {"$shift (P|Q)", &vcontrol::shift_p_q, 1.0e-12, non_negative},
    {"$scfdump", &vcontrol::scfdump, false},
    {"$scfconv", &vcontrol::scfconv, i64{7}, conv_exponent},
    {"$scfstart", &vcontrol::scfstart, i64{7}, start_exponent},
    {"$scftol", &vcontrol::scftol, 0.0, neglect_threshold},
    {"$scfiterlimit", &vcontrol::scfiterlimit, i64{30}, count(0)},
    {"$scfinstab", &vcontrol::scfinstab, sv{"off"}},
    {"$sharedmem", &vcontrol::sharedmem, false},
    {"$subsystems", &vcontrol::subsystems, sv{""}},
    {"$surface_hopping", &vcontrol::surface_hopping, false},
    {"$sapt", &vcontrol::sapt, false},
    {"$soghf", &vcontrol::soghf, false},
    {"$snso", &vcontrol::snso, false},
    {"$snsopara", &vcontrol::snsopara, i64{0}, whole},
    {"$spectrum", &vcontrol::spectrum, sv{""}},
    {"$senex", &vcontrol::senex, false},
    {"$seqalgebra", &vcontrol::seqalgebra, false},
    {"$servernosleep", &vcontrol::servernosleep, false},
    {"$stda", &vcontrol::stda, false},
    {"$symmetry", &vcontrol::symmetry, sv{"???"}},
    {"$title", &vcontrol::title, sv{""}},
    {"$truerpa", &vcontrol::truerpa, false},
    {"$tplot", &vcontrol::tplot, i64{0}, whole},
    {"$traloop", &vcontrol::traloop, i64{1}, count(1)},
    {"$trand", &vcontrol::trand, i64{0}, whole},
    {"$trast", &vcontrol::trast, i64{0}, whole},
    {"$test blocking", &vcontrol::test_blocking, false},
    {"$trace(D*S)", &vcontrol::trace_d_s, false},
    {"$trafdebug", &vcontrol::trafdebug, false},
    {"$transtate", &vcontrol::transtate, false},
    {"$qvrnx", &vcontrol::qvrnx, false},
    {"$truncated RI", &vcontrol::truncated_ri, false},
    {"$thize", &vcontrol::thize, 1.0e-5, positive},
    {"$thime", &vcontrol::thime, i64{5}, count(0)},
    {"$toldrv", &vcontrol::toldrv, 0.0, non_negative},
    {"$tmpdir", &vcontrol::tmpdir, sv{""}},
    {"$uhf", &vcontrol::uhf, false},
    {"$usew", &vcontrol::usew, false},
    {"$donl", &vcontrol::donl, false},
    {"$doscnl", &vcontrol::doscnl, false},
    {"$uffdebug", &vcontrol::uffdebug, i64{0}, whole},
    {"$vcd", &vcontrol::vcd, false},
    {"$vdwx", &vcontrol::vdwx, 0.0, finite},
    {"$velocity gauge", &vcontrol::velocity_gauge, false},
    {"$writesym", &vcontrol::writesym, false},
    {"$wfn", &vcontrol::wfn, false},
    {"$xdb", &vcontrol::xdb, false},
}};

// Joins several lambdas into one object that has all their call operators, so that std::visit
// selects the lambda by the type held in the variant. A kind of keyword without a lambda is then a
// compile error and not a row that is silently skipped.
template <class... F> struct overload : F... { using F::operator()...; };
// Deduction guide: lets overload{...} work out its base classes from the lambdas it is given,
// which have no names that could be written down.
template <class... F> overload(F...) -> overload<F...>;

} // namespace

// Hands out a view and not a copy. The table has static storage, so the view stays valid for the
// rest of the run, and its elements cannot be changed through it.
std::span<const registration> registrations() {
    return table;
}

// Turns the kind of a row into a word by the position of the held alternative in the variant. The
// list must therefore keep the order in which member declares its alternatives: index 0 gives
// "integer" and index 7 gives "integer+string". Nothing but this order connects the two, so a kind
// added or moved there has to be added or moved here.
std::string_view kind_name(const member& m) {
    static constexpr std::string_view names[] = {
        "integer",         "real",         "logical",        "string",
        "logical+integer", "logical+real", "logical+string", "integer+string"};
    // The names are string literals, so the returned view outlives the call.
    return names[m.index()];
}

// Gives each registered member its key and its default. The defaults are set as they stand in the
// table and are not compared with the domain of their row; the domain comes into play when a line
// is read.
void init_vcontrol(vcontrol& v) {
    // Starts from a fresh object, so that a second call leaves nothing of an earlier reading
    // behind, not even in members that have no row.
    v = vcontrol{};
    using namespace type_keyword;
    for (const auto& r : table) {
        // r.record is a pointer to a member, so v.*p is the keyword inside this particular v. The
        // type asked for with std::get has to match the default in the row: an integer+string
        // keyword takes an integer default, a logical+string keyword a string. A row that breaks
        // this compiles, but throws std::bad_variant_access here at run time.
        std::visit(overload{
                       [&](ikeyword vcontrol::*p) { init_ikeyword(v.*p, r.key, std::get<i64>(r.def)); },
                       [&](rkeyword vcontrol::*p) { init_rkeyword(v.*p, r.key, std::get<double>(r.def)); },
                       [&](lkeyword vcontrol::*p) { init_lkeyword(v.*p, r.key, std::get<bool>(r.def)); },
                       [&](ckeyword vcontrol::*p) { init_ckeyword(v.*p, r.key, std::get<sv>(r.def)); },
                       [&](likeyword vcontrol::*p) { init_likeyword(v.*p, r.key, std::get<i64>(r.def)); },
                       [&](lrkeyword vcontrol::*p) { init_lrkeyword(v.*p, r.key, std::get<double>(r.def)); },
                       [&](lckeyword vcontrol::*p) { init_lckeyword(v.*p, r.key, std::get<sv>(r.def)); },
                       [&](ickeyword vcontrol::*p) { init_ickeyword(v.*p, r.key, std::get<i64>(r.def)); },
                   },
                   r.record);
    }
    // Set last, when the rows have all been worked through; rdvcontrol takes this flag as the sign
    // that the defaults are in place.
    v.initialized = true;
}

// Offers the line to one row after the other until a reader reports that it is its own. On return
// found tells whether a row took the line; when it is false, no reader claimed it.
void read_vcontrol(vcontrol& v, std::string_view line, bool& found) {
    using namespace type_keyword;
    // Cleared here because the caller passes the same variable for line after line, and a true
    // left from the line before would end the loop after the first row.
    found = false;
    for (const auto& r : table) {
        // The kinds that can carry a number get the domain of the row, so the limit is applied
        // while the value is read. Logical, string and logical+string keywords have no number to
        // check and use the readers without a domain.
        std::visit(overload{
                       [&](ikeyword vcontrol::*p) { rdikeyword_in(v.*p, line, found, r.domain); },
                       [&](rkeyword vcontrol::*p) { rdrkeyword_in(v.*p, line, found, r.domain); },
                       [&](lkeyword vcontrol::*p) { rdlkeyword(v.*p, line, found); },
                       [&](ckeyword vcontrol::*p) { rdckeyword(v.*p, line, found); },
                       [&](likeyword vcontrol::*p) { rdlikeyword_in(v.*p, line, found, r.domain); },
                       [&](lrkeyword vcontrol::*p) { rdlrkeyword_in(v.*p, line, found, r.domain); },
                       [&](lckeyword vcontrol::*p) { rdlckeyword(v.*p, line, found); },
                       [&](ickeyword vcontrol::*p) { rdickeyword_in(v.*p, line, found, r.domain); },
                   },
                   r.record);
        // The first row that accepts the line wins, and the rows after it do not see the line.
        if (found) return;
    }
}

// Withdraws only the flag. The values stay in the members, but rdvcontrol refuses this v until
// init_vcontrol has set it up again.
void del_vcontrol(vcontrol& v) {
    v.initialized = false;
}

} // namespace qx::virtualcontrol

namespace qx {

namespace {
// True when s starts with w, upper and lower case told apart. substr shortens itself at the end of
// s, so a line shorter than w simply compares unequal. What follows the prefix does not matter:
// "$end of input" counts as "$end" too.
bool begins(std::string_view s, std::string_view w) {
    return s.substr(0, w.size()) == w;
}
} // namespace

// Reads the whole control file into v. It returns normally only when a line beginning with "$end"
// was reached; running out of lines before that stops the run, so a truncated file is not taken
// for a complete one.
void rdvcontrol(vcontrol& v, std::string_view file) {
    if (!v.initialized) quit("Virtual control was not initialized.");
    // The name may come padded with blanks, as fixed-length names do; these are cut off before the
    // file is looked up or opened.
    const std::string name(trim_right(file));
    std::int64_t unit = -1;
    bool opened_here = false;
    // A file that is already connected is read through its present unit instead of being opened a
    // second time. opened_here records which case applies, because it decides at the end who
    // closes the unit.
    const fio::inquiry inq = fio::inquire_file(name);
    if (inq.opened && inq.unit >= 0) {
        unit = inq.unit;
    } else {
        file_utils::open_options opt;
        opt.form = "formatted";
        // "old" demands a file that exists, so a mistyped name does not create an empty one.
        opt.status = "old";
        unit = file_utils::open_seq(name, opt);
        opened_here = true;
    }
    // A unit taken over from elsewhere can stand anywhere in the file; reading has to begin at the
    // first line.
    fio::rewind(unit);
    // Columns asked for per line, and the length to which a title line put together below is
    // padded again.
    constexpr std::size_t width = 1024;
    // line is the text being interpreted and may be rewritten for a title; last keeps the line as
    // it was read, so that the check after the loop can tell whether the reading ended at $end.
    std::string line, last;
    bool found = false;
    // The number of the line read last. A line that cannot be read ends the reading as the end of the
    // file would, but the message then says which line it was and why: a missing $end is not the fault.
    std::int64_t number = 0;
    // Fetches the next line and keeps the line number in step. It returns true for a line and
    // false at the end of the file; a positive status is a read error and stops the run right
    // here.
    auto next_line = [&](std::string& text) {
        const int status = fio::read_line(unit, text, width);
        if (status > 0) {
            // The most telling reason available is used: the text recorded for the unit, otherwise
            // the system's message for the error number, otherwise a general phrase, so that the
            // brackets in the message are not left empty.
            const fio::failure f = fio::last_failure(unit);
            const std::string why = !f.reason.empty() ? f.reason
                                    : f.error != 0    ? std::string(std::strerror(f.error))
                                                      : std::string("a read error");
            quit("Error: unexpected end of general input file \"" + name + "\": line " +
                 std::to_string(number + 1) + " cannot be read (" + why + ")");
        }
        if (status == 0) ++number;
        return status == 0;
    };
    while (true) {
        // End of the file without $end: last then holds some other line, and the check below the
        // loop stops the run.
        if (!next_line(line)) break;
        // Moves an indented keyword to the first column, where the prefix tests look for it.
        adjust_left(line);
        last = line;
        if (begins(line, "$end")) break;
        if (begins(line, "$title")) {
            // "$title" fills positions 0 to 5 and position 6 separates it from the text. Shifting
            // what follows to the left makes the title start at position 7 however many blanks
            // were typed, so a blank at position 7 afterwards means that the keyword stands alone
            // on its line.
            std::string rest = line.substr(7);
            adjust_left(rest);
            line = line.substr(0, 7) + rest;
            if (line[7] == ' ') {
                // The title stands on the next line that is not a comment.
                std::string next;
                // offered: a line was found that serves as the title. ended: the file ran out
                // during the search. With neither set, the next keyword came first.
                bool offered = false, ended = false;
                while (true) {
                    if (!next_line(next)) {
                        ended = true;
                        break;
                    }
                    adjust_left(next);
                    last = next;
                    if (begins(next, "#")) continue;
                    if (begins(next, "$")) {
                        // This line is a keyword of its own and not a title. The unit is put back
                        // by one line so that the outer loop reads it again, which also makes a
                        // "$end" directly after "$title" work.
                        fio::backspace(unit);
                        // The line will be read once more; without this step it would be counted
                        // twice and a later error message would name a line too far down.
                        --number;
                        last = line;
                        break;
                    }
                    const std::string_view t = trim_right(next);
                    // Builds the line as if the title had been written behind its keyword. "$title
                    // " takes 7 of the 1024 columns, which leaves 1017 for the text; a longer
                    // title is cut there. A blank line is accepted as well and gives an empty
                    // title.
                    line = pad_to("$title " + std::string(t.substr(0, std::min<std::size_t>(t.size(), 1017))),
                                  width);
                    offered = true;
                    break;
                }
                // The inner break left only the search for the title; this one leaves the reading
                // too. last is then the title line or a comment, so the run stops with the message
                // about the unexpected end.
                if (ended) break;
                // A $title without any text is not passed on, so the title keeps the value it had.
                if (!offered) continue;
            }
        }
        // Lines that do not begin with "$", such as comments and the data lines of a group, are
        // passed over. found is not evaluated afterwards, so a group that has no row in the table
        // does not stop the reading.
        if (begins(line, "$")) virtualcontrol::read_vcontrol(v, line, found);
    }
    if (begins(last, "$end")) {
        // Only a unit opened by this call is closed. One that was already connected stays open for
        // its owner, but now stands behind the $end line and no longer where it stood before.
        if (opened_here) file_utils::releaseunit(unit);
        return;
    }
    quit("Error: unexpected end of general input file \"" + name + "\"");
}

} // namespace qx
