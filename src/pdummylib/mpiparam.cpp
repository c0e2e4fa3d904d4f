#include "pdummylib/mpiparam.hpp"

#include "pdummylib/mpi.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <ostream>
#include <string>

namespace qx {

void quivr_init_mpi(mpiparam& record) {
    record.rank = 0;
    record.nprocs = 1;
}

[[noreturn]] void quitmpi(std::int64_t ierror, std::string_view text) {
    std::ostream& out = fio::output_stream();
    out << fstr("(a,i5)", "### MPI ERROR no.: ", ierror) << std::flush;
    out << fstr("(a,i5)", "no internal info about error no.:", ierror);
    quit(text);
}

namespace type_mpiparam {

void copy_mpiparam(const mpiparam& source, mpiparam& target) {
    // same_host is released and rebuilt from the source, entry by entry.
    target = source;
}

void deallocate_mpiparam(mpiparam& record, std::optional<bool> free_handles) {
    record.same_host.clear();
    record.same_host.shrink_to_fit();
    if (free_handles.value_or(false)) {
        std::int64_t ierr = 0;
        if (record.group != 0) {
            mpi::mpi_group_free(record.group, ierr);
            if (ierr != 0) quitmpi(ierr, "mpi_group_free in deallocate_mpiparam");
        }
        if (record.comm != 0) {
            mpi::mpi_comm_free(record.comm, ierr);
            if (ierr != 0) quitmpi(ierr, "mpi_comm_free in deallocate_mpiparam");
        }
    }
}

void set_same_host(mpiparam& record, std::ostream& out) {
    const std::int64_t n = std::max<std::int64_t>(record.nprocs, 0);
    record.same_host.assign(static_cast<std::size_t>(n), false);
    if (record.nprocs == 1) {
        record.same_host[0] = true;
        record.host_master = true;
        return;
    }
    std::string name;
    std::int64_t len = 0, ierr = 0;
    mpi::mpi_get_processor_name(name, len, ierr);
    if (ierr != 0) quitmpi(ierr, "set_same_host : mpi_get_processor_name failed.");
    if (record.debug) out << "MPI processor name of host:" << trim_right(name) << '\n';
    std::string all(static_cast<std::size_t>(255 * n), ' ');
    const std::int64_t cnt = 255;
    mpi::mpi_allgather(name.data(), cnt, mpi::t_character, all.data(), cnt, mpi::t_character, record.comm,
                       ierr);
    if (ierr != 0) quitmpi(ierr, "set_same_host");
    std::int64_t lowest = record.rank;
    for (std::int64_t i = 0; i < n; ++i) {
        const bool same =
            blank_equal(std::string_view(all).substr(static_cast<std::size_t>(255 * i), 255), name);
        record.same_host[static_cast<std::size_t>(i)] = same;
        if (same) lowest = std::min(lowest, i);
    }
    record.host_master = (lowest == record.rank);
}

void set_mpiparam_intra_host(mpiparam& newrec, const mpiparam& record) {
    std::vector<std::int64_t> ranks;
    for (std::size_t i = 0; i < record.same_host.size(); ++i)
        if (record.same_host[i]) ranks.push_back(static_cast<std::int64_t>(i));
    const std::int64_t c = static_cast<std::int64_t>(ranks.size());
    std::int64_t newgroup = 0, newcomm = 0, newrank = 0, ierr = 0;
    mpi::mpi_group_incl(record.group, c, ranks.data(), newgroup, ierr);
    if (ierr != 0) quitmpi(ierr, "mpi_group_incl in set_mpiparam_intra_host");
    mpi::mpi_comm_create(record.comm, newgroup, newcomm, ierr);
    if (ierr != 0) quitmpi(ierr, "mpi_comm_create in set_mpi_intra_host");
    mpi::mpi_comm_rank(newcomm, newrank, ierr);
    if (ierr != 0) quitmpi(ierr, "mpi_comm_rank in set_mpi_intra_host");
    newrec.nprocs = c;
    newrec.comm = newcomm;
    newrec.group = newgroup;
    newrec.rank = newrank;
    newrec.root = 0;
    newrec.master = (newrank == 0);
    newrec.slave = !newrec.master;
    newrec.host_master = newrec.master;
    newrec.spare_c = false;
    newrec.same_host.assign(static_cast<std::size_t>(c), true);
}

void set_mpiparam_inter_host(mpiparam& newrec, const mpiparam& record) {
    const std::int64_t n = std::max<std::int64_t>(record.nprocs, 0);
    std::vector<mpi::logical8> flags(static_cast<std::size_t>(n), mpi::lfalse);
    const mpi::logical8 mine = mpi::lof(record.host_master);
    std::int64_t ierr = 0;
    const std::int64_t one = 1;
    mpi::mpi_allgather(&mine, one, mpi::t_logical, flags.data(), one, mpi::t_logical, record.comm, ierr);
    if (ierr != 0) quitmpi(ierr, "mpi_allgather in set_mpiparam_inter_host");
    std::vector<std::int64_t> ranks;
    for (std::int64_t i = 0; i < n; ++i)
        if (mpi::ltest(flags[static_cast<std::size_t>(i)])) ranks.push_back(i);
    const std::int64_t h = static_cast<std::int64_t>(ranks.size());
    std::int64_t newgroup = 0, newcomm = 0, newrank = 0;
    if (h >= 2) {
        mpi::mpi_group_incl(record.group, h, ranks.data(), newgroup, ierr);
        if (ierr != 0) quitmpi(ierr, "mpi_group_incl in set_mpiparam_inter_host");
        mpi::mpi_comm_create(record.comm, newgroup, newcomm, ierr);
        if (ierr != 0) quitmpi(ierr, "mpi_comm_create in set_mpiparam_inter_host");
        if (record.host_master) {
            mpi::mpi_comm_rank(newcomm, newrank, ierr);
            if (ierr != 0) quitmpi(ierr, "mpi_comm_rank in set_mpi_inter_host");
        }
    }
    copy_mpiparam(record, newrec);
    newrec.nprocs = h;
    newrec.comm = newcomm;
    newrec.group = newgroup;
    newrec.rank = newrank;
    newrec.root = 0;
    newrec.master = (newrank == 0);
    newrec.slave = !newrec.master;
    newrec.host_master = true;
    newrec.same_host.assign(static_cast<std::size_t>(h), false);
}

} // namespace type_mpiparam
} // namespace qx
