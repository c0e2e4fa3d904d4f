/*
 * Sizes, fills and releases the segment arrays by name, and keeps named data sets in a
 * direct-access transfer file. Array calls go through cosmo_arr_alloc, which takes its lengths
 * from the capacity in the settings record or from the segment counts, so one of these has to be
 * set before an "alloc". File calls go through transfer, which first has io_setup look up or enter
 * the set in the directory held by record 1 and then moves the data record by record. The file
 * must have been created by "init" before a set is read or written. The state record of a run is
 * one such set of ten doubles, whose order the writers and the reader share.
 */
#include "cosmolib/cosmo_module.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace qx::cosmo_module {

bool cosmo_on = false;

std::ostream& stream_or_unit6(std::ostream* out) {
    return out != nullptr ? *out : fio::output_stream();
}

std::ostream& out_of(const cosmo_data& c) {
    return stream_or_unit6(c.out);
}

// The default -1 marks a guard that holds no unit, so nothing is released for it. Copying is
// deleted, which keeps two guards from releasing the same unit.
unit_guard::~unit_guard() {
    if (unit > 0) file_utils::releaseunit(unit);
}

namespace {

using i64 = std::int64_t;

// ---------------------------------------------------------------------------------------------------------
// arrays

struct array_ref {
    const char* name;
    const char* status_text;
};

// The row order is tied to the case numbers of the switch in cosmo_arr_alloc: row k supplies the
// name and the status text for case k. A new array needs a row, a case and a higher loop bound
// there.
constexpr array_ref array_names[] = {
    {"qcos", "COSMO mem.: qcos alloc. for "},     {"phi", "COSMO mem.: phi alloc. for "},
    {"cosurf", "COSMO mem.: cosurf alloc. for "}, {"ar", "COSMO mem.: ar  alloc. for "},
    {"iatsp", "COSMO mem.: iatsp alloc. for "},   {"a1mat", "COSMO mem. a1mat alloc. for "},
    {"qcosfix", "COSMO mem. qcosfix alloc. for "}, {"phifix", "COSMO mem. phifix alloc. for "},
};

// Allocating again is allowed and discards the old contents, as assign sets every element to zero.
// A negative n counts as 0, and the flag is set even then, so a set flag does not imply that there
// are elements.
template <class T> void set_array(std::vector<T>& v, i64& size, bool& flag, i64 n) {
    n = std::max<i64>(n, 0);
    v.assign(std::size_t(n), T{});
    size = n;
    flag = true;
}
// clear alone would keep the capacity; shrink_to_fit asks for the memory itself to be given back.
template <class T> void free_array(std::vector<T>& v, i64& size, bool& flag) {
    v.clear();
    v.shrink_to_fit();
    size = 0;
    flag = false;
}

// ---------------------------------------------------------------------------------------------------------
// transfer file

constexpr i64 words_per_record = 2000;
constexpr i64 max_sets = 20;
constexpr std::size_t name_len = 10, method_len = 24;

// Contents of record 1 of the transfer file. Since the directory occupies that record, data starts
// at record 2, the first value of next_free.
struct directory {
    i64 nsets = 0, next_free = 2;
    std::string names[max_sets];
    i64 start[max_sets] = {};
    i64 count[max_sets] = {};
    std::string methods[max_sets];
};

i64 record_length() {
    return words_per_record * sizeof_real8();
}

// Byte layout: nsets at 0, next_free at 8, twenty names of 10 characters from 16, twenty starts
// from 216, twenty counts from 376 and twenty method texts of 24 characters from 536, ending at
// 1016. The offsets are literals that follow from max_sets, name_len and method_len; changing one
// of these means moving all later offsets here and in unpack, and existing files would no longer
// be understood. The rest of the record stays blank.
std::vector<std::byte> pack(const directory& d) {
    std::vector<std::byte> b(std::size_t(record_length()), std::byte{' '});
    auto put_i = [&](std::size_t off, i64 v) { std::memcpy(b.data() + off, &v, 8); };
    auto put_s = [&](std::size_t off, const std::string& s, std::size_t n) {
        const std::string p = pad_to(s, n);
        std::memcpy(b.data() + off, p.data(), n);
    };
    put_i(0, d.nsets);
    put_i(8, d.next_free);
    for (std::size_t i = 0; i < max_sets; ++i) {
        put_s(16 + 10 * i, d.names[i], name_len);
        put_i(216 + 8 * i, d.start[i]);
        put_i(376 + 8 * i, d.count[i]);
        put_s(536 + 24 * i, d.methods[i], method_len);
    }
    return b;
}

// Reverses pack with the same offsets. Names and methods come back with their trailing blanks, so
// a name must be padded to name_len before it is compared with them.
directory unpack(const std::vector<std::byte>& b) {
    directory d;
    auto get_i = [&](std::size_t off) {
        i64 v;
        std::memcpy(&v, b.data() + off, 8);
        return v;
    };
    auto get_s = [&](std::size_t off, std::size_t n) { return std::string(reinterpret_cast<const char*>(b.data()) + off, n); };
    d.nsets = get_i(0);
    d.next_free = get_i(8);
    for (std::size_t i = 0; i < max_sets; ++i) {
        d.names[i] = get_s(16 + 10 * i, name_len);
        d.start[i] = get_i(216 + 8 * i);
        d.count[i] = get_i(376 + 8 * i);
        d.methods[i] = get_s(536 + 24 * i, method_len);
    }
    return d;
}

// Where a data set lies in the file. nrec is the offset of the last record from start, not the
// number of records, so a set covers start to start + nrec. The -1 values remain when io_setup did
// only an "init" or "stat", and transfer refuses such a plan.
struct io_plan {
    i64 start = -1, nrec = -1, reclen = -1;
    bool read = false;
};

std::string trimmed(std::string_view s) {
    return std::string(trim_right(s));
}

// The directory step shared by every data-set operation and by "init" and "stat".
io_plan io_setup(std::string_view action, std::string_view name, i64 n, std::string_view file,
                 std::string* method, std::ostream* out = nullptr) {
    io_plan plan;
    const i64 reclen = record_length();
    const std::string act = trimmed(action);
    const std::string fname = trimmed(file);
    // Only the first four letters decide, so "write" and "writ" are the same action.
    if (act.size() < 4 || !(act.starts_with("writ") || act.starts_with("init") || act.starts_with("read") ||
                            act.starts_with("stat")))
        quit("COSMO: ERROR: action not defined " + act);
    // Names are cut or padded to ten characters, so two names that agree in their first ten
    // address the same data set.
    const std::string cur = pad_to(name.substr(0, std::min<std::size_t>(10, name.size())), name_len);
    if (act.starts_with("init")) {
        i64 unit = file_utils::open_da(fname, reclen, {.status = "replace"});
        directory d;
        // Every slot gets the text now, because a set entered later without a method keeps what
        // its slot already holds.
        for (i64 i = 0; i < max_sets; ++i) d.methods[i] = method ? pad_to(*method, method_len) : pad_to("unspecified", method_len);
        // 1016 bytes is the end of the last method text in the layout of pack; a shorter record
        // would be overrun there.
        if (reclen < 1016) quit("COSMO: ERROR: record dimension ndim too small");
        if (fio::write_direct(unit, 1, pack(d)) != 0) quit("COSMO: cannot write first record of file: " + fname);
        file_utils::releaseunit(unit);
        return plan;
    }
    // The error_code form does not throw; a failed query counts as a missing file.
    std::error_code ec;
    if (!std::filesystem::exists(fname, ec)) quit("COSMO ERROR: file not existent: " + fname);
    // The guard releases the unit on return, before transfer opens the same file for the data.
    unit_guard g(file_utils::open_da(fname, reclen, {.status = "old"}));
    const i64 unit = g.unit;
    std::vector<std::byte> rec(static_cast<std::size_t>(reclen));
    if (fio::read_direct(unit, 1, rec) != 0) quit("COSMO: cannot read first record of file: " + fname);
    directory d = unpack(rec);
    // A damaged directory (a count outside 0..20 or a next record below 2) is refused before it is used.
    if (d.nsets < 0 || d.nsets > max_sets || d.next_free < 2) quit("COSMO ERROR: data info missing: " + fname);
    if (act.starts_with("stat")) {
        std::ostream& o = stream_or_unit6(out);
        o << fstr("(a)", " Content of file: ") << fstr("(a)", fname);
        for (i64 i = 0; i < d.nsets; ++i)
            o << fstr("(a,i3,3a,i5,a,i8,2a)", " ", i + 1, " name: ", d.names[i], "start rec.: ", d.start[i],
                      " numb. of elem.: ", d.count[i], " method: ", d.methods[i]);
        return plan;
    }
    i64 slot = -1;
    for (i64 i = 0; i < d.nsets; ++i)
        if (d.names[i] == cur) {
            slot = i;
            break;
        }
    plan.read = act.starts_with("read");
    plan.reclen = reclen;
    // rounded down, so that a negative count leaves a negative record count that the transfer refuses
    plan.nrec = n >= 0 ? n / words_per_record : -((-n + words_per_record - 1) / words_per_record);
    if (slot >= 0) {
        // For an existing set the stored text replaces the caller's, also on a write. A write
        // therefore never changes the method of a set.
        if (method) *method = d.methods[slot];
        plan.start = d.start[slot];
        // A read may take just the leading part of a set, but a write must match the stored count
        // exactly, since the records behind it may belong to the next set.
        if (plan.read && n > d.count[slot]) quit("COSMO: ERROR too many data requested");
        if (!plan.read && n != d.count[slot]) quit("COSMO: ERROR inconsistent lentgh of data set");
    } else {
        if (plan.read) quit("COSMO: ERROR: cannot find " + cur + " in " + fname);
        plan.start = d.next_free;
        if (d.nsets + 1 > max_sets) quit("COSMO ERROR: max number of data sets per file exceeded");
        const i64 s = d.nsets++;
        d.names[s] = cur;
        d.count[s] = n;
        d.start[s] = plan.start;
        if (method) d.methods[s] = pad_to(*method, method_len);
        // A set takes nrec + 1 records. With 4500 elements as the first set, nrec is 2, records 2
        // to 4 are taken and next_free becomes 5. With 4000 elements nrec is also 2, and the third
        // record carries no data.
        d.next_free = plan.start + plan.nrec + 1;
        if (fio::write_direct(unit, 1, pack(d)) != 0) quit("COSMO: Error writing rec of " + fname);
    }
    return plan;
}

template <class T>
void transfer(std::string_view action, std::span<T> array, i64 n, std::string_view name, std::string_view file,
              std::string* method, bool dble) {
    // This call may already enter a new set in the directory; the records are moved only
    // afterwards. The caller's array must hold at least n elements.
    const io_plan p = io_setup(action, name, n, file, method);
    if (p.start < 0 || p.nrec < 0 || p.reclen < 0) quit("COSMO: ERROR: inconsitent io data info");
    const std::string fname = trimmed(file);
    // dble affects only the wording of the error messages.
    const std::string shown = dble ? std::string(file) : fname;
    unit_guard g(file_utils::open_da(fname, p.reclen, {.status = "old"}));
    const i64 unit = g.unit;
    std::vector<std::byte> rec(static_cast<std::size_t>(p.reclen));
    // The bound is inclusive to match the nrec + 1 records reserved by io_setup. Even n = 0 moves
    // one record.
    for (i64 k = 0; k <= p.nrec; ++k) {
        // For n = 4500 the last pass, k = 2, covers elements 4000 to 4499, which is 4000 bytes.
        // For n = 4000 it has lo = hi = 4000 and copies nothing, though the record is still read
        // or written.
        const i64 lo = k * words_per_record, hi = std::min((k + 1) * words_per_record, n);
        const std::size_t bytes = std::size_t(std::max<i64>(hi - lo, 0)) * 8;
        if (p.read) {
            if (fio::read_direct(unit, p.start + k, rec) != 0)
                quit("COSMO: cannot read " + std::string(name) + " from " + shown);
            if (bytes) std::memcpy(array.data() + lo, rec.data(), bytes);
        } else {
            // Clears what the previous pass left, so the unused tail of a partly filled record is
            // zero.
            std::fill(rec.begin(), rec.end(), std::byte{0});
            if (bytes) std::memcpy(rec.data(), array.data() + lo, bytes);
            if (fio::write_direct(unit, p.start + k, rec) != 0)
                quit("COSMO: cannot write " + std::string(name) + (dble ? " to " : " from ") + shown);
        }
    }
}

// Brings back counts that were stored as doubles; lround rounds halves away from zero.
i64 nint(double v) {
    return i64(std::lround(v));
}

} // namespace

