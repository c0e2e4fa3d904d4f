#include "pdummylib/older_layers.hpp"

#include "utilib/error_stream.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <iostream>
#include <string>

namespace qx {

[[noreturn]] void program_stop(std::string_view text) {
    fio::output_stream().flush();
    fio::error_stream() << text << '\n' << std::flush;
    throw fatal(std::string(text));
}

bool have_scalapack() {
    return false;
}
void deepnap(std::ostream& out) {
    out << "WARNING: entered dummy deepnap routine!\n";
}
void wakeup(std::ostream& out) {
    out << "WARNING: entered dummy wakeup routine!\n";
}

namespace paraga {

void par_init(std::int64_t& ierr, const mpiparam&) {
    ierr = 0;
}
void par_term(std::int64_t& ierr) {
    ierr = 0;
}

[[noreturn]] void par_error(std::string_view message, std::string_view routine,
                            std::optional<std::int64_t> code) {
    std::string line(message);
    line += routine;
    if (code) line += fstr("(i8)", *code).substr(0, 8);
    fio::error_stream() << line << '\n' << std::flush;
    quit("");
}

[[noreturn]] void par_gashm_ptr_stop() {
    fio::error_stream() << lstr("par_gashm_ptr should never be called in non-paraga mode") << std::flush;
    program_stop("999");
}

} // namespace paraga

// The stubs of the parallel layers print what they were called with and stop; they are handed no stream,
// so the lines go to the stream behind unit 6, ahead of the stop message.
[[noreturn]] void get_2e_tasks(std::int64_t& ntask, std::int64_t nshell, std::string_view thisis,
                               std::string_view filinp, const mpiparam& mpinodes) {
    ntask = 0;
    fio::output_stream() << lstr("thisis,filinp:", pad_to(thisis, 80), pad_to(filinp, 80));
    // The first word of the record is its debug flag, an 8-byte logical (-1 true, 0 false).
    const std::int64_t first_word = mpinodes.debug ? -1 : 0;
    fio::output_stream() << lstr("nshell,mpinodes:", nshell, first_word);
    quit("Ended up in dummy get_2e_tasks!?");
}

[[noreturn]] void numroc(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e) {
    fio::output_stream() << lstr("dummy numroc:", a, b, c, d, e);
    quit("error: called dummy numroc");
}
[[noreturn]] void sys2blacs_handle(std::int64_t a) {
    fio::output_stream() << lstr("dummy sys2blacs_handle:", a);
    quit("error: called dummy sys2blacs_handle");
}
[[noreturn]] void blacs_get(std::int64_t a, std::int64_t b, std::int64_t c) {
    fio::output_stream() << lstr("dummy blacs_get:", a, b, c);
    quit("error: called dummy blacs_get");
}
[[noreturn]] void blacs_gridinit(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    fio::output_stream() << lstr("dummy blacs_gridinit:", a, b, c, d);
    quit("error: called dummy blacs_gridinit");
}
[[noreturn]] void blacs_gridinfo(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                                 std::int64_t e) {
    fio::output_stream() << lstr("dummy blacs_gridinfo:", a, b, c, d, e);
    quit("error: called dummy blacs_gridinfo");
}
[[noreturn]] void blacs_barrier(std::int64_t a, std::int64_t b) {
    fio::output_stream() << lstr("dummy blacs_barrier:", a, b);
    quit("error: called dummy blacs_barrier");
}
[[noreturn]] void blacs_gridexit(std::int64_t a) {
    fio::output_stream() << lstr("dummy blacs_gridexit:", a);
    quit("error: called dummy blacs_gridexit");
}

} // namespace qx
