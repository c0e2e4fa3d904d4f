#include "pdummylib/thread_count.hpp"

#include "pdummylib/kwx_parallel.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace qx {

using i64 = std::int64_t;

bool list_read_integer(std::string_view text, i64& value, const number_domain& d, std::string_view field,
                       std::string_view where) {
    std::size_t b = 0;
    while (b < text.size() && text[b] == ' ')
        ++b;
    std::size_t e = b;
    while (e < text.size() && text[e] != ' ' && text[e] != ',' && text[e] != '/')
        ++e;
    return read_count_in(text.substr(b, e - b), value, d, field, where);
}

namespace {

// Environment values are taken as 80 characters.
std::string env80(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v).substr(0, 80) : std::string();
}

// A thread count of the environment: any integer, since a value the callers cannot use leaves their
// default.
bool environment_count(const char* name, i64& value) {
    return list_read_integer(env80(name), value, number_domain::integer(), name,
                             "the environment variable " + std::string(name));
}

// A command-line value that is not an integer ends the run; its range is the caller's to judge.
i64 command_value(const std::string& option, const std::string& word) {
    i64 v = 0;
    const std::string name(trim_right(option));
    if (!list_read_integer(word, v, number_domain::integer(), name, "the command line argument " + name))
        quit("Error reading the value \"" + std::string(trim_right(word)) + "\" of command line argument " +
             std::string(trim_right(option)));
    return v;
}

std::string word_at(std::span<const std::string> words, i64 i, i64 wordlen) {
    return pad_to(words[static_cast<std::size_t>(i - 1)], static_cast<std::size_t>(wordlen));
}

} // namespace

void ompinp(i64& n, std::span<const std::string> words, i64 nwords, const vcontrol& v, i64 wordlen,
            std::ostream& out) {
    n = 1;
    i64 cap = -1;
    i64 envn = 0;
    if (environment_count("OMP_NUM_THREADS", envn) && envn >= 1) {
        n = get_max_threads();
        out << fstr("(/,3x,a,i3)", "OpenMP run-time library returned nthreads =", n);
    }
    i64 value = 0;
    bool isread = false;
    type_keyword::get_ikeyword(v.smp_max_cpus, value, isread);
    if (isread) {
        cap = value;
        out << fstr("(/,3x,a,i3)", "Max. Number of threads specified in $smp_max_cpus = ", cap);
        if (cap < 1) quit("Illegal value in data group $smp_max_cpus");
    }
    type_keyword::get_ikeyword(v.smp_cpus, value, isread);
    if (isread) {
        n = value;
        out << fstr("(/,3x,a,i3)", "Number of threads specified in $smp_cpus = ", n);
        if (n < 1) quit("Illegal value in data group $smp_cpus");
    }
    for (i64 i = 1; i <= nwords; ++i) {
        const std::string w = word_at(words, i, wordlen);
        if (w.substr(0, 9) != "-nthreads") continue;
        if (i == nwords) {
            out << fstr("(/,3x,3a)", "Error: missing argument <i> for option ", trim_right(w), " <i>");
            break;
        }
        n = command_value(w, word_at(words, i + 1, wordlen));
        out << fstr("(/,3x,2a,i3)", "Number of threads ", "given on command line:", n);
        if (n < 1) quit("Illegal value for command line argument" + std::string(trim_right(w)));
        ++i;
    }
    if (cap >= 1 && cap < n) {
        out << fstr("(/,3x,a,/,3x,a,/,3x,a,i3)", "Warning: number of threads is larger then",
                    "         the maximum set in the control file...", "     ... reset number of threads to",
                    cap);
        n = cap;
    }
    // More threads than processors only share them, each with its own stack and work arrays: tens of
    // thousands take gigabytes, and the run time cannot start a team of a hundred thousand at all.
    const i64 procs = std::max<i64>(get_num_procs(), 1);
    if (n > procs) {
        out << fstr("(/,3x,a,i0,a,i0,a,/,3x,a,i0)", "Warning: number of threads ", n, " is larger than the ",
                    procs, " processors of this machine", "     ... reset number of threads to ", procs);
        n = procs;
    }
    set_num_threads(n);
    // The threads asked for must really run: open one team and add up the numbers of the threads
    // that took part.
    const i64 s = team_thread_number_sum();
    if (!have_omp()) {
        out << fstr("(/,5x,a,/,5x,a,2i5)", "Program not compiled with OMP parallelization",
                    "... only 1 thread can used...", s, n);
        n = 1;
        set_num_threads(1);
    } else if (s != n * (n - 1) / 2) {
        // A team is numbered 0 ... t - 1, so the sum tells how many threads came: fewer than asked when
        // the environment limits them (OMP_THREAD_LIMIT). The run takes the threads the limit allows.
        i64 t = 1;
        while ((t + 1) * t / 2 <= s)
            ++t;
        if (t * (t - 1) / 2 != s || t > n) t = 1;
        out << fstr("(/,5x,a,i0,a,i0,a,/,5x,a,/,5x,a,i0)", "Warning: the OpenMP run time starts ", t,
                    " of the ", n, " threads asked for",
                    "         (a limit of the environment, such as OMP_THREAD_LIMIT)",
                    "... reset number of threads to ", t);
        n = t;
        set_num_threads(t);
    }
    const i64 m = get_max_threads();
    if (m < n) {
        out << fstr("(/,5x,a,i5,/,5x,a,i5,/,5x,a,i5)", "Warning: nthreads from input is", n,
                    "Warning: output of get_max_threads", get_max_threads(),
                    "Warning: ... reset number of threads to", m);
        n = m;
    } else if (m > n) {
        out << fstr("(/,5x,a,i5,/,5x,a,i5,/,5x,a)", "Error: nthreads from input is", n,
                    "Error: output of get_max_threads", m, "Error: check your input and environment...");
        quit("Error setting number of threads");
    }
    set_nested(false);
    set_run_threads(n);
}

void kwxsmpinp(i64& nsmp, std::span<const std::string> words, i64 nwords, const vcontrol& v, bool switch1,
               bool switch2, i64 wordlen) {
    nsmp = 1;
    i64 envn = 0;
    if (environment_count("SMPCPUS", envn) && envn > 1) nsmp = envn;
    for (i64 i = 1; i <= nwords; ++i) {
        const std::string w = word_at(words, i, wordlen);
        if (pad_to(w.substr(0, 9), 9) != pad_to("-smpcpus", 9) || i == nwords) continue;
        const i64 val = command_value(w, word_at(words, i + 1, wordlen));
        if (val > 0) nsmp = val;
        ++i;
    }
    i64 cap = 0;
    bool isread = false;
    type_keyword::get_ikeyword(v.smp_max_cpus, cap, isread);
    if (isread && cap > 0) nsmp = std::min(nsmp, cap);
    kwx_parallel::init_parallel(nsmp, switch1, switch2);
}

} // namespace qx