// -------------------------------------------------------------------------------------------------------------
// arrays

namespace {
// Selects the requests that are checked against memory. The packed factor grows with the square of
// the segment count, the other arrays only linearly: for 10000 segments it has 50005000 values,
// the others together 150000.
bool nm_is_all_or_a1mat(std::string_view name) {
    const std::string n(trim_right(name));
    return n == "all" || n == "a1mat";
}
} // namespace

// Counts the sphere points as equal in number to the segments, as an allocation by capacity does.
// For m = 100 this is 5050 + 1500 values, or 52400 bytes.
double segment_array_bytes(double m) {
    // qcos, phi, qcosfix, phifix (m each), cosurf (3 * 2m), ar (2m), iatsp (3m) and a1mat
    return 8.0 * (0.5 * m * (m + 1.0) + 4.0 * m + 6.0 * m + 2.0 * m + 3.0 * m);
}

// The action is recognised by its prefix, and lengths are worked out only for "alloc". The loop
// then applies it to one array, or to all eight for "all"; an unknown name ends in the error after
// the loop.
void cosmo_arr_alloc(std::string_view action, std::string_view name, const cosmo_data& cosmo, cosmo_arrays& a) {
    enum { do_free, do_alloc, do_status } what;
    if (action.substr(0, 4) == "free") {
        what = do_free;
    } else if (action.substr(0, 5) == "alloc") {
        what = do_alloc;
    } else if (action.substr(0, 6) == "status") {
        what = do_status;
    } else {
        quit("COSMO: ERROR: action " + std::string(action) + " not defined in cosmo_arr_alloc");
    }
    i64 m = 0, nn = 0;
    if (what == do_alloc) {
        // A capacity of 1 or more takes precedence over the actual counts and allows as many
        // sphere points as segments. With allocate_nps = 100, cosurf gets 600 values and iatsp
        // 300; without it, nps = 100 and npspher = 50 give 450 and 250.
        if (cosmo.allocate_nps >= 1) {
            m = cosmo.allocate_nps;
            nn = 2 * cosmo.allocate_nps;
        } else {
            if (a.nps < 1 || a.npspher < 0) quit("COSMO: ERROR: nps or npspher <1 -> set these values before alloc.");
            m = a.nps;
            nn = a.nps + a.npspher;
        }
        // the cavity's segment count (or the user's capacity) can ask for more than the machine has
        if (nm_is_all_or_a1mat(name))
            require_memory("COSMO segment arrays of " + std::to_string(m) + " segments", segment_array_bytes(double(m)));
    }
    const std::string nm = trimmed(name);
    const bool all = nm == "all";
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        if (!all && nm != array_names[k].name) continue;
        any = true;
        auto apply = [&](auto& v, i64& size, bool& flag, i64 n) {
            if (what == do_alloc) {
                set_array(v, size, flag, n);
            } else if (what == do_free) {
                free_array(v, size, flag);
            } else {
                out_of(cosmo) << fstr("(a,i7,a)", array_names[k].status_text, size, " elements");
            }
        };
        switch (k) {
        case 0: apply(a.qcos, a.qcos_size, a.qcos_alloc, m); break;
        case 1: apply(a.phi, a.phi_size, a.phi_alloc, m); break;
        case 2: apply(a.cosurf, a.cosurf_size, a.cosurf_alloc, 3 * nn); break;
        case 3: apply(a.ar, a.ar_size, a.ar_alloc, nn); break;
        case 4: apply(a.iatsp, a.iatsp_size, a.iatsp_alloc, m + nn); break;
        // Packed lower triangle including the diagonal, the size coschol2 expects for n = m.
        case 5: apply(a.a1mat, a.a1mat_size, a.a1mat_alloc, m * (m + 1) / 2); break;
        case 6: apply(a.qcosfix, a.qcosfix_size, a.qcosfix_alloc, m); break;
        default: apply(a.phifix, a.phifix_size, a.phifix_alloc, m); break;
        }
        if (!all) return;
    }
    if (!any) quit("COSMO: ERROR: " + std::string(name) + " not a valid cosmo array");
}

