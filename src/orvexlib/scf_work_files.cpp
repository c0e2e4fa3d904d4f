/*
 * Names the SCF work files, connects two of them to units and deletes files once they are no
 * longer needed. orvexil takes the files one after another: name_file looks the key up in the
 * scratch-file table, place_in_tmpdir may replace the result, and open_work_file connects it to a
 * unit. The final names stay in the caller's scf_work_files. rmscfl finds the files again only if
 * it gets that same object, the same units and the same errvec and maxiter as orvexil.
 */
#include "orvexlib/scf_work_files.hpp"

#include "pdummylib/mpiparam.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"
#include "utilmod/scratch_files.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace qx {

namespace {

constexpr std::size_t name_width = 200;

void out(std::string_view s) {
    fio::write_text(6, s);
}

} // namespace

// Steps of naming one file: the user's choice from the scratch-file table, then the temporary
// directory for a name without a directory part.
void name_file(std::string& name, std::string_view key, std::string_view description, std::int64_t debug) {
    // The key is stored before the lookup, so a failed lookup still leaves a usable name behind
    // the warning.
    name = std::string(key);
    std::string path(name_width, ' ');
    // Starts as a failure: a lookup that leaves status untouched ends in the warning, not in a
    // blank name.
    std::int64_t status = 1;
    files(0, "/should not read here/", mpiparam{}, key, path, 0, status);
    if (status == 0)
        name = std::string(trim_right(path));
    else
        out(fstr("(/,' WARNING : cannot change filename for ',a)", "-" + std::string(key) + "-"));
    if (debug >= 1) out(fstr("(/,1x,a,' ---> file = ',a,/)", description, name));
}

void place_in_tmpdir(std::string& name, std::string_view key) {
    // One slash anywhere is enough to keep the name, so "./dens" stays as it is. Without one the
    // name is rebuilt from the key alone: a table entry "mydens" for the key "dens" does not
    // survive this step.
    if (name.find('/') != std::string::npos) return;
    std::string local(name_width, ' ');
    tmpdirs::localfile(local, key);
    name = std::string(trim_right(local));
}

void open_work_file(std::int64_t unit, const std::string& name) {
    fio::open_spec spec;
    spec.file = name;
    spec.form = fio::file_form::unformatted;
    spec.no_follow = true;
    const int iostat = fio::open(unit, spec);
    if (iostat != 0) file_utils::io_err("orvexil", "open " + name, unit, iostat);
}

// Closes unit with status "delete" when it is connected to the file name; otherwise removes the file by
// that name.
void delete_through_unit(std::int64_t unit, const std::string& name) {
    const fio::inquiry u = unit > 0 ? fio::inquire_unit(unit) : fio::inquiry{};
    std::error_code ec;
    // Comparing the strings settles the usual case; equivalent also matches two spellings of one
    // file, such as "dens" and "./dens". With ec it returns false for a missing file instead of
    // throwing, and the removal by name follows.
    if (u.opened && (u.name == name || std::filesystem::equivalent(u.name, name, ec))) {
        fio::close(unit, false);
        return;
    }
    file_utils::remove_file(name);
}

// The DIIS files are removed only when they can be opened for writing; one that cannot (a directory, a file
// of somebody else) is left where it is without a word, since the run has finished its work by then.
static void remove_diis_file(const std::string& name) {
    if (name.empty()) return;
    const fio::inquiry there = fio::inquire_file(name);
    if (!there.exists) return;
    // A file still connected to a unit skips the write probe below.
    if (there.opened) {
        file_utils::remove_file(name);
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return;
    {
        // Opening for both reading and writing neither creates nor truncates a file, so the probe
        // leaves the contents alone. The inner block closes the stream before the removal.
        std::fstream probe(name, std::ios::in | std::ios::out | std::ios::binary);
        if (!probe.is_open()) return;
    }
    std::filesystem::remove(name, ec);
}

bool diis_files_in_use(std::int64_t errvec, std::int64_t maxiter) {
    // With errvec = 1, maxiter = 1 gives false and maxiter = 2 gives true. orvexil and rmscfl both
    // ask here, so that the files named are the ones removed.
    return errvec != 0 && maxiter >= 2;
}

void orvexil(bool lopen, std::int64_t idens, std::int64_t ifock, scf_work_files& names, std::int64_t maxiter,
             std::int64_t debug, std::int64_t errvec) {
    name_file(names.dens, "dens", "density matrices", debug);
    if (lopen) {
        place_in_tmpdir(names.dens, "dens");
        open_work_file(idens, names.dens);
    }
    name_file(names.fock, "fock", "fock matrices", debug);
    // Without lopen, dens and fock keep the name from the table or the key, even without a
    // directory part; the files further down are placed in either case.
    if (lopen) {
        place_in_tmpdir(names.fock, "fock");
        open_work_file(ifock, names.fock);
    }
    name_file(names.dfock, "dfock", "fock matrix (dfmat)", debug);
    place_in_tmpdir(names.dfock, "dfock");
    name_file(names.ddens, "ddens", "previous density matrix", debug);
    place_in_tmpdir(names.ddens, "ddens");
    if (diis_files_in_use(errvec, maxiter)) {
        name_file(names.errvec, "errvec", "DIIS error vectors ", debug);
        place_in_tmpdir(names.errvec, "errvec");
        name_file(names.oldfock, "oldfock", "fock matrices for DIIS", debug);
        place_in_tmpdir(names.oldfock, "oldfock");
    }
}

void rmscfl(std::int64_t nfield, std::string_view oneint, bool master, const intfil& table,
            std::int64_t errvec, std::int64_t iosys, std::int64_t idens, std::int64_t ifock,
            const scf_work_files& names, std::int64_t maxiter) {
    // Bounded by both the count and the list: nunit = 3 with two names visits two entries.
    const std::int64_t in_use = std::min<std::int64_t>(table.nunit, std::int64_t(table.fname.size()));
    for (std::int64_t k = 0; k < in_use; ++k) {
        const std::string name(trim_right(table.fname[std::size_t(k)]));
        // A blank entry is passed over together with the key removal at the end of the loop body.
        if (name.empty()) continue;
        if (iosys == 1) {
            std::error_code ec;
            if (std::filesystem::exists(name, ec) && !std::filesystem::remove(name, ec))
                out(fstr("(2a)", " could not remove file ", name));
        } else if (iosys == 2) {
            // A table with fewer units than names yields -1 here, which makes delete_through_unit
            // skip the unit inquiry and remove by name.
            const std::int64_t unit = std::size_t(k) < table.unit.size() ? table.unit[std::size_t(k)] : -1;
            delete_through_unit(unit, name);
        }
        // the key of the stored integrals goes with the first file
        if (k == 0) {
            std::error_code ec;
            std::filesystem::remove(name + ".key", ec);
        }
    }
    // The integral files above are handled by each calling process from its own table; the files
    // below are left to the master.
    if (!master) return;
    delete_through_unit(idens, names.dens);
    delete_through_unit(ifock, names.fock);
    file_utils::remove_file(names.ddens);
    if (diis_files_in_use(errvec, maxiter)) {
        remove_diis_file(names.errvec);
        remove_diis_file(names.oldfock);
    }
    if (nfield >= 1) file_utils::remove_file(oneint);
}

} // namespace qx
