/*
 * Brings a program from its command line to a configured run and closes that run again. The start
 * sets up the process layer first, then reads the control file, and from those settings derives
 * threads, workers, scratch directories and the kind of run. Both ends are tied together by a
 * marker in the control file: the start writes $actual step, the end turns it into $last step, and
 * a marker left by another program stops the next start. The command-line words live in one
 * process-wide list that has to be filled before they are asked for.
 */
#include "utilmod/quivr_setup.hpp"

#include "pdummylib/blas_threads.hpp"
#include "pdummylib/mpi.hpp"
#include "pdummylib/older_layers.hpp"
#include "pdummylib/smpi.hpp"
#include "pdummylib/thread_count.hpp"
#include "releaslib/release.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilib/tmpdirs.hpp"

#include <cstdlib>
#include <filesystem>

namespace qx {

namespace {

// The run's output: the console unit of standard output.
constexpr std::int64_t out_unit = 6;

using i64 = std::int64_t;

// The list is empty until set_command_line fills it, so argus called earlier yields blank words
// and the argument count is 0.
std::vector<std::string>& command_line() {
    static std::vector<std::string> args;
    return args;
}

// The program name's length: up to its last non-blank character, one less when that is a NUL.
std::string program_name(std::string_view program) {
    std::string_view p = trim_right(program);
    if (!p.empty() && p.back() == '\0') p.remove_suffix(1);
    return std::string(p);
}

bool begins(std::string_view s, std::string_view w) {
    return s.substr(0, w.size()) == w;
}

[[noreturn]] void thread_error() {
    fio::write_texts(out_unit, fstr("(/,5x,a,/,5x,a,i5,/,5x,a)", "Error: thread number could not be set to 1",
                                    "Error: output of get_max_threads", get_max_threads(),
                                    "Error: check OpenMP implementation!"));
    quit("OpenMP error: Could not set nthreads to 1");
}

// The thread count is read back after it is set: a runtime that still reports more than one thread
// ends the run instead of computing with a count that nthreads does not show.
void one_thread(i64& nthreads) {
    nthreads = 1;
    set_num_threads(1);
    if (get_max_threads() != 1) thread_error();
}

// Replaces the first occurrence of group key in the control file by line (or adds it before $end).
void rewrite_marker(const std::string& control, std::string_view key, const std::string& line) {
    i64 cu = file_utils::getunit(control);
    i64 tu = file_utils::getunit("tmp.output");
    i64 count = 1;
    plisch(cu, tu, 0, count, control, key);
    fio::write(tu, "(2a)", line, "");
    plumm(cu, tu);
    // The scratch file goes, the control file stays: releasing cu with "delete" would lose the
    // user's input.
    file_utils::releaseunit(tu, "delete");
    file_utils::releaseunit(cu, "keep");
}

// Leaves $actual step naming this program, or stops the run. state is 0 when the group is absent,
// 1 when it already names this program, so that a program may be started again after its own
// abend, and -1 when it names another program or nothing at all.
void actual_step_protocol(const std::string& name, const std::string& control) {
    file_utils::open_options opt;
    opt.form = "formatted";
    opt.status = "old";
    i64 unit = file_utils::open_seq(control, opt);
    i64 state = 0, pos = 0;
    std::string line(80, ' ');
    getstr(unit, 1, pos, line, "$actual step");
    if (pos >= 1) {
        // Blanks everything through the key, so that rdchar meets the program name first. pos
        // counts from 1 and the key has 12 characters: at pos 1 the indices 0 to 11 are cleared.
        const auto end = std::min<std::size_t>(line.size(), static_cast<std::size_t>(pos + 11));
        for (std::size_t i = 0; i < end; ++i)
            line[i] = ' ';
        std::string word(80, ' ');
        i64 nlen = 0;
        rdchar(line, word, 80, nlen);
        state = -1;
        const std::string_view w = trim_right(word);
        if (!w.empty()) {
            fio::write_texts(out_unit, fstr("(/,a,/,2a,/)", " data group $actual step is not empty ",
                                            " due to the abend of ", w));
            if (w == name) state = 1;
        }
    }
    // The file is released before either way out, because rewrite_marker opens it again for
    // itself.
    file_utils::releaseunit(unit, "keep");
    if (state == -1) {
        fio::write_texts(out_unit, fstr("(/,a)", " this is only a subsequent error message"),
                         fstr("(a,/)", " check reason for abend in the other output files ..."),
                         fstr("(a,/)", " use the command  'actual -r'  to get rid of that "));
        quit(" CONTRL dead = actual step ");
    }
    // Without an $actual step group the $last step line of the run before is the one replaced, so
    // the file holds one marker line that changes its key between start and end, not a growing
    // list of them.
    rewrite_marker(control, state == 0 ? "$last step" : "$actual step", "$actual step      " + name);
}

} // namespace

// The program name is dropped here, so entry 0 of the list is the first argument. A second call
// replaces the list.
void set_command_line(int argc, const char* const* argv) {
    auto& a = command_line();
    a.clear();
    for (int i = 1; i < argc; ++i)
        a.emplace_back(argv[i]);
}

i64 command_argument_count() {
    return static_cast<i64>(command_line().size());
}

void argus(std::vector<std::string>& words, i64 nwords, i64 wordlen) {
    const auto& a = command_line();
    // The vector only grows: entries beyond nwords keep what they held, while words without a
    // matching argument become blank below.
    if (words.size() < static_cast<std::size_t>(std::max<i64>(nwords, 0)))
        words.resize(static_cast<std::size_t>(nwords));
    for (i64 i = 1; i <= nwords; ++i) {
        const std::string arg =
            i <= static_cast<i64>(a.size()) ? a[static_cast<std::size_t>(i - 1)] : std::string();
        const std::string_view t =
            trim_right(std::string_view(arg).substr(0, std::min<std::size_t>(arg.size(), 1024)));
        auto& w = words[static_cast<std::size_t>(i - 1)];
        // The length is taken without trailing blanks and after a cut at 1024 characters. With
        // wordlen 80 an argument of 80 characters is kept whole, and one of 81 gives a blank word,
        // not a shortened one.
        if (static_cast<i64>(t.size()) > wordlen) {
            fio::write_texts(out_unit,
                             fstr("(/,a,/,a,/,a,i4,a,/,a,/)", " WARNING : length of argument string ", t,
                                  " exceeds ", wordlen, " characters ", " argument will be ignored!"));
            w = std::string(static_cast<std::size_t>(wordlen), ' ');
        } else {
            w = pad_to(t, static_cast<std::size_t>(wordlen));
        }
    }
}

// par_init has to come first, since the rank it leaves in world decides who is master. parallel
// stays false in world even with several processes; quivr_setup sets it from the process count in
// the copy mpinodes.
void quivr_init(std::string_view, i64& start_status, mpiparam& world) {
    start_status = 0;
    i64 ierr = 0;
    paraga::par_init(ierr, world);
    if (ierr != 0) quit("par_init failed !");
    quivr_init_mpi(world);
    world.parallel = false;
    world.master = (world.rank == 0);
    world.slave = !world.master;
    world.comm = mpi::comm_world;
    world.root = 0;
    world.linalg_mode = 0;
    mpi::mpi_comm_group(mpi::comm_world, world.group, ierr);
    if (ierr != 0) quitmpi(ierr, "mpi_comm_group in quivr_init");
    world.scalapack = false;
}

void openstdout(i64 rank, i64 nprocs, std::string_view host, bool is_master, bool is_server) {
    // Runs of several processes do not occur here; the protocol lines are all that is left of it.
    std::string r = fstr("(i8)", rank).substr(0, 8);
    adjust_left(r);
    (void)is_master;
    (void)is_server;
    fio::write_texts(out_unit,
                     fstr("(4a)", " this is node-proc. number ", r, " running on node ", trim_right(host)),
                     fstr("(a,i3)", " the total number of node-proc. spawned is ", nprocs));
}

// The order of the steps matters: the process layer comes before the master-only reading of the
// control file, the settings before the thread, directory and statistics choices that use them,
// and the missing-file check before the marker, which opens the file as an existing one.
void quivr_setup(const quivr_setup_args& args, quivr_run& run) {
    const auto& iprint = args.iprint;
    const auto& program = args.program;
    const auto& nwords = args.nwords;
    const auto& marker = args.marker;
    const auto& threads_allowed = args.threads_allowed;
    const auto& threads_with_processes = args.threads_with_processes;
    const auto& worker_mode = args.worker_mode;
    // These names are references into run, bound by position and not by name. A member added to
    // quivr_run, removed or moved there must be changed here in the same place, or two members of
    // the same type swap their meaning without an error.
    auto& [words, nthreads, statistics, os_code, start_status, v, control, mpinodes, world, start_cpu,
           start_wall] = run;
    // A run object used twice must not carry settings over from its first use. The clock is read
    // right after, so the times printed by quivr_end include the setup.
    v = vcontrol{};
    atim(start_cpu, start_wall);
    const std::string name = program_name(program);
    modtrace("init", name);
    modtrace("init", "quivr_setup");
    start_status = 0;
    quivr_init(name, start_status, world);
    file_utils::file_utils_init();
    control = pad_to("control", 80);
    std::string host(80, ' ');
    hostq(host);
    // Whatever follows a NUL is blanked too, so that trimming the name on the right is enough to
    // print it.
    if (const auto nul = host.find('\0'); nul != std::string::npos)
        for (std::size_t i = nul; i < host.size(); ++i)
            host[i] = ' ';
    if (nwords >= 1) argus(words, nwords, 80);
    const bool pairex = begins(name, "pairex");
    world.spare_c = world.nprocs >= 2 && world.parallel && !pairex;
    type_mpiparam::copy_mpiparam(world, mpinodes);
    mpinodes.parallel = world.nprocs >= 2;
    mpinodes.master = (mpinodes.root == mpinodes.rank);
    mpinodes.slave = !mpinodes.master;
    type_mpiparam::set_same_host(mpinodes, fio::output_stream());
    virtualcontrol::init_vcontrol(v);

    const std::string cname(trim_right(control));
    const bool exists = mpinodes.master && std::filesystem::is_regular_file(cname);
    if (exists) {
        // Only ffgeom gets past a missing control file; it goes on with the settings as
        // init_vcontrol left them.
        rdvcontrol(v, cname);
    } else if (name != "ffgeom") {
        fio::write_texts(out_unit, fstr("(/,3a,/)", " general input file <", cname, "> is empty !"));
        quit(" CONTRL empty input ");
    }
    world.debug = mpinodes.debug = v.mpidbg.value;
    if (mpinodes.debug) {
        i64 on_host = 0;
        for (bool b : mpinodes.same_host)
            on_host += b ? 1 : 0;
        fio::write_texts(out_unit, fstr("(a,i8)", "i am node number:", mpinodes.rank),
                         fstr("(a,i8)", "number of nodes :", mpinodes.nprocs),
                         fstr("(a,l2)", "mpinodes%debug  :", mpinodes.debug),
                         fstr("(a,l2)", "mpinodes%master :", mpinodes.master),
                         fstr("(a,l2)", "mpinodes%slave  :", mpinodes.slave),
                         fstr("(a,i8)", "number of nodes on this host:", on_host));
        std::vector<bool> sh(mpinodes.same_host.begin(), mpinodes.same_host.end());
        std::vector<fitem> items{fitem("mpinodes%same_host:")};
        for (bool b : sh)
            items.emplace_back(b);
        std::string out;
        fortran_format::cached("(a,/,(40l2))").write(out, items);
        fio::write_texts(out_unit, out);
    }
    // The text put here names no control file, so a slave that tries to open it does not reach the
    // real one. cname, taken above, still holds the real name.
    if (mpinodes.slave) control = pad_to("/ slave should not read from control /", 80);

    // Threads and worker processes.
    i64 workers = 1, mode = worker_mode;
    // With either of these settings halvern starts no workers, whatever the caller asked for. The
    // change is made in the local copy; worker_mode itself still decides about threads below.
    if (begins(name, "halvern") && (v.rik.isset || v.senex.value)) mode = 0;
    if (mode == 2) {
        one_thread(nthreads);
        kwxsmpinp(workers, words, nwords, v, false, mpinodes.parallel, 80);
    }
    // Several processes get one thread each unless the caller set threads_with_processes. Worker
    // mode 2 is left out because its thread count was fixed at one above.
    if (threads_allowed && (world.nprocs <= 1 || threads_with_processes) && worker_mode != 2) {
        ompinp(nthreads, words, nwords, v, 80, fio::output_stream());
    } else {
        one_thread(nthreads);
    }
    // In mode 1 threads win over workers: these are considered only after ompinp, or the fallback,
    // has left no more than one thread. A count of zero or below is raised to 1.
    if (mode == 1 && nthreads <= 1) {
        nthreads = 1;
        kwxsmpinp(workers, words, nwords, v, false, mpinodes.parallel, 80);
    }
    // The linear algebra library gets the larger kind of parallelism in use: 4 workers with 1
    // thread give 4, 1 worker with 8 threads gives 8.
    world.mklthreads = mpinodes.mklthreads = workers >= 2 ? workers : nthreads;
    blas_set_num_threads(mpinodes.mklthreads);
    blas_set_dynamic(false);

    if (marker && mpinodes.master) actual_step_protocol(name, cname);

    // A directory from the control file goes before the environment variable, and an unset or
    // blank variable changes nothing. This has to be settled before gettmpdirpaths works out the
    // paths.
    if (!v.tmpdir.isread) {
        // The whole value of the environment variable is kept (up to the keyword's 512 characters), so
        // that a long directory name is not cut short.
        const char* e = std::getenv("QUIVRTMPDIR");
        std::string t = e ? std::string(e) : std::string();
        adjust_left(t);
        if (len_trim(t) > 0) {
            v.tmpdir.isread = true;
            v.tmpdir.value = pad_to(trim_right(t), type_keyword::text_width);
        }
    }
    tmpdirs::gettmpdirpaths(v.tmpdir, v.globaltmpdir, mpinodes.nprocs >= 2, mpinodes.master, mpinodes.root,
                            mpinodes.rank + 1, mpinodes.nprocs, mpinodes.comm);

    // UNIX is the default: a missing keyword and a system name other than the two below both leave
    // 1.
    os_code = 1;
    if (v.operating_system.isread) {
        std::string val;
        bool isread = false;
        type_keyword::get_ckeyword(v.operating_system, val, isread);
        // The value keeps the blank behind the key; the name of the system is the word after it.
        adjust_left(val);
        if (begins(val, "unix"))
            os_code = 1;
        else if (begins(val, "mvs"))
            os_code = 2;
        if (iprint >= 1 && world.master)
            fio::write_texts(out_unit, fstr("(a)", os_code == 2 ? " operating system is MVS !"
                                                                : " operating system is UNIX !"));
    }

    statistics = 0;
    // The program name may stand anywhere in the keyword's text. For halvern the text "halvern"
    // gives 1 and "halvern parallel" gives -1; grad gets -1 in either case.
    if (v.statistics.isread && v.statistics.value.find(name) != std::string::npos) {
        statistics = 1;
        if (v.statistics.value.find("parallel") != std::string::npos || name == "grad") statistics = -1;
    }
    if (statistics != 0) {
        if (world.nprocs >= 2) {
            fio::write_texts(out_unit,
                             fstr("(a,/,7x,2a)", "Error: statistics runs not possible with MPI binaries...",
                                  "delete $statistics from control file or use ", "sequential binary"));
            quit("statistics run not possible with MPI binaries!");
        }
        fio::write_texts(out_unit,
                         fstr("(/,2x,3a,/)", " ----> a ", name,
                              statistics == 1 ? " INTEGRAL STATISTICS run will be performed ! <----"
                                              : " INTEGRAL TASK STATISTICS run will be performed ! <----"));
    }
    releas(name);
    modtrace("exit", "quivr_setup");
}

// Takes the values quivr_setup left in run, and the marker flag must be the one given at the
// start: with marker false after a marked start, $actual step stays behind and the next start of a
// different program stops.
void quivr_end(std::string_view program, std::string_view control, mpiparam& mpinodes, vcontrol& v,
               double start_cpu, double start_wall, bool marker, i64 statistics) {
    const std::string name = program_name(program);
    const std::string cname(trim_right(control));
    if (mpinodes.master) {
        if (marker) {
            rewrite_marker(cname, "$actual step ",
                           statistics != 0 ? "$last step     statistics run for " + name
                                           : "$last step     " + name);
        }
        // A unit the program still has connected to the control file is released here, with the
        // file kept.
        const fio::inquiry inq = fio::inquire_file(cname);
        if (inq.opened && inq.unit >= 0) {
            i64 u = inq.unit;
            file_utils::releaseunit(u, "keep");
        }
    }
    if (v.printlevel.value >= 5) file_utils::list_units(true);
    // The barrier stands before the removal so that the directories do not go while another
    // process is still working in them. v is given up only afterwards, since the print level above
    // is read from it.
    smpi::smpi_barrier(mpinodes);
    if (name != "qx2molden") tmpdirs::rmtmpdirs(mpinodes.master);
    virtualcontrol::del_vcontrol(v);

    const std::string dashes(72, '-');
    fio::write_texts(out_unit, fstr("(/,/,4x,a)", dashes));
    double cpu = 0, wall = 0;
    atim(cpu, wall);
    dufte(cpu - start_cpu, " cpu");
    dufte(wall - start_wall, "wall");
    fio::write_texts(out_unit, fstr("(4x,a,/)", dashes));
    fio::write_texts(out_unit, fstr("(/,3a,/)", "   ****  ", name, " : all done  ****"));
    std::string date(30, ' ');
    datum(30, date);
    fio::write_texts(out_unit, fstr("(/,4x,a,/)", date.substr(0, 24)));
    // Output is flushed before MPI is shut down, and no MPI call may follow mpi_finalize. A
    // failure there is reported on unit 0, apart from the run's output, and does not stop the
    // program.
    fio::flush(out_unit);
    i64 ierr = 0;
    mpi::mpi_barrier(mpi::comm_world, ierr);
    mpi::mpi_finalize(ierr);
    if (ierr != 0) fio::write_text(0, lstr("oops... error in mpi_finalize on node:", mpinodes.rank));
}

} // namespace qx