// The gradient set leaves out phi and a1mat, which are then left as they are. Each array that is
// named starts again at zero.
void cosmo_mem_alloc(std::string_view set, const cosmo_data& cosmo, cosmo_arrays& a) {
    const std::string s = trimmed(set);
    if (s == "standard_scf") {
        for (const char* n : {"qcos", "phi", "ar", "cosurf", "iatsp", "a1mat"}) cosmo_arr_alloc("alloc", n, cosmo, a);
    } else if (s == "standard_grad") {
        for (const char* n : {"qcos", "ar", "cosurf", "iatsp"}) cosmo_arr_alloc("alloc", n, cosmo, a);
    } else {
        quit("COSMO: ERROR: " + std::string(set) + " not implemented");
    }
}

// The temporary capacity of 1 gives m = 1 and nn = 2, hence one element for qcos, phi, a1mat and
// the two fixed-charge arrays, two for ar, three for iatsp and six for cosurf. Existing srad and
// deniso are kept.
void cosmo_dummy_alloc(cosmo_data& cosmo, cosmo_arrays& a) {
    cosmo.allocate_nps = 1;
    a.nps = 1;
    a.npspher = 0;
    if (!cosmo.srad_allocated) {
        cosmo.srad.assign(1, 0.0);
        cosmo.srad_allocated = true;
    }
    if (!cosmo.deniso_allocated) {
        cosmo.deniso.assign(1, 0.0);
        cosmo.deniso_allocated = true;
    }
    cosmo_arr_alloc("alloc", "all", cosmo, a);
    // Back to no capacity, so that the next real allocation follows the cavity's counts instead of
    // staying at one segment.
    cosmo.allocate_nps = -1;
}

