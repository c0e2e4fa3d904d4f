// rotamex: conformer generator. Reads molecules from an SD or SMILES file and writes energy- and
// RMSD-filtered conformers to an SD file.
#include "conformers/driver.hpp"
#include "utilib/checked_stdout.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    return qx::program_main("rotamex", [&] {
        try {
            return qx::rotamex::run(argc, argv);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << "ERROR: " << e.what() << "\n";
            return 1;
        }
    });
}
