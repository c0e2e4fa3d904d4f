/*
 * Turns one command line into an SD file of filtered conformers. Options land in one settings
 * object, are checked, and then steer a loop over the input molecules: embed, thin by RMSD,
 * minimise, cut by energy, thin by RMSD again, cut by count, write. Molecule and energy list are
 * tied together by conformer id, and the filters shrink only the molecule, so the list is rebuilt
 * after each filter that follows the minimisation. A molecule that cannot be read, embedded or
 * given a force field is skipped and the loop goes on. Records become the output file only at the
 * commit after the loop.
 */
#include "conformers/driver.hpp"

#include "conformers/conformers.hpp"
#include "conformers/filters.hpp"
#include "conformers/output.hpp"

#include <GraphMol/Descriptors/Lipinski.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/RWMol.h>

#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <locale>
#include <memory>
#include <string>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <cmath>

namespace po = boost::program_options;

namespace qx::rotamex {

namespace {

const char* const usage_caption = "Conformer generation tool based on the RDKit http://www.rdkit.org\n"
                                  "Usage:\n"
                                  "rotamex [options] <filename> [outfile]\n"
                                  "\n"
                                  "Allowed options";

const char* const info_text =
    "Conformer generation tool based on the RDKit http://www.rdkit.org (Release_2016.09).[1]\n"
    "Molecular conformations are generated via a distance bound matrix and subsequent Force Field "
    "optimisation.[2,3]\n"
    "Part of the QUIVRANEX program suite.\n"
    "\n"
    "[1] RDKit: Open-source cheminformatics; http://www.rdkit.org\n"
    "[2] G. M. Crippen, T. F. Havel, Distance Geometry and Molecular Conformation, Research Studies "
    "Press, Taunton, 1988.\n"
    "[3] J.-P. Ebejer, G. M. Morris, C. M. Deane, Freely Available Conformer Generation Methods: How "
    "Good Are They?, J. Chem. Inf. Model. 52 (2012) 1146-1158.\n"
    "[4] S. Riniker, G. A. Landrum, Better Informed Distance Geometry: Using What We Know To Improve "
    "Conformation Generation, J. Chem. Inf. Model. 55 (2015) 2562-2574.\n";

const char* const input_hint =
    "Please provide .sdf or .smi file as input, e.g. for .smi, without header:\n\nCCO ethanol\nCC ethane\n";

// The initial values are also the option defaults: run passes each field to default_value, so the
// help text shows what stands here. In automatic mode create does not stay as parsed, because run
// overwrites it for each molecule.
struct settings {
    bool verbose = false;
    bool etkdg = false;
    int create = -1;
    int keep = 1;
    int procs = 1;
    double threshold = 5.0;
    double rmsd = 1.0;
    std::string forcefield = "UFF";
    int seed = 42;
    std::string filename;
    std::string outfile = "opt.sdf";
};

// The closing time line, printed when the run returns; the immediate stops dismiss it.
class time_report {
  public:
    // Printing from the destructor covers every return of run, the error returns included, without
    // a call at each of them. The time is wall-clock time with three decimals.
    ~time_report() {
        if (active_) std::cout << boost::timer::format(timer_.elapsed(), 3, "Finished after %w seconds.\n");
    }
    void dismiss() { active_ = false; }