void cosmo_clean(cosmo_data& cosmo, cosmo_arrays& a) {
    // natoms serves as the size field of srad and is therefore reset together with it.
    free_array(cosmo.srad, cosmo.natoms, cosmo.srad_allocated);
    cosmo.natoms = 0;
    cosmo.deniso.clear();
    cosmo.deniso_allocated = false;
    cosmo.iatpot.clear();
    cosmo.iatpot_allocated = false;
    cosmo.spotc.clear();
    cosmo.spotc_allocated = false;
    cosmo_arr_alloc("free", "all", cosmo, a);
}

void cosmo_clean_amat_files(const cosmo_data& cosmo) {
    if (cosmo.keep_amat) return;
    for (const char* f : {"amat.tmp", "a2mat.tmp", "a3mat.tmp"}) {
        std::string name(80, ' ');
        tmpdirs::localfile(name, f);
        const std::string t = trimmed(name);
        std::error_code ec;
        if (!std::filesystem::exists(t, ec)) continue;
        // remove returns false without an error when the file has vanished since the check; that
        // is reported like a failed deletion. After the first failure the remaining files are left
        // alone.
        if (!std::filesystem::remove(t, ec) || ec) {
            out_of(cosmo) << fstr("(2a)", "COSMO waring: cannot open/delete ", t);
            return;
        }
    }
}

