// A run of the name "orvex" that does nothing between the start and the end of the run but report
// where its work files go and how many threads the math library got: the program the run-start tests
// drive in a temporary directory (control file, markers, thread messages, scratch directories, closing
// block).
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/quivr_setup.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    qx::set_command_line(argc, argv);
    return qx::run_main([&] {
        qx::quivr_run run;
        qx::quivr_setup({.iprint = 1,
                         .program = "orvex",
                         .nwords = qx::command_argument_count(),
                         .threads_with_processes = true},
                        run);
        auto& [words, nthreads, statistics, os_code, start_status, v, control, mpinodes, world, cpu0, wall0] = run;

        std::string dens(200, ' ');
        qx::tmpdirs::localfile(dens, "dens");
        const std::string dir(qx::tmpdirs::directory(1));
        std::cout << " probe: work file dens = [" << qx::trim_right(dens) << "]"
                  << (dir.empty()                          ? ""
                      : std::filesystem::is_directory(dir) ? " (directory present)"
                                                           : " (no directory)")
                  << "\n probe: threads = " << nthreads << ", math library = " << qx::blas_get_max_threads()
                  << ", mklthreads = " << mpinodes.mklthreads << std::endl;

        // The control file while the run is in progress.
        std::ifstream in("control");
        std::cout << " probe: control during the run =";
        for (std::string line; std::getline(in, line);)
            std::cout << " [" << line << "]";
        std::cout << std::endl;

        qx::quivr_end("orvex", control, mpinodes, v, cpu0, wall0, true, statistics);
        return 0;
    });
}
