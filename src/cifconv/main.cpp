// cif2coord <file>.cif: writes "control" and "coord" of the crystal's unit cell to the current directory.
#include "cifconv/cif_reader.hpp"
#include "cifconv/crystal.hpp"
#include "cifconv/file_pair.hpp"
#include "utilib/checked_stdout.hpp"

#include <exception>
#include <iostream>

namespace {

// Turns one CIF file into the pair of files and gives the exit status: 0 once both are in place, 1
// after a reported stop.
int run(int argc, char** argv) {
    using namespace qx::cifconv;
    try {
        // Comes ahead of the name check, so even a call with a bad argument completes a waiting
        // replacement.
        finish_interrupted_runs(".");
        const std::string name = checked_cif_name(argc > 1 ? argv[1] : "");
        const crystal_input in = read_cif_lines(read_cif_file(name));
        const lattice cell = lattice_vectors(in);
        std::vector<std::string> warnings;
        const std::vector<expanded_atom> atoms = whole_molecules(fill_cell(in, cell, &warnings), cell);
        if (atoms.empty()) throw cif_stop("Error: the operations and sites give no atom in the cell");
        // Both texts are built before write_outputs is entered, so a stop in coord_text leaves the
        // existing pair untouched.
        write_outputs(".", control_text(in), coord_text(atoms));
        // Notes and warnings appear only after the files are replaced; a failed run prints
        // neither.
        for (const std::string& line : in.notes)
            std::cout << line << '\n';
        for (const std::string& line : warnings)
            std::cout << line << '\n';
        return 0;
    } catch (const cif_stop& stop) {
        if (!stop.console_line.empty()) std::cout << ' ' << stop.console_line << std::endl;
        std::cerr << stop.what() << std::endl;
        return 1;
    } catch (const std::bad_alloc&) {
        // Must precede the std::exception handler, its base class, which would otherwise turn
        // memory exhaustion into status 1.
        throw;
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    return qx::program_main("cif2coord", [&] { return run(argc, argv); });
}