// -------------------------------------------------------------------------------------------------------------
// transfer file

void cosmo_file_io(std::string_view action, const cosmo_data& cosmo, std::optional<std::string_view> file,
                   std::string* method) {
    const std::string fname = trimmed(file ? *file : std::string_view(cosmo.cosdat));
    if (action.substr(0, 4) == "init" || action.substr(0, 4) == "stat") {
        if (!method) quit("cosmo_file_io: init or stat need method");
        io_setup(action, "", 0, fname, method, &out_of(cosmo));
    } else if (action.substr(0, 4) == "dele") {
        // No record is read or written here; the file is opened only so that releasing its unit
        // can delete it.
        i64 unit = file_utils::open_da(fname, 1, {.status = "old"});
        file_utils::releaseunit(unit, "delete");
    } else {
        quit("COSMO ERROR: unknown parameter" + trimmed(action));
    }
}

void cosmo_file_io_int(std::string_view action, std::span<i64> array, i64 n, std::string_view name,
                       std::string_view file, std::string* method) {
    transfer(action, array, n, name, file, method, false);
}

void cosmo_file_io_dble(std::string_view action, std::span<double> array, i64 n, std::string_view name,
                        std::string_view file, std::string* method) {
    transfer(action, array, n, name, file, method, true);
}

