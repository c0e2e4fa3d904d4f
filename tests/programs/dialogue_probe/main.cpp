// Runs the terminal dialogue on standard input: one answer, a yes/no question, a paging prompt, then
// a pause that the end of input turns into a stop.
#include "utilib/dialogue.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <string>

int main() {
    return qx::run_main([] {
        qx::modtrace("init", "dialogue");
        std::string line(40, ' ');
        qx::rzeile(line);
        qx::fio::write_text(6, "answer=[" + line + "]\n");
        std::string yn(10, ' ');
        qx::rzeile(yn);
        qx::fio::write_text(6, qx::janein(yn, 0, 10) ? "yes\n" : "no\n");
        std::int64_t counter = 5;
        qx::fio::write_text(6, qx::quitor(counter) ? "quit\n" : "go on\n");
        qx::contor();
        return 0;
    });
}
