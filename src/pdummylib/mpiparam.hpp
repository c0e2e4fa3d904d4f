#pragma once
// The process record: which process this is, how many take part, the communicator and the largest
// message. A run holds the world record and its working copy mpinodes.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

namespace qx {

namespace type_mpiparam {

struct mpiparam {
    bool debug = false;
    bool parallel = false;
    bool master = true;
    bool slave = false;
    std::int64_t spare_a = 0;
    bool host_master = false;
    std::vector<bool> same_host; // entry i (from 0 here) is rank i; empty = not allocated
    std::int64_t rank = 0;
    std::int64_t root = 0;
    std::int64_t nprocs = 1;
    std::int64_t spare_b = 119;
    std::int64_t maxlen = 8388608;
    std::int64_t comm = 0;
    std::int64_t group = 0;
    std::int64_t linalg_mode = -1;
    std::int64_t mklthreads = 0;
    bool scalapack = false;
    bool spare_c = false;
};

void copy_mpiparam(const mpiparam& source, mpiparam& target);
void deallocate_mpiparam(mpiparam& record, std::optional<bool> free_handles = std::nullopt);
void set_same_host(mpiparam& record, std::ostream& out);
void set_mpiparam_intra_host(mpiparam& newrec, const mpiparam& record);
void set_mpiparam_inter_host(mpiparam& newrec, const mpiparam& record);

} // namespace type_mpiparam

using type_mpiparam::mpiparam;

// Rank 0, one process.
void quivr_init_mpi(mpiparam& record);

// The error exit of every message-passing call: two report lines, then quit(text). Never returns.
[[noreturn]] void quitmpi(std::int64_t ierror, std::string_view text);

} // namespace qx