// Apart from "read", the action is handed on to the transfer. No method is passed, so a new set
// keeps the text its directory slot got at "init".
void dump_cosdat(std::string_view action, cosmo_data& cosmo, cosmo_arrays& a, double& energy, std::string_view name,
                 std::optional<std::string_view> file) {
    const std::string f = file ? std::string(*file) : cosmo.cosdat;
    if (action.substr(0, 4) == "read") {
        read_cosdat(name, f, a.nps, a.npspher, cosmo.disex2, cosmo.area, cosmo.volume, energy, cosmo.ediel,
                    cosmo.oc_energy, cosmo.fcrs, a.nsude);
        // Drops any earlier capacity, so that arrays allocated next are sized by the nps and
        // npspher just read.
        cosmo.allocate_nps = -1;
        return;
    }
    // The order must stay the same as in write_cosdat and read_cosdat, as the file holds no labels
    // for the ten values. The counts go in as doubles, which hold whole numbers exactly up to
    // 2^53.
    double v[10];
    v[0] = double(a.nps);
    v[1] = double(a.npspher);
    v[2] = cosmo.disex2;
    v[3] = cosmo.area;
    v[4] = cosmo.volume;
    v[5] = energy;
    v[6] = cosmo.ediel;
    v[7] = cosmo.oc_energy;
    v[8] = cosmo.fcrs;
    v[9] = double(a.nsude);
    cosmo_file_io_dble(action, v, 10, name, f);
}

namespace {
// The method text write_cosdat records for a new set, kept between calls.
std::optional<std::string> kept_method;
} // namespace

void write_cosdat(std::string_view name, std::string_view file, i64 i1, i64 i2, double r3, double r4, double r5,
                  double r6, double r7, double r8, double r9, i64 i10, const std::string* method) {
    double v[10] = {double(i1), double(i2), r3, r4, r5, r6, r7, r8, r9, double(i10)};
    // a copy: the directory step hands back an existing set's text, which must not replace the kept one
    std::optional<std::string> m = kept_method;
    transfer("write", std::span<double>(v), 10, name, file, m ? &*m : nullptr, true);
    if (method) kept_method = pad_to(*method, method_len);
}

void read_cosdat(std::string_view name, std::string_view file, i64& i1, i64& i2, double& r3, double& r4, double& r5,
                 double& r6, double& r7, double& r8, double& r9, i64& i10, std::string* method) {
    double v[10];
    // A set with fewer than ten elements is refused in io_setup, so every element of v is filled
    // before it is used.
    transfer("read", std::span<double>(v), 10, name, file, method, true);
    i1 = nint(v[0]);
    i2 = nint(v[1]);
    r3 = v[2];
    r4 = v[3];
    r5 = v[4];
    r6 = v[5];
    r7 = v[6];
    r8 = v[7];
    r9 = v[8];
    i10 = nint(v[9]);
}

} // namespace qx::cosmo_module