  private:
    boost::timer::cpu_timer timer_;
    bool active_ = true;
};

// Both readers are used by index: the number of entries, then entry i (empty when unreadable).
struct molecule_reader {
    // Exactly one of sd and smi is set once a file with content has been opened. get captures a
    // bare pointer to that supplier, which stays valid when the struct is moved because the
    // supplier itself does not move; the reader must outlive the calls to get. With count 0 get is
    // an empty function and must not be called.
    unsigned int count = 0;
    // The returned molecule belongs to the caller, which has to delete it; run puts it straight
    // into a unique_ptr.
    std::function<RDKit::ROMol*(unsigned int)> get;
    std::unique_ptr<RDKit::SDMolSupplier> sd;
    std::unique_ptr<RDKit::SmilesMolSupplier> smi;
};

// Asking the supplier for its length makes it go through the whole file once, so that afterwards
// entries can be fetched by index.
molecule_reader open_reader(const std::string& filename, bool smiles) {
    molecule_reader r;
    // The library refuses an empty file outright; for us it is an input without molecules.
    if (std::ifstream probe(filename); probe.peek() == std::ifstream::traits_type::eof()) return r;
    if (smiles) {
        // Blanks and tabs separate the columns, the SMILES is column 0 and the name column 1.
        // Without a title line the first line is already a molecule: "CCO ethanol" gives ethanol
        // as its name.
        r.smi = std::make_unique<RDKit::SmilesMolSupplier>(filename, " \t", 0, 1, /*titleLine=*/false,
                                                           /*sanitize=*/true);
        r.count = r.smi->length();
        r.get = [s = r.smi.get()](unsigned int i) { return (*s)[i]; };
    } else {
        // Hydrogens drawn in the record stay atoms of the molecule; the memory estimate in run
        // counts them as such.
        r.sd = std::make_unique<RDKit::SDMolSupplier>(filename, /*sanitize=*/true, /*removeHs=*/false,
                                                      /*strictParsing=*/true);
        r.count = r.sd->length();
        r.get = [s = r.sd.get()](unsigned int i) { return (*s)[i]; };
    }
    return r;
}

// What each numeric option may be, said in the command-line error path when it is not: the two
// thresholds are finite and not negative (a NaN or a negative window filters nothing or everything),
// create is -1 (automatic) or a count of at least one, the seed is one the embedding takes (-1 draws one at random), and
// the thread count has a ceiling by the stack each thread reserves. keep takes every integer (a negative
// one, read as a very large unsigned number, keeps all). The program stands apart from the foundation's
// number readers, so the check is its own.
constexpr double thread_stack_bytes = 8.0 * 1024 * 1024;

// The machine's physical memory, lowered by an address-space limit of the process.
double memory_available() {
    // The product is formed in double, as are the estimates compared with it, so large page counts
    // cannot overflow an integer.
    double bytes = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
    // A process under an address-space limit fails at that limit however much memory the machine
    // has, so the smaller of the two numbers counts.
    if (rlimit l{}; getrlimit(RLIMIT_AS, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
        bytes = std::min(bytes, static_cast<double>(l.rlim_cur));
    return bytes;
}

// The unit is 10^9 bytes, not 2^30: 1000 thread stacks of 8388608 bytes are 8388608000 bytes and
// read "8.4 GB".
std::string memory_text(double bytes) {
    std::ostringstream o;
    o << std::fixed << std::setprecision(1) << bytes / 1e9 << " GB";
    return o.str();
}

// The wording follows the message boost::program_options gives for a value it cannot parse, so
// both kinds of refusal look alike to the user.
std::string option_refused(const std::string& option, const std::string& value, const std::string& why) {
    return "the argument ('" + value + "') for option '--" + option + "' is invalid: " + why;
}

// The first option outside its domain, or nothing.
std::optional<std::string> refused_option(const settings& s) {
    // Formats a number as a stream prints it by default, so a double appears with six significant
    // digits and not necessarily as it was typed.
    auto typed = [](auto value) {
        std::ostringstream o;
        o << value;
        return o.str();
    };
    // The finite test has to come first: a NaN compares false with 0.0 and would pass the range
    // test below. For a threshold of -0.5 the reason reads "it is outside 0 <= threshold".
    for (auto [option, value] : {std::pair{"threshold", s.threshold}, std::pair{"rmsd", s.rmsd}}) {
        if (!std::isfinite(value)) return option_refused(option, typed(value), "it is not a finite number");
        if (value < 0.0)
            return option_refused(option, typed(value), std::string("it is outside 0 <= ") + option);
    }
    // No conformer is embedded for a count of 0: every molecule would be skipped with an error and the run
    // end as if it had worked, with an empty output file.
    if (s.create < -1 || s.create == 0)
        return option_refused("create", typed(s.create), "it is outside create = -1 or create >= 1");
    if (s.seed < -1) return option_refused("seed", typed(s.seed), "it is outside -1 <= seed");
    // Multiplying in double keeps a huge thread count from overflowing int. For instance 1000
    // threads need about 8.4 GB and are refused on a machine with 8.0 GB.
    if (static_cast<double>(s.procs) * thread_stack_bytes > memory_available())
        return option_refused("procs", typed(s.procs),
                              std::to_string(s.procs) + " threads would take " +
                                  memory_text(static_cast<double>(s.procs) * thread_stack_bytes) +
                                  " of stack, more than the " + memory_text(memory_available()) + " available");
    return std::nullopt;
}

} // namespace

int run(int argc, char** argv) {
    // Declared first and therefore destroyed last: the time line comes after the output object has
    // cleaned up its scratch file.
    time_report report;
    settings s;

    po::options_description desc(usage_caption, 80, 40);
    // The force field's short form is the single letter F.
    desc.add_options()                                                                             //
        ("help,h", "Print help messages")                                                          //
        ("verbose,v", "show more info")                                                            //
        ("etkdg,x", "use experimental torsional angles (ETKDG) for conformer generation, see [4]") //
        ("create,c", po::value<int>(&s.create)->default_value(s.create)->value_name("n"),
         "number of conformers to create by initial distance geometry approach (-1 means automatic "
         "estimation via rotatable bonds, see [3])") //
        ("keep,k", po::value<int>(&s.keep)->default_value(s.keep)->value_name("n"),
         "upper limit of conformers to keep in final energy clustering") //
        ("procs,p", po::value<int>(&s.procs)->default_value(s.procs)->value_name("p"),
         "number of processor to use") //
        ("threshold,t", po::value<double>(&s.threshold)->default_value(s.threshold)->value_name("t"),
         "energy threshold in kcal/mol (conformers above this threshold are discarded)") //
        ("rmsd,r", po::value<double>(&s.rmsd)->default_value(s.rmsd)->value_name("t"),
         "rmsd (geometric root mean squared deviation) threshold - conformers below are discarded)") //
        ("forcefield,F",
         po::value<std::string>(&s.forcefield)->default_value(s.forcefield)->value_name("type"),
         "forcefield type, either MMFF (Merck Molecular Force Field) or UFF (Universal Force Field)") //
        ("seed,s", po::value<int>(&s.seed)->default_value(s.seed)->value_name("n"),
         "random seed for initial conformers generation\n") //
        ("filename", po::value<std::string>(&s.filename)->value_name("filename"),
         "file with input structure(s), .smi or .sdf (bond information required)") //
        ("outfile", po::value<std::string>(&s.outfile)->value_name("outfile"),
         "name of output file (.sdf), default: opt.sdf");
    po::positional_options_description positional;
    // The first bare word is the input and what follows it goes to outfile, so "rotamex in.smi
    // out.sdf" needs no option names.
    positional.add("filename", 1);
    positional.add("outfile", 2);

    po::variables_map vm;
    try {
        // This only fills the map; the fields of s keep their initial values until notify runs.
        po::store(po::command_line_parser(argc, argv).options(desc).positional(positional).run(), vm);
    } catch (const po::error& e) {
        std::cerr << "ERROR: " << e.what() << "\n\n" << desc << "\n" << info_text << "\n";
        return 1;
    }
    // Switches without a value are not bound to a field, so their presence is looked up in the
    // map.
    s.verbose = vm.count("verbose") > 0;
    s.etkdg = vm.count("etkdg") > 0;
    // Help is answered before notify and the domain checks. It ends with status 1, like the error
    // stops, and still prints the time line.
    if (vm.count("help")) {
        std::cout << desc << "\n";
        return 1;
    }
    try {
        // Writes the parsed values and the defaults through the pointers into s. The domain check
        // has to follow it, or it would look at the initial values instead of the user's.
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "ERROR: " << e.what() << "\n\n" << desc << "\n" << info_text << "\n";
        return 1;
    }
    if (const auto refused = refused_option(s)) {
        std::cerr << "ERROR: " << *refused << "\n\n" << desc << "\n" << info_text << "\n";
        return 1;
    }

    if (argc <= 1) {
        std::cerr << desc << "\n" << info_text << "\n";
        report.dismiss();
        return 1;
    }
    if (s.verbose) std::cout << desc << "\n";
    std::cout << info_text << "\n";

    // A directory opens like a file here but holds no molecules to read.
    if (!std::ifstream(s.filename) || std::filesystem::is_directory(s.filename)) {
        std::cout << "\nFile: " << s.filename << " not found.\n" << input_hint;
        report.dismiss();
        return 1;
    }

    // Only this copy is lowered for the comparison; the file is opened under the name as given,
    // which matters on case-sensitive file systems.
    std::string lower = s.filename;
    for (char& ch : lower)
        ch = std::tolower(ch, std::locale());
    // The text after the last dot decides: "Set.v2.SMI" gives "smi". A name without a dot is
    // compared whole, so a file called just "sdf" is read as an SD file.
    const auto dot = lower.rfind('.');
    const std::string extension = dot == std::string::npos ? lower : lower.substr(dot + 1);
    bool smiles = false;
    if (extension == "smi") {
        smiles = true;
        if (s.verbose) std::cout << "Reading file .smi file: " << s.filename << "\n\n";
    } else if (extension == "sdf") {
        if (s.verbose) std::cout << "Reading file .sd file: " << s.filename << "\n\n";
    } else {
        std::cout << input_hint;
        report.dismiss();
        return 1;
    }

    // Changed in place because the name is used again below for the messages and the energy tag:
    // "uff" on the command line still gives the tag "UFF-energy".
    for (char& ch : s.forcefield)
        ch = std::toupper(ch, std::locale());
    const auto field = force_field_from_name(s.forcefield);
    if (!field) {
        std::cerr << "ERROR: Unknown force field " << s.forcefield
                  << ", use MMFF (MMFF94) or UFF (option -F [ --forcefield ]).\n";
        return 1;
    }

    // Opening the output would empty the input before it is read.
    if (same_file(s.filename, s.outfile)) {
        std::cerr << "ERROR: The output file " << s.outfile << " is the input file " << s.filename
                  << "; nothing was done, choose another output file.\n";
        return 1;
    }

    char cwd[260];
    if (!getcwd(cwd, sizeof cwd)) return errno;
    if (s.verbose) std::cout << "INFO: Current working directory is: " << cwd << "\n";
    if (s.etkdg)
        std::cout << "INFO: Using ETKDG method."
                  << "\n";
    if (s.verbose && s.procs > 1)
        std::cout << "INFO: Running parallel on " << s.procs << " threads."
                  << "\n";

    // From the open onwards a return without a commit lets the destructor remove the scratch file,
    // so the error paths below need no cleaning up of their own. Opening before the reader also
    // means that an output that cannot be created is reported before the input is parsed.
    sd_output output;
    if (!output.open(s.outfile)) {
        std::cerr << "ERROR: Could not create output file " << s.outfile << " (" << output.error() << ").\n";
        return 1;
    }
    // Returns the exit status itself so that a failing step can end the run with a single return
    // statement.
    auto write_failed = [&] {
        std::cerr << "ERROR: Could not write output file " << s.outfile << " (" << output.error()
                  << "); it is left as it was.\n";
        return 1;
    };
    molecule_reader reader = open_reader(s.filename, smiles);

    // Remembered before the loop because s.create is overwritten for each molecule; a test for -1
    // inside the loop would hold for the first molecule only, and the others would inherit its
    // estimate.
    const bool automatic = s.create == -1;
    const std::string energy_property = s.forcefield + "-energy";
    // The index counts unreadable entries too, and messages show i + 1, so the number matches the
    // position in the input file. The zero-based index also goes into the embedding call.
    for (unsigned int i = 0; i < reader.count; ++i) {
        std::unique_ptr<RDKit::ROMol> input;
        // A reader that throws on a bad entry is treated like one that returns null: that molecule
        // is skipped and the next index is tried.
        try {
            input.reset(reader.get(i));
        } catch (const std::exception&) {
            input.reset();
        }
        if (!input) {
            std::cerr << "ERROR: Could not process molecule, skip it."
                      << "\n";
            continue;
        }
        const int rotbonds = static_cast<int>(RDKit::Descriptors::calcNumRotatableBonds(*input));
        input->setProp("number_rotbonds", rotbonds);
        if (const unsigned int fragments = fragment_count(*input); fragments > 1) {
            std::string name;
            input->getPropIfPresent("_Name", name);
            std::cout << "NOTE: molecule " << i + 1 << (name.empty() ? "" : " (" + name + ")") << " has "
                      << fragments << " fragments; they are written at least " << fragment_gap
                      << " Angstrom apart, in no particular arrangement.\n";
        }
        // The estimate depends on the rotatable bonds of this molecule, so it is made anew each
        // time round.
        if (automatic) s.create = estimateconformercount(rotbonds, s.verbose);

        // Every conformer holds the coordinates of all atoms, hydrogens included; a count beyond the memory
        // is refused before the embedding makes room for it.
        if (!automatic) {
            // Each atom counts itself plus the hydrogens it carries without their own atom entry;
            // hydrogens already present as atoms are counted by their own turn in the loop.
            // Ethanol from SMILES gives 3 + 6 = 9.
            double atoms = 0.0;
            for (const RDKit::Atom* a : input->atoms())
                atoms += 1.0 + a->getTotalNumHs();
            // Three doubles per atom and 256 bytes for the conformer itself. Ethanol with 9 atoms
            // takes 9 * 24 + 256 = 472 bytes, so 1000000 conformers come to 472 MB, shown as "0.5
            // GB".
            const double bytes = static_cast<double>(s.create) * (atoms * 3 * sizeof(double) + 256.0);
            if (bytes > memory_available()) {
                std::cerr << "ERROR: " << s.create << " conformers (option -c [ --create ]) of molecule " << i + 1
                          << " (" << atoms << " atoms) would take " << memory_text(bytes)
                          << " of memory, more than the " << memory_text(memory_available())
                          << " available; nothing was written.\n";
                // Unlike the skips this ends the whole run; records of earlier molecules sitting
                // in a scratch file go with it.
                return 1;
            }
        }
        auto mol =
            embedconformers(*input, s.create, s.seed, static_cast<int>(i), s.procs, s.etkdg, s.verbose);
        if (mol->getNumConformers() == 0) {
            std::cerr << "ERROR: Could not generate conformers, skip it."
                      << "\n";
            continue;
        }
        // First thinning, before the minimisation, so near-duplicates do not cost a force-field
        // run. There are no energies yet, so the later one of a close pair goes. Half the
        // threshold is used, 0.5 for the default 1.0, because conformers that start a little apart
        // may still relax to different minima.
        rmsdclustering(*mol, {}, s.rmsd * 0.5, false, s.verbose);

        auto optimised = optimiseconformers(*mol, s.forcefield, *field, s.procs, s.verbose);
        if (!optimised) {
            std::cerr << "ERROR: Could not set up the " << s.forcefield
                      << " force field for this molecule (atom types or parameters missing), skip it."
                      << "\n";
            continue;
        }
        energy_list energies = std::move(*optimised);

        const unsigned int count_a = mol->getNumConformers();
        // Kept as an id and not as a position, because positions shift when conformers are
        // removed.
        const int lowest = energyclustering(*mol, energies, s.threshold, s.verbose);
        // The filter removed conformers from the molecule but not from the list. The RMSD pass
        // below looks energies up by position and would pair them with the wrong conformers
        // without this step.
        energies = matchconformerenergies(*mol, energies);
        const unsigned int count_b = mol->getNumConformers();

        // With one conformer wanted the second RMSD pass and the sorting are not needed: the
        // lowest one is written directly. This branch sets neither confid nor the energy property.
        if (s.keep == 1) {
            // A negative threshold can remove even the lowest conformer; then nothing is left to write.
            if (energies.end() != std::find_if(energies.begin(), energies.end(),
                                               [lowest](const auto& p) { return p.first == lowest; }))
                if (place_fragments_apart(*mol, lowest); !output.write(*mol, lowest)) return write_failed();
            continue;
        }
        if (s.verbose)
            std::cout << "Keeping " << count_b << " out of " << count_a
                      << " conformers due to energy threshold in " << s.threshold
                      << " kcal/mol (option -t [ --threshold ]):"
                      << "\n";
        // Second thinning on the relaxed geometries, now at the full threshold and with the
        // energies deciding which one of a close pair goes.
        rmsdclustering(*mol, energies, s.rmsd, !energies.empty(), s.verbose);
        energies = matchconformerenergies(*mol, energies);
        const unsigned int count_c = mol->getNumConformers();
        if (s.verbose)
            std::cout << "Keeping " << count_c << " out of " << count_b
                      << " conformers due to RMSD threshold (option -r [ --rmsd ]): " << s.rmsd << "\n";
        // For a negative keep the cast gives a number above every realistic count, 4294967295 for
        // -1, and the cut is passed over. A keep of 0 is below any count left and removes them
        // all, so the molecule adds no record.
        if (static_cast<unsigned int>(s.keep) < count_c) {
            keeplowestconformers(*mol, energies, s.keep);
            energies = matchconformerenergies(*mol, energies);
            const unsigned int count_d = mol->getNumConformers();
            if (s.verbose)
                std::cout << "Keeping " << count_d << " out of " << count_c
                          << " conformers (option -k [ --keep ] " << s.keep << "):"
                          << "\n";
        }
        // The list runs in conformer order, not by energy, so the first record of a molecule need
        // not be its lowest.
        for (const auto& [id, e] : energies) {
            // The properties sit on the molecule and not on the conformer, so each round
            // overwrites them and the write has to follow before the next id. Moving the fragments
            // also waits until here, since it changes the coordinates that the RMSD passes
            // compare.
            mol->setProp("confid", id);
            mol->setProp(energy_property, e);
            place_fragments_apart(*mol, id);
            if (!output.write(*mol, id)) return write_failed();
            if (s.verbose) std::cout << "ID: " << std::setw(4) << id << " ENERGY= " << e << "\n";
        }
    }
    // Only now does a regular output file get its new content. Skipped molecules do not change the
    // status: a run that skipped all of them still commits and returns 0.
    if (!output.commit()) return write_failed();
    std::cout << "Results written to " << s.outfile << "\n\n";
    return 0;
}

} // namespace qx::rotamex
