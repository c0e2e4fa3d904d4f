// A program that stops through quit() from inside two registered modules.
#include "utilib/quit.hpp"

int main() {
    return qx::run_main([] {
        qx::modtrace("init", "quitprobe");
        qx::modtrace("init", "outer_step");
        qx::modtrace("init", "inner_step");
        qx::quit(" probe stops here");
        return 0;
    });
}
