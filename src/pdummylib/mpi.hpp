#pragma once
// The message-passing layer of a run that is exactly one process. Every routine keeps the argument
// list of the operation it stands for, always reports success (ierror 0), moves no data between
// processes and, for collectives called not in place, copies the process's own contribution into the
// receive buffer. No real message-passing library is ever linked.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::mpi {

// Handles of the one-process interface.
inline constexpr std::int64_t comm_world = 91;
inline constexpr std::int64_t comm_null = 0;
inline constexpr std::int64_t errhandler_value = 120;

// Element type handles.
inline constexpr std::int64_t t_character = 1;
inline constexpr std::int64_t t_double = 0; // also the 4-byte integers of one broadcast form
inline constexpr std::int64_t t_complex16 = 24;
inline constexpr std::int64_t t_logical = 25;
inline constexpr std::int64_t t_integer = 28;
inline constexpr std::int64_t t_integer8 = 36;

// Reduction operation codes.
inline constexpr std::int64_t op_max = 100;
inline constexpr std::int64_t op_sum = 102;

// The in-place marker: an 8-byte -99 whose address stands in the position of a send buffer (of a
// receive buffer for the scatters).
extern const std::int64_t in_place_marker;
inline const void* in_place() {
    return &in_place_marker;
}
inline bool is_in_place(const void* p) {
    return p == &in_place_marker;
}

// Bytes per element of a type handle (1 for character, 16 for double complex, 8 otherwise).
std::int64_t element_width(std::int64_t type);

// Logicals of the message-passing data: 8 bytes, true when all bits are set.
using logical8 = std::int64_t;
inline constexpr logical8 ltrue = -1;
inline constexpr logical8 lfalse = 0;
inline bool ltest(logical8 v) {
    return (v & 1) != 0;
}
inline logical8 lof(bool b) {
    return b ? ltrue : lfalse;
}

// Status block of point-to-point receives.
inline constexpr int status_size = 6;

void mpi_barrier(const std::int64_t& comm, std::int64_t& ierror);
void mpi_finalize(std::int64_t& ierror);
void mpi_bcast(void* buffer, const std::int64_t& count, const std::int64_t& type, const std::int64_t& root,
               const std::int64_t& comm, std::int64_t& ierror);
void mpi_reduce(const void* sendbuf, void* recvbuf, const std::int64_t& count, const std::int64_t& type,
                const std::int64_t& op, const std::int64_t& root, const std::int64_t& comm,
                std::int64_t& ierror);
void mpi_allreduce(const void* sendbuf, void* recvbuf, const std::int64_t& count, const std::int64_t& type,
                   const std::int64_t& op, const std::int64_t& comm, std::int64_t& ierror);
void mpi_gather(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                void* recvbuf, const std::int64_t& recvcount, const std::int64_t& recvtype,
                const std::int64_t& root, const std::int64_t& comm, std::int64_t& ierror);
void mpi_allgather(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                   void* recvbuf, const std::int64_t& recvcount, const std::int64_t& recvtype,
                   const std::int64_t& comm, std::int64_t& ierror);
void mpi_alltoall(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                  void* recvbuf, const std::int64_t& recvcount, const std::int64_t& recvtype,
                  const std::int64_t& comm, std::int64_t& ierror);
void mpi_gatherv(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                 void* recvbuf, const std::int64_t* recvcounts, const std::int64_t* displs,
                 const std::int64_t& recvtype, const std::int64_t& root, const std::int64_t& comm,
                 std::int64_t& ierror);
void mpi_allgatherv(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                    void* recvbuf, const std::int64_t* recvcounts, const std::int64_t* displs,
                    const std::int64_t& recvtype, const std::int64_t& comm, std::int64_t& ierror);
void mpi_scatter(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                 void* recvbuf, const std::int64_t& recvcount, const std::int64_t& recvtype,
                 const std::int64_t& root, const std::int64_t& comm, std::int64_t& ierror);
void mpi_scatterv(const void* sendbuf, const std::int64_t* sendcounts, const std::int64_t* displs,
                  const std::int64_t& sendtype, void* recvbuf, const std::int64_t& recvcount,
                  const std::int64_t& recvtype, const std::int64_t& root, const std::int64_t& comm,
                  std::int64_t& ierror);
void mpi_send(const void* buf, const std::int64_t& count, const std::int64_t& type, const std::int64_t& dest,
              const std::int64_t& tag, const std::int64_t& comm, std::int64_t& ierror);
void mpi_ssend(const void* buf, const std::int64_t& count, const std::int64_t& type, const std::int64_t& dest,
               const std::int64_t& tag, const std::int64_t& comm, std::int64_t& ierror);
void mpi_recv(void* buf, const std::int64_t& count, const std::int64_t& type, const std::int64_t& source,
              const std::int64_t& tag, const std::int64_t& comm, std::int64_t* status, std::int64_t& ierror);
void mpi_sendrecv(const void* sendbuf, const std::int64_t& sendcount, const std::int64_t& sendtype,
                  const std::int64_t& dest, const std::int64_t& sendtag, void* recvbuf,
                  const std::int64_t& recvcount, const std::int64_t& recvtype, const std::int64_t& source,
                  const std::int64_t& recvtag, const std::int64_t& comm, std::int64_t* status,
                  std::int64_t& ierror);
void mpi_comm_rank(const std::int64_t& comm, std::int64_t& rank, std::int64_t& ierror);
void mpi_comm_group(const std::int64_t& comm, std::int64_t& group, std::int64_t& ierror);
void mpi_group_incl(const std::int64_t& group, const std::int64_t& n, const std::int64_t* ranks,
                    std::int64_t& newgroup, std::int64_t& ierror);
void mpi_comm_create(const std::int64_t& comm, const std::int64_t& group, std::int64_t& newcomm,
                     std::int64_t& ierror);
void mpi_group_free(std::int64_t& group, std::int64_t& ierror);
void mpi_comm_free(std::int64_t& comm, std::int64_t& ierror);
// name receives the host name padded with blanks to 255 characters.
void mpi_get_processor_name(std::string& name, std::int64_t& resultlen, std::int64_t& ierror);
void mpi_abort(const std::int64_t& comm, const std::int64_t& errorcode, std::int64_t& ierror);
void mpi_errhandler_set(const std::int64_t& comm, const std::int64_t& errhandler, std::int64_t& ierror);
void mpi_errhandler_get(const std::int64_t& comm, std::int64_t& errhandler, std::int64_t& ierror);

} // namespace qx::mpi

namespace qx::mpi {
// Observation of the calls made, for tests of the layers above (message splitting, arguments handed
// on). Off unless a caller points it at a vector.
struct call_record {
    std::string routine;
    std::int64_t count = 0;
    const void* send = nullptr;
    const void* recv = nullptr;
    std::int64_t type = 0;
    std::int64_t tag = 0;
};
extern std::vector<call_record>* call_trace;
} // namespace qx::mpi
