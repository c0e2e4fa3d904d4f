#pragma once
// The thread count of a run, from OMP_NUM_THREADS, $smp_max_cpus, $smp_cpus and -nthreads, and the
// worker request from SMPCPUS, -smpcpus and $smp_max_cpus.
#include "utilib/finite_numbers.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// n: the thread count of the run; OpenMP is set to it and nested parallelism is off afterwards.
void ompinp(std::int64_t& n, std::span<const std::string> words, std::int64_t nwords, const vcontrol& v,
            std::int64_t wordlen, std::ostream& out);
// nsmp: the worker processes (1 on return: the worker layer runs the master alone).
void kwxsmpinp(std::int64_t& nsmp, std::span<const std::string> words, std::int64_t nwords, const vcontrol& v,
               bool switch1, bool switch2, std::int64_t wordlen);

// A free-format read of one integer: the first item (up to a blank, comma or slash) must be an
// optionally signed integer, which is read in d (read_count_in: outside d the run stops, naming field
// and where). False for a blank text or any other first item.
bool list_read_integer(std::string_view text, std::int64_t& value, const number_domain& d, std::string_view field,
                       std::string_view where);

} // namespace qx
