#include "orvexlib/restart_dump.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/orbital_shifts.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <span>

namespace qx {

namespace {

constexpr std::size_t line_len = 80;
constexpr std::string_view group_name = "$restartd ";

void out(std::string_view s) {
    fio::write_text(6, s);
}

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

std::span<const double> first(const std::vector<double>& v, std::int64_t n, std::string_view what) {
    if (n < 0 || std::size_t(n) > v.size())
        quit("modump: the difference-density " + std::string(what) + " holds fewer values than the history");
    return {v.data(), std::size_t(n)};
}

// The three history lists of dd, as many values as its count n says.
struct history_lists {
    std::span<const double> weights, triangle, third;
};
history_lists lists_of(const diffden_settings& dd) {
    return {first(dd.weights, dd.n, "weights"), first(dd.triangle, dd.n * (dd.n + 1) / 2, "triangle"),
            first(dd.third, dd.n + 1, "third list")};
}

// One record of state values, each written by its quantity in the 20 columns a reader of (nf20.12)
// takes it from.
struct state_value {
    double v;
    const quantity& q;
};
std::string state_record(std::initializer_list<state_value> values) {
    std::string t;
    for (const state_value& x : values) x.q.carry_to(t, x.v);
    return t + "\n";
}

std::string restartd_text(const scf_restart_state& s, const diffden_settings& dd, std::string_view fmt) {
    const history_lists h = lists_of(dd);
    std::string t = std::string(group_name) + "\n";
    t += fstr("(5i5)", s.status, s.iterations, s.i3, dd.n, s.errvec);
    t += state_record({{s.e1_back2, restart_energy}, {s.e2_back2, restart_energy}, {s.etot, restart_energy},
                       {s.e1_prev, restart_energy}});
    t += state_record({{s.e2_prev, restart_energy}, {s.dampstart, scf_damping_start}, {s.dampmin, scf_damping_min},
                       {s.dampstep, scf_damping_step}});
    t += state_record({{s.de2_bound, restart_de2_bound}, {s.scftol, restart_threshold_log},
                       {s.thresh_real, restart_state_value}});
    t += fstr(fmt, s.thresh12, dd.d[0], dd.d[1], dd.d[2]);
    t += fstr(fmt, h.weights);
    t += fstr(fmt, h.triangle);
    t += fstr(fmt, h.third);
    return t;
}

void write_or_stop(std::int64_t unit, const fio::record_writer& w) {
    const int iostat = fio::write_record(unit, w.bytes());
    if (iostat != 0) file_utils::io_err("modump", "write", unit, iostat);
}

void text_records(std::int64_t unit, std::string_view text) {
    fio::record_writer len, chars;
    len << std::int64_t(text.size());
    chars << text;
    write_or_stop(unit, len);
    write_or_stop(unit, chars);
}

void restartd_records(std::int64_t unit, const scf_restart_state& s, const diffden_settings& dd) {
    const history_lists h = lists_of(dd);
    text_records(unit, group_name);
    fio::record_writer w;
    w << s.status << s.iterations << s.i3 << dd.n << s.errvec;
    write_or_stop(unit, w);
    w.clear();
    w << s.e1_back2 << s.e2_back2 << s.etot << s.e1_prev;
    write_or_stop(unit, w);
    w.clear();
    w << s.e2_prev << s.dampstart << s.dampmin << s.dampstep;
    write_or_stop(unit, w);
    w.clear();
    w << s.de2_bound << s.scftol << s.thresh_real;
    write_or_stop(unit, w);
    w.clear();
    w << s.thresh12 << dd.d[0] << dd.d[1] << dd.d[2];
    write_or_stop(unit, w);
    for (std::span<const double> list : {h.weights, h.triangle, h.third}) {
        w.clear();
        w.put(list);
        write_or_stop(unit, w);
    }
}

// Ends the new version of an MO file with "$end" and puts it in place; a write lost on the way stops the
// run and leaves the file of the last dump.
void close_with_end(scratch_unit& file, bool unform) {
    if (unform)
        text_records(file.unit, "$end");
    else
        fio::write_text(file.unit, "$end\n");
    commit_scratch_unit(file, "modump");
}

// The file the control file names for an MO group (output=, else file=), the control file when none.
std::string mo_file(const std::string& control, std::string_view group, std::int64_t iwarn) {
    std::string file(line_len, ' ');
    std::int64_t ifile = 0, iback = 0;
    std::int64_t unit = file_utils::getunit("control");
    namfil(unit, control, file, group, std::int64_t(group.size()), "output", 6, 0, ifile, iwarn, iback);
    if (ifile == 0 || iback != 0) {
        file.assign(line_len, ' ');
        namfil(unit, control, file, group, std::int64_t(group.size()), "file", 4, 0, ifile, iwarn, iback);
        if (iback != 0) file = control;
    }
    file_utils::releaseunit(unit);
    return std::string(trim_right(file));
}

// ---- reading

// The restart values as read, applied only once the whole group has been read.
struct restart_read {
    scf_restart_state state;
    std::int64_t n = 0;
    std::array<double, 3> d{};
    std::vector<double> weights, triangle, third;
};

struct line_source {
    std::int64_t unit;
    std::string buf;
};

// Records of a formatted read: empty lines are passed over, so a list that left an empty line (or none,
// where a group rewrite dropped it) reads the same.
int next_nonblank(void* ctx, std::string_view& rec) {
    auto* s = static_cast<line_source*>(ctx);
    for (;;) {
        const int st = fio::read_line(s->unit, s->buf);
        if (st != 0) return st < 0 ? iostat_end : iostat_error;
        if (len_trim(s->buf) == 0) continue;
        rec = s->buf;
        return iostat_ok;
    }
}

bool read_values(line_source& src, std::string_view fmt, std::span<const fref> items) {
    if (items.empty()) return true;
    return fortran_format::cached(fmt).read(next_nonblank, &src, items) == iostat_ok;
}
// A list of n values the run wrote: any finite number (NaN there would carry into the restored DIIS).
bool read_list(line_source& src, std::string_view fmt, std::vector<double>& v, std::string_view field,
               std::string_view in) {
    std::vector<fref> refs;
    refs.reserve(v.size());
    for (double& x : v)
        refs.emplace_back(x, restart_value.accepted(), field, in);
    return read_values(src, fmt, refs);
}

void size_lists(restart_read& r) {
    // n is as the file says it; its triangle grows with n squared, weighed before anything is taken
    const double n = static_cast<double>(r.n);
    require_memory("the restart lists of length " + std::to_string(r.n), 8.0 * (n * (n + 1.0) / 2.0 + 2.0 * n));
    r.weights.assign(std::size_t(r.n), 0.0);
    r.triangle.assign(std::size_t(r.n * (r.n + 1) / 2), 0.0);
    r.third.assign(std::size_t(r.n), 0.0); // the first n of its n + 1 values are restored
}

enum class found { group, missing, incomplete, truncated };

found read_formatted(const std::string& file, std::string_view fmt, bool lists, restart_read& r) {
    file_utils::open_options oo;
    oo.form = "formatted";
    oo.status = "old";
    std::int64_t unit = file_utils::open_seq(file, oo);
    line_source src{unit, {}};
    found result = found::missing;
    for (;;) {
        if (fio::read_line(unit, src.buf, line_len) != 0) break;
        if (starts_with(src.buf, "$restartd")) {
            result = found::group;
            break;
        }
        std::string left = src.buf;
        wisch(left);
        if (starts_with(left, "$end")) break;
    }
    if (result == found::group) {
        scf_restart_state& s = r.state;
        std::int64_t iter = 0, kind = 0;
        // Values this program wrote: the integers are taken as they stand (a negative list length makes
        // the group incomplete below), each real in the domain of its quantity.
        const std::string in = "the restart file " + file;
        const auto whole = [&](std::int64_t& x, std::string_view f) { return fref(x, number_domain::integer(), f, in); };
        // a value of a quantity that several fields carry keeps the field's own name
        const auto real = [&](double& x, const quantity& q, std::string_view f = {}) {
            return fref(x, q.accepted(), f.empty() ? q.name : f, in);
        };
        const fref l2[] = {whole(s.status, "status"), whole(iter, "iterations"), whole(s.i3, "i3"),
                           whole(r.n, "list length"), whole(kind, "error-vector kind")};
        const fref l3[] = {real(s.e1_back2, restart_energy, "one-electron energy"),
                           real(s.e2_back2, restart_energy, "two-electron energy"),
                           real(s.etot, restart_energy, "total energy"),
                           real(s.e1_prev, restart_energy, "one-electron energy")};
        const fref l4[] = {real(s.e2_prev, restart_energy, "two-electron energy"),
                           real(s.dampstart, scf_damping_start), real(s.dampmin, scf_damping_min),
                           real(s.dampstep, scf_damping_step)};
        const fref l5[] = {real(s.de2_bound, restart_de2_bound), real(s.scftol, restart_threshold_log),
                           real(s.thresh_real, restart_state_value, "threshold record")};
        const fref l6[] = {real(s.thresh12, restart_value, "SCF threshold"), real(r.d[0], restart_value, "d(1)"),
                           real(r.d[1], restart_value, "d(2)"), real(r.d[2], restart_value, "d(3)")};
        bool ok = read_values(src, "(5i5)", l2) && r.n >= 0 && read_values(src, "(4f20.12)", l3) &&
                  read_values(src, "(4f20.12)", l4) && read_values(src, "(3f20.12)", l5) &&
                  read_values(src, fmt, l6);
        s.iterations = iter;
        s.errvec = kind;
        if (ok && lists) {
            size_lists(r);
            ok = read_list(src, fmt, r.weights, "weight", in) &&
                 read_list(src, fmt, r.triangle, "triangle element", in) &&
                 read_list(src, fmt, r.third, "third-list value", in);
        }
        if (!ok) result = found::incomplete;
    }
    file_utils::releaseunit(unit);
    return result;
}

bool get_record(std::int64_t unit, std::vector<std::byte>& rec) {
    return fio::read_record(unit, rec) == 0;
}

// A record of reals, each of them checked against its quantity: the binary layout carries the same
// values as the text one, and a value the text reader refuses is refused here as well.
struct checked_real_ref {
    double& value;
    const quantity& q;
    std::string_view field = {}; // the field's own name where several fields carry the quantity
};
bool get_reals(std::int64_t unit, std::vector<std::byte>& rec, std::span<const checked_real_ref> v,
               std::string_view in) {
    if (!get_record(unit, rec) || rec.size() != v.size() * sizeof(double)) return false;
    fio::record_reader rr(rec);
    for (const checked_real_ref& x : v)
        rr >> x.value;
    if (!rr.ok()) return false;
    for (const checked_real_ref& x : v)
        checked_real(x.value, "", x.q.accepted(), x.field.empty() ? x.q.name : x.field, in);
    return true;
}
// exact: the record holds just the values of v; otherwise v takes the leading values of a longer one.
bool get_list(std::int64_t unit, std::vector<std::byte>& rec, std::vector<double>& v, std::string_view field,
              std::string_view in, bool exact = true) {
    if (!get_record(unit, rec)) return false;
    if (exact ? rec.size() != v.size() * sizeof(double) : rec.size() < v.size() * sizeof(double))
        return false;
    fio::record_reader rr(rec);
    rr.get(std::span<double>(v));
    if (!rr.ok()) return false;
    for (double x : v)
        checked_real(x, "", restart_value.accepted(), field, in);
    return true;
}

found read_unformatted(const std::string& file, bool lists, restart_read& r) {
    file_utils::open_options oo;
    oo.form = "unformatted";
    oo.status = "old";
    std::int64_t unit = file_utils::open_seq(file, oo);
    std::vector<std::byte> rec;
    auto release = [&](found f) {
        file_utils::releaseunit(unit);
        return f;
    };
    // The header line of the MO group: its length, then its characters.
    if (!get_record(unit, rec) || !get_record(unit, rec)) return release(found::truncated);
    for (;;) {
        std::int64_t len = 0;
        do {
            if (!get_record(unit, rec)) return release(found::truncated);
            fio::record_reader rr(rec);
            rr >> len;
            if (!rr.ok()) return release(found::truncated);
        } while (len == 0);
        if (!get_record(unit, rec)) return release(found::truncated);
        std::string line(line_len, ' ');
        std::string chars;
        fio::record_reader(rec).get(chars, rec.size());
        line = pad_to(chars, line_len);
        if (line.find("$restartd") != std::string::npos) break;
        if (line[0] == '#') continue;
        const std::size_t at = line.find("nsaos");
        if (at != std::string::npos) {
            std::string text = line.substr(std::min(line.size(), at + 6));
            std::int64_t nsaos = 0, nlen = 0;
            // any whole number: the record that follows must hold just that many values
            rdintg(text, nsaos, 1, nlen, number_domain::integer(), "nsaos", number_place("the orbital group", file, line));
            if (!get_record(unit, rec)) return release(found::truncated);
            if (nlen > 0 && nsaos >= 0 && rec.size() == std::size_t(nsaos) * sizeof(double)) continue;
        } else if (starts_with(line, "$end")) {
            // A file of orbitals without restart data: the same as a formatted file without the group.
            return release(found::missing);
        }
        out(fstr("(a,a)", "Error (insa) occured while reading ", file));
        file_utils::releaseunit(unit);
        quit("Fatal error in restd");
    }
    scf_restart_state& s = r.state;
    if (!get_record(unit, rec) || rec.size() != 5 * sizeof(std::int64_t)) return release(found::incomplete);
    {
        fio::record_reader rr(rec);
        rr >> s.status >> s.iterations >> s.i3 >> r.n >> s.errvec;
        if (!rr.ok() || r.n < 0) return release(found::incomplete);
    }
    const std::string in = "the restart file " + file;
    const checked_real_ref r4[] = {{s.e1_back2, restart_energy, "one-electron energy"},
                                   {s.e2_back2, restart_energy, "two-electron energy"},
                                   {s.etot, restart_energy, "total energy"},
                                   {s.e1_prev, restart_energy, "one-electron energy"}};
    const checked_real_ref r5[] = {{s.e2_prev, restart_energy, "two-electron energy"},
                                   {s.dampstart, scf_damping_start},
                                   {s.dampmin, scf_damping_min},
                                   {s.dampstep, scf_damping_step}};
    const checked_real_ref r6[] = {{s.de2_bound, restart_de2_bound},
                                   {s.scftol, restart_threshold_log},
                                   {s.thresh_real, restart_state_value, "threshold record"}};
    const checked_real_ref r7[] = {{s.thresh12, restart_value, "SCF threshold"},
                                   {r.d[0], restart_value, "d(1)"},
                                   {r.d[1], restart_value, "d(2)"},
                                   {r.d[2], restart_value, "d(3)"}};
    bool ok = get_reals(unit, rec, r4, in) && get_reals(unit, rec, r5, in) && get_reals(unit, rec, r6, in) &&
              get_reals(unit, rec, r7, in);
    if (ok && lists) {
        size_lists(r);
        ok = get_list(unit, rec, r.weights, "weight", in) &&
             get_list(unit, rec, r.triangle, "triangle element", in) &&
             get_list(unit, rec, r.third, "third-list value", in, false);
    }
    return release(ok ? found::group : found::incomplete);
}

std::string errvec_label(std::int64_t kind) {
    switch (kind) {
    case -1:
        return "SFD ";
    case 0:
        return "none";
    case 1:
        return "sFDs";
    default:
        return "    ";
    }
}

// The dens and fock work files: one record per stored iteration each, read past so that the SCF
// iteration writes on behind them.
void position_work_files(const restd_args& a, diffden_settings& dd) {
    const std::int64_t len = std::max<std::int64_t>(a.matrix_length, 0);
    const std::int64_t nsets = std::max<std::int64_t>(a.nsets, 0);
    std::vector<std::byte> rec;
    std::vector<double> values;
    for (std::int64_t it = 1; it <= dd.n; ++it) {
        const bool dens_ok =
            fio::read_record(a.idens, rec) == 0 && rec.size() == std::size_t(len * nsets) * sizeof(double);
        if (dens_ok && a.debug > 1) {
            values.assign(std::size_t(len * nsets), 0.0);
            fio::record_reader(rec).get(std::span<double>(values));
            for (std::int64_t k = 0; k < nsets; ++k) {
                out(lstr(" density matrix with itlin=", it, " :"));
                out(fstr("(7g18.8)",
                         std::span<const double>(values).subspan(std::size_t(k * len), std::size_t(len))));
            }
        }
        const bool fock_ok =
            dens_ok && fio::read_record(a.ifock, rec) == 0 && rec.size() == std::size_t(len) * sizeof(double);
        if (fock_ok && a.debug > 1) {
            values.assign(std::size_t(len), 0.0);
            fio::record_reader(rec).get(std::span<double>(values));
            out(lstr("    fock matrix with itlin=", it, " :"));
            out(fstr("(7g18.8)", values));
        }
        if (!fock_ok) {
            out(fstr("(a)", "no density matrices from previous iterations found"));
            out(lstr(" expected : ", dd.n, " found : ", dens_ok ? it : it - 1));
            if (!a.drop_short_history) quit("Fatal error in restd");
            dd.n = 0;
            return;
        }
    }
}

// Leaves the module stack on a normal return; a fatal stop keeps the stack it printed.
struct module_scope {
    explicit module_scope(std::string_view name) : name_(name) { modtrace("init", name_); }
    ~module_scope() {
        if (std::uncaught_exceptions() == 0) modtrace("exit", name_);
    }
    std::string_view name_;
};

} // namespace

void dmpnam(std::string_view control, std::string& dumpfile, std::int64_t& idump, const vcontrol& keywords,
            bool luhf) {
    const std::string ctl(trim_right(control));
    dumpfile = ctl;
    if (!keywords.scfdump.value) {
        idump = 0;
        out(fstr("(/,a,/)", " dump of ORVEX restart information has been disabled !"));
        return;
    }
    idump = 1;
    dumpfile = mo_file(ctl, luhf ? "$uhfmo_alpha" : "$scfmo", 1);
    out(fstr("(/,2a,/)", " ORVEX restart information will be dumped onto file ", dumpfile));
    if (dumpfile != ctl) idump = 2;
}

void modump(const modump_args& a, const mo_irreps& irreps, const std::vector<double>& coef_alpha,
            const std::vector<double>& eig_alpha, const std::vector<double>& coef_beta,
            const std::vector<double>& eig_beta, const scf_restart_state& state, const diffden_settings& dd,
            std::ostream& out) {
    const std::int64_t dump_state = 2 - a.converged;
    const std::string control(trim_right(a.control));
    const std::string dumpfile(trim_right(a.dumpfile));
    const std::string fmt(trim_right(a.mofmtout));

    moout_args mo;
    mo.control = control;
    mo.nwomo = a.nmo;
    mo.nwosu = a.nmocoef;
    mo.format = fmt;
    mo.kind = dump_state == 1 ? 1 : 2;
    mo.kindval = dump_state == 1 ? a.iscfconv : state.iterations;
    mo.idump = a.idump;
    mo.unform = a.unform;
    if (dump_state == 1) {
        const std::string head = a.luhf ? "# UHF " : "# SCF ";
        mo.icomment = true;
        mo.comment = a.virial > 0.001 ? fstr("(2a,f19.10,a,f12.9,a)", head, "energy is ", state.etot,
                                             " a.u.  (virial theorem = ", a.virial, ")")
                                      : fstr("(2a,f19.10,a)", head, "total energy is ", state.etot, " a.u.");
        mo.comment = pad_to(mo.comment.substr(0, mo.comment.find('\n')), 80);
    }
    // Converged orbitals end the restart: its request goes from the control file before they replace the
    // last dump, so that a run killed in between finds the dumped orbitals without a request for their
    // restart data, or the converged ones without it too, and never a request the orbitals cannot meet.
    if (dump_state == 1 && a.idump > 0) remopt("$restart ", control);
    scratch_unit dump;
    if (a.idump == 2) mo.dump = &dump;
    auto write_group = [&](std::string_view group, const std::vector<double>& coef,
                           const std::vector<double>& eig) {
        mo.group = std::string(group);
        mo_lists lists;
        moout(mo, irreps, lists, eig, coef, out);
    };

    if (a.idump == 2) {
        // Each MO file is completed on the scratch file moout leaves open and only then put in place.
        if (a.luhf) {
            write_group("$uhfmo_beta ", coef_beta, eig_beta);
            close_with_end(dump, a.unform);
        }
        write_group(a.luhf ? "$uhfmo_alpha " : "$scfmo ", coef_alpha, eig_alpha);
        if (dump_state == 2) {
            if (a.unform)
                restartd_records(dump.unit, state, dd);
            else
                fio::write_text(dump.unit, restartd_text(state, dd, fmt));
        }
        close_with_end(dump, a.unform);
        return;
    }

    if (a.luhf) {
        write_group("$uhfmo_alpha ", coef_alpha, eig_alpha);
        write_group("$uhfmo_beta ", coef_beta, eig_beta);
    } else {
        write_group("$scfmo ", coef_alpha, eig_alpha);
    }
    if (a.idump == 0) return;
    if (dump_state == 2) {
        const std::string text = restartd_text(state, dd, fmt);
        std::int64_t in = file_utils::getunit(dumpfile);
        std::int64_t tmp = file_utils::getunit("tmp.modump");
        std::int64_t count = 0;
        plisch(in, tmp, 0, count, dumpfile, "$restartd");
        fio::write_text(tmp, text);
        plumm(in, tmp);
        file_utils::releaseunit(in);
        file_utils::releaseunit(tmp);
    } else {
        remopt("$restartd", dumpfile);
    }
}

void restd_nc(const restd_args& a, std::int64_t& iter, std::int64_t& maxit, std::int64_t& irest,
              scf_restart_state& state, diffden_settings& dd, restd_earlier& earlier) {
    const module_scope scope("restd");
    const std::string file(trim_right(a.dumpfile));
    const bool lists = dd.nlin > 0;
    restart_read r;
    r.state = state;
    // A blank name (no step named a dump file) or a file that is not there holds no restart data: the run
    // goes on without them instead of stopping in the open.
    const std::string path = a.unform ? file + ".bin" : file;
    const bool present = !file.empty() && inqfil(std::int64_t(path.size()), path);
    const found f = !present ? found::missing
                    : a.unform ? read_unformatted(path, lists, r)
                               : read_formatted(file, trim_right(a.mofmt), lists, r);
    if (f != found::group) {
        if (f == found::truncated) out(lstr("Mos are not complete !"));
        const std::string_view what =
            f == found::incomplete ? " incomplete $restartd in file " : " missing $restartd in file ";
        out(fstr("(/,3a,/)", what, file, " - no restart possible !"));
        out(fstr("(a)", " ... continuing without restart data"));
        irest = 0;
        return;
    }

    earlier.iterations = r.state.iterations;
    earlier.errvec = r.state.errvec;
    r.state.iterations = state.iterations;
    r.state.errvec = state.errvec;
    state = r.state;
    dd.n = r.n;
    dd.d = r.d;
    if (lists) {
        dd.weights = std::move(r.weights);
        dd.triangle = std::move(r.triangle);
        // Of the n + 1 values of the third list the first n are restored.
        dd.third.resize(std::max(dd.third.size(), std::size_t(r.n + 1)), 0.0);
        std::copy(r.third.begin(), r.third.end(), dd.third.begin());
    }

    out(fstr("(2(/,a))", " complete restart information read in from $restartd",
             " iterations from earlier run will be continued"));
    iter += earlier.iterations;
    maxit += earlier.iterations;
    if (earlier.errvec != a.errvec)
        out(lstr("Warning - In the previous run errvec was:", errvec_label(earlier.errvec)));
    position_work_files(a, dd);
}

} // namespace qx
