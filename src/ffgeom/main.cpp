// ffgeom: pre-optimises the structure of the calculation in the working directory with UFF.
#include "ffgeom/driver.hpp"

int main(int argc, char** argv) {
    return qx::uff::ffgeom_main(argc, argv);
}
