#include "pdummylib/mpi.hpp"

#include "releaslib/release.hpp"
#include "utilib/text.hpp"

#include <cstring>

namespace qx::mpi {

const std::int64_t in_place_marker = -99;
std::vector<call_record>* call_trace = nullptr;

std::int64_t element_width(std::int64_t type) {
    switch (type) {
    case t_character:
        return 1;
    case t_complex16:
        return 16;
    default:
        return 8;
    }
}

namespace {

void note(const char* routine, std::int64_t count, const void* send, const void* recv, std::int64_t type,
          std::int64_t tag = 0) {
    if (call_trace) call_trace->push_back({routine, count, send, recv, type, tag});
}

// The process's own contribution, copied; memmove because send and receive may be the same area.
void copy_elements(const void* from, void* to, std::int64_t count, std::int64_t type) {
    if (count <= 0 || from == to) return;
    std::memmove(to, from, static_cast<std::size_t>(count * element_width(type)));
}

const void* offset(const void* p, std::int64_t elements, std::int64_t type) {
    return static_cast<const char*>(p) + elements * element_width(type);
}
void* offset(void* p, std::int64_t elements, std::int64_t type) {
    return static_cast<char*>(p) + elements * element_width(type);
}

} // namespace

void mpi_barrier(const std::int64_t&, std::int64_t& ierror) {
    note("mpi_barrier", 0, nullptr, nullptr, 0);
    ierror = 0;
}

void mpi_finalize(std::int64_t& ierror) {
    ierror = 0;
}

void mpi_bcast(void* buffer, const std::int64_t& count, const std::int64_t& type, const std::int64_t&,
               const std::int64_t&, std::int64_t& ierror) {
    note("mpi_bcast", count, buffer, buffer, type);
    ierror = 0;
}

void mpi_reduce(const void* sendbuf, void* recvbuf, const std::int64_t& count, const std::int64_t& type,
                const std::int64_t&, const std::int64_t&, const std::int64_t&, std::int64_t& ierror) {
    note("mpi_reduce", count, sendbuf, recvbuf, type);
    if (!is_in_place(sendbuf)) copy_elements(sendbuf, recvbuf, count, type);
    ierror = 0;
}

void mpi_allreduce(const void* sendbuf, void* recvbuf, const std::int64_t& count, const std::int64_t& type,
                   const std::int64_t&, const std::int64_t&, std::int64_t& ierror) {
    note("mpi_allreduce", count, sendbuf, recvbuf, type);
    if (!is_in_place(sendbuf)) copy_elements(sendbuf, recvbuf, count, type);
    ierror = 0;
}

void mpi_gather(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                void* recvbuf, const std::int64_t&, const std::int64_t&, const std::int64_t&,
                const std::int64_t&, std::int64_t& ierror) {
    note("mpi_gather", sendcount, sendbuf, recvbuf, sendtype);
    if (!is_in_place(sendbuf)) copy_elements(sendbuf, recvbuf, sendcount, sendtype);
    ierror = 0;
}

void mpi_allgather(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                   void* recvbuf, const std::int64_t&, const std::int64_t&, const std::int64_t&,
                   std::int64_t& ierror) {
    note("mpi_allgather", sendcount, sendbuf, recvbuf, sendtype);
    if (!is_in_place(sendbuf)) copy_elements(sendbuf, recvbuf, sendcount, sendtype);
    ierror = 0;
}

void mpi_alltoall(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                  void* recvbuf, const std::int64_t&, const std::int64_t&, const std::int64_t&,
                  std::int64_t& ierror) {
    note("mpi_alltoall", sendcount, sendbuf, recvbuf, sendtype);
    if (!is_in_place(sendbuf)) copy_elements(sendbuf, recvbuf, sendcount, sendtype);
    ierror = 0;
}

void mpi_gatherv(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                 void* recvbuf, const std::int64_t*, const std::int64_t* displs, const std::int64_t&,
                 const std::int64_t&, const std::int64_t&, std::int64_t& ierror) {
    note("mpi_gatherv", sendcount, sendbuf, recvbuf, sendtype);
    if (!is_in_place(sendbuf))
        copy_elements(sendbuf, offset(recvbuf, displs[0], sendtype), sendcount, sendtype);
    ierror = 0;
}

void mpi_allgatherv(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                    void* recvbuf, const std::int64_t*, const std::int64_t* displs, const std::int64_t&,
                    const std::int64_t&, std::int64_t& ierror) {
    note("mpi_allgatherv", sendcount, sendbuf, recvbuf, sendtype);
    if (!is_in_place(sendbuf))
        copy_elements(sendbuf, offset(recvbuf, displs[0], sendtype), sendcount, sendtype);
    ierror = 0;
}

void mpi_scatter(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                 void* recvbuf, const std::int64_t& recvcount, const std::int64_t&, const std::int64_t&,
                 const std::int64_t&, std::int64_t& ierror) {
    note("mpi_scatter", sendcount, sendbuf, recvbuf, sendtype);
    if (!is_in_place(recvbuf)) copy_elements(sendbuf, recvbuf, recvcount, sendtype);
    ierror = 0;
}

void mpi_scatterv(const void* sendbuf, const std::int64_t*, const std::int64_t* displs,
                  const std::int64_t& sendtype, void* recvbuf, const std::int64_t& recvcount,
                  const std::int64_t&, const std::int64_t&, const std::int64_t&, std::int64_t& ierror) {
    note("mpi_scatterv", recvcount, sendbuf, recvbuf, sendtype);
    if (!is_in_place(recvbuf))
        copy_elements(offset(sendbuf, displs[0], sendtype), recvbuf, recvcount, sendtype);
    ierror = 0;
}

void mpi_send(const void* buf, const std::int64_t& count, const std::int64_t& type, const std::int64_t&,
              const std::int64_t& tag, const std::int64_t&, std::int64_t& ierror) {
    note("mpi_send", count, buf, nullptr, type, tag);
    ierror = 0;
}

void mpi_ssend(const void* buf, const std::int64_t& count, const std::int64_t& type, const std::int64_t&,
               const std::int64_t& tag, const std::int64_t&, std::int64_t& ierror) {
    note("mpi_ssend", count, buf, nullptr, type, tag);
    ierror = 0;
}

void mpi_recv(void* buf, const std::int64_t& count, const std::int64_t& type, const std::int64_t&,
              const std::int64_t& tag, const std::int64_t&, std::int64_t*, std::int64_t& ierror) {
    note("mpi_recv", count, nullptr, buf, type, tag);
    ierror = 0;
}

void mpi_sendrecv(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                  const std::int64_t&, const std::int64_t& sendtag, void* recvbuf,
                  const std::int64_t& recvcount, const std::int64_t&, const std::int64_t&,
                  const std::int64_t&, const std::int64_t&, std::int64_t*, std::int64_t& ierror) {
    note("mpi_sendrecv", sendcount, sendbuf, recvbuf, sendtype, sendtag);
    copy_elements(sendbuf, recvbuf, sendcount < recvcount ? sendcount : recvcount, sendtype);
    ierror = 0;
}

void mpi_comm_rank(const std::int64_t&, std::int64_t& rank, std::int64_t& ierror) {
    rank = 0;
    ierror = 0;
}
void mpi_comm_group(const std::int64_t&, std::int64_t&, std::int64_t& ierror) {
    ierror = 0;
}
void mpi_group_incl(const std::int64_t&, const std::int64_t&, const std::int64_t*, std::int64_t&,
                    std::int64_t& ierror) {
    ierror = 0;
}
void mpi_comm_create(const std::int64_t&, const std::int64_t&, std::int64_t&, std::int64_t& ierror) {
    ierror = 0;
}
void mpi_group_free(std::int64_t&, std::int64_t& ierror) {
    ierror = 0;
}
void mpi_comm_free(std::int64_t&, std::int64_t& ierror) {
    ierror = 0;
}

void mpi_get_processor_name(std::string& name, std::int64_t& resultlen, std::int64_t& ierror) {
    // The host name as the run start and the banner know it (80 characters, blank when unset).
    std::string host(80, ' ');
    hostq(host);
    const auto nul = host.find('\0');
    if (nul != std::string::npos) host.resize(nul);
    const std::string_view t = trim_right(host);
    name = pad_to(t, 255);
    resultlen = static_cast<std::int64_t>(t.size() > 255 ? 255 : t.size());
    ierror = 0;
}

void mpi_abort(const std::int64_t&, const std::int64_t&, std::int64_t& ierror) {
    ierror = 0;
}
void mpi_errhandler_set(const std::int64_t&, const std::int64_t&, std::int64_t& ierror) {
    ierror = 0;
}
void mpi_errhandler_get(const std::int64_t&, std::int64_t& errhandler, std::int64_t& ierror) {
    errhandler = errhandler_value;
    ierror = 0;
}

} // namespace qx::mpi
