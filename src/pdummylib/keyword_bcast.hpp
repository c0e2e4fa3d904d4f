#pragma once
// Broadcasts of the keyword records and of the whole in-memory keyword table from one process to all.
// They stand with the message passing they use; the records themselves belong to the run-time services.
#include <cstdint>

#include "utilib/keyword.hpp"
#include "utilib/virtualcontrol.hpp"

namespace qx::type_keyword {

// Copies what reading can change from process root to all processes of comm.
void mpi_bcast_ikeyword(ikeyword& k, std::int64_t root, std::int64_t comm);
void mpi_bcast_rkeyword(rkeyword& k, std::int64_t root, std::int64_t comm);
void mpi_bcast_lkeyword(lkeyword& k, std::int64_t root, std::int64_t comm);
void mpi_bcast_ckeyword(ckeyword& k, std::int64_t root, std::int64_t comm);
void mpi_bcast_likeyword(likeyword& k, std::int64_t root, std::int64_t comm);
void mpi_bcast_lrkeyword(lrkeyword& k, std::int64_t root, std::int64_t comm);
void mpi_bcast_lckeyword(lckeyword& k, std::int64_t root, std::int64_t comm);
void mpi_bcast_ickeyword(ickeyword& k, std::int64_t root, std::int64_t comm);

} // namespace qx::type_keyword

namespace qx::virtualcontrol {

// Every keyword of the table, in table order, from process root to all processes of comm.
void mpi_bcast_vcontrol(vcontrol& v, std::int64_t root, std::int64_t comm);

} // namespace qx::virtualcontrol
