/*
 * Takes the work files of the nuclear-electronic SCF from naming to removal: small tables pair
 * each name with its key and description, a loop names and places them, and the six files the
 * iteration keeps on units are opened on request. The clean-up walks the same names. Both ends
 * index one units array in the same order and ask diis_files_in_use with errvec and maxiter, so
 * the clean-up needs the values the set-up had for its DIIS removals to match the names placed.
 */
#include "orvexlib/neo_work_files.hpp"

#include "orvexlib/scf_work_files.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/file_utils.hpp"

#include <filesystem>
#include <system_error>

namespace qx {

namespace {

// The table's name, then the temporary directory under the key; a name with a directory part is
// replaced by the key as well, after a warning.
void name_and_place(std::string& name, std::string_view key, std::string_view description, std::int64_t debug) {
    name_file(name, key, description, debug);
    // The test comes before place_in_tmpdir because a name already joined to the temporary
    // directory can hold a slash of its own.
    if (name.find('/') != std::string::npos) {
        fio::write_text(6, fstr("(/,a,a,a)", " WARNING : the name ", name,
                                " holds a directory and is refused; the work file keeps its own name"));
        name = std::string(key);
    }
    place_in_tmpdir(name, key);
}

} // namespace

void neoorvexil(bool lopen, const std::array<std::int64_t, 6>& units, neo_work_files& n, std::int64_t maxiter,
                std::int64_t debug, std::int64_t errvec) {
    struct entry {
        std::string* name;
        const char* key;
        const char* description;
    };
    // Row k is opened on units[k], so these rows must stay in the order of neo_work_units.
    const entry opened[] = {{&n.dens, "dens", "density matrices"},
                            {&n.nucdens, "nucdens", "nuclear density matrices"},
                            {&n.fock, "fock", "fock matrices"},
                            {&n.nucfock, "nucfock", "nuclear fock matrices"},
                            {&n.mixefock, "mixefock", "e-part mixed matrices"},
                            {&n.mixnfock, "mixnfock", "n-part mixed matrices"}};
    for (std::size_t k = 0; k < 6; ++k) {
        const entry& e = opened[k];
        // Without lopen these names only go through name_file, and nothing is opened.
        if (!lopen) {
            name_file(*e.name, e.key, e.description, debug);
            continue;
        }
        name_and_place(*e.name, e.key, e.description, debug);
        open_work_file(units[k], *e.name);
    }
    const entry named[] = {{&n.dfock, "dfock", "fock matrix (dfmat)"},
                           {&n.nucdfock, "nucdfock", "nuclear fock matrix (dfmat)"},
                           {&n.mixedfock, "mixedfock", "mixed e-fock matrix (dfmat)"},
                           {&n.mixndfock, "mixndfock", "mixed n-fock matrix (dfmat)"},
                           {&n.ddens, "ddens", "previous density matrix"},
                           {&n.nucddens, "nucddens", "previous nuclear density matrix"},
                           {&n.errvec, "errvec", "DIIS error vectors "},
                           {&n.nucerrvec, "nucerrvec", "DIIS nuclear error vectors "},
                           {&n.oldfock, "oldfock", "fock matrices for DIIS"},
                           {&n.nucoldfock, "nucoldfock", "nuclear fock matrices for DIIS"}};
    // The four DIIS rows stand last so that the count alone leaves them out: 10 rows with DIIS, 6
    // without, their names then staying as they came in.
    const std::size_t last = diis_files_in_use(errvec, maxiter) ? 10 : 6;
    for (std::size_t k = 0; k < last; ++k) {
        name_and_place(*named[k].name, named[k].key, named[k].description, debug);
    }
}

void neormscfl(std::int64_t ioneint, std::string_view oneint, bool master, const intfil& table,
               std::int64_t errvec, std::int64_t iosys, const std::array<std::int64_t, 6>& units,
               const neo_work_files& n, std::int64_t maxiter) {
    // the integral files go as in the electronic clean-up (which does nothing more when not the master)
    rmscfl(0, "", false, table, errvec, iosys, 0, 0, scf_work_files{}, maxiter);
    // The integral files above are handled on any calling process, the rest on the master alone.
    if (!master) {
        return;
    }
    // Electrons go first, so the unit indices run 0, 2, 1, 3; each must belong to the file named
    // beside it.
    delete_through_unit(units[0], n.dens);
    delete_through_unit(units[2], n.fock);
    delete_through_unit(units[1], n.nucdens);
    delete_through_unit(units[3], n.nucfock);
    delete_through_unit(units[4], n.mixefock);
    delete_through_unit(units[5], n.mixnfock);
    file_utils::remove_file(n.ddens);
    file_utils::remove_file(n.nucddens);
    if (diis_files_in_use(errvec, maxiter)) {
        // errvec and oldfock go silently whether or not the DIIS step wrote them
        std::error_code ec;
        // This overload reports a failure in ec instead of throwing, and ec is not read.
        std::filesystem::remove(n.errvec, ec);
        std::filesystem::remove(n.oldfock, ec);
        file_utils::remove_file(n.nucerrvec);
        file_utils::remove_file(n.nucoldfock);
    }
    if (ioneint > 0) {
        file_utils::remove_file(oneint);
    }
}

} // namespace qx
