// Numbers that the small readers of this folder take from the control file and from the files the
// programs write themselves: a value no quantity of its field can be stops the reader with the group,
// the file, the line and the value; the values at the edges of each domain are still taken.
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/intfil.hpp"
#include "utilib/quit.hpp"
#include "utilmod/atoms_io.hpp"
#include "utilmod/result_groups.hpp"
#include "utilmod/run_settings.hpp"
#include "utilmod/scratch_files.hpp"
#include "utilmod/structure_io.hpp"
#include "utilmod/sys_struct.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qx;
using qx_test::workdir;
using qx_test::write;

// What a reader took: the one value a row looks at.
using reader = std::function<double()>;

double parallel(int which) {
    std::int64_t maxtask = 0, maxdisk = 0;
    double fraction = 0;
    std::ostringstream out;
    parpar(maxtask, maxdisk, fraction, "control", out);
    return which == 0 ? double(maxtask) : which == 1 ? double(maxdisk) : fraction;
}

double integral_file(bool size) {
    intfil rec;
    type_intfil::allocate_intfil(rec, 30);
    std::string options;
    getusf("$scfintunit", rec, 1, 1, 0, 0, options, "control", mpiparam{});
    const double v = rec.nunit < 1 ? -1.0 : double(size ? rec.size[0] : rec.unit[0]);
    type_intfil::deallocate_intfil(rec);
    return v;
}

double last_energy() {
    geterg_result r;
    std::ostringstream out;
    geterg("control", mpiparam{}, r, 0, out);
    return r.e;
}

double litmax() {
    const std::vector<std::string> atoms = {"o       "};
    atoms_data d;
    d.prepare(1);
    std::int64_t iprlev = 0, ierror = 0;
    atoaux(iprlev, atoms, "control", d, "jbas", ierror, 6);
    return double(d.litval[1]);
}

double lattice() {
    bool found = false;
    std::int64_t nper = 0;
    mat3 latvec{}, gradient{};
    rdlatvec("control", 0, found, nper, latvec, gradient);
    return latvec[0];
}

double car_atoms() {
    structure s;
    rdstructure("control", mpiparam{}, false, s, std::cout);
    return double(s.natoms);
}

std::string car_text(const std::string& charge) {
    std::string atom = fstr("(a4,1x,3f15.9,1x,a4,a5,1x,a2,1x,a2,1x,f8.4,i5)", "O1", 0.0, 0.0, 0.0, "XXXX", "1",
                            "o2", "O ", -0.5, 1);
    atom.replace(atom.find(" -0.5000"), 8, charge);
    return "!BIOSYM archive 3\nPBC=OFF\ntitle\n!DATE\n" + atom + "end\nend\n";
}

struct row {
    std::string name, control;
    reader read;
    std::string stop;    // the refusal, empty when the value is taken
    double taken = 0.0;  // what the reader took otherwise
    std::string car = {}; // a CAR file mol.car beside the control file
};

std::vector<row> rows() {
    const std::string pp = "$parallel_parameters in control, line \"";
    const auto par = [](int k) { return [k] { return parallel(k); }; };
    const auto unit = [] { return integral_file(false); };
    const auto size = [] { return integral_file(true); };
    const std::string intunit = "$scfintunit in control, line \"";
    return {
        // the task lists and the disk limit in MB (0: none), the share of dynamic tasks
        {"maxtask_zero", "$parallel_parameters maxtask=0\n$end\n", par(0),
         pp + "maxtask=0\": maxtask \"0\" is outside 1 <= maxtask"},
        {"maxtask_huge", "$parallel_parameters maxtask=4611686018427387904\n$end\n", par(0),
         pp + "maxtask=4611686018427387904\": maxtask 4611686018427387904 would take"},
        {"maxtask_one", "$parallel_parameters maxtask=1\n$end\n", par(0), "", 1.0},
        {"maxdisk_negative", "$parallel_parameters\n maxdisk=-5\n$end\n", par(1),
         pp + "maxdisk=-5\": maxdisk \"-5\" is outside 0 <= maxdisk"},
        {"maxdisk_overflowing_words", "$parallel_parameters\n maxdisk=100000000000000\n$end\n", par(1),
         "maxdisk \"100000000000000\" is outside 0 <= maxdisk <= "},
        {"maxdisk_zero", "$parallel_parameters\n maxdisk=0\n$end\n", par(1), "", 0.0},
        {"fraction_above_one", "$parallel_parameters\n dynamic_fraction=1.5\n$end\n", par(2),
         pp + "dynamic_fraction=1.5\": dynamic_fraction \"1.5\" is outside 0 <= dynamic_fraction <= 1"},
        {"fraction_nan", "$parallel_parameters\n dynamic_fraction=nan\n$end\n", par(2),
         "dynamic_fraction \"nan\" is not a finite number"},
        {"fraction_one", "$parallel_parameters\n dynamic_fraction=1\n$end\n", par(2), "", 1.0},
        // the integral files: unit numbers and sizes in MB are not negative, a size stays a count of words
        {"intfile_size_negative", "$scfintunit\n unit=30 size=-1 file=twoint\n$end\n", size,
         intunit + "unit=30 size=-1 file=twoint\": size \"-1\" is outside 0 <= size"},
        {"intfile_size_huge", "$scfintunit\n unit=30 size=100000000000000 file=twoint\n$end\n", size,
         "size \"100000000000000\" is outside 0 <= size <= "},
        {"intfile_unit_negative", "$scfintunit\n unit=-3 size=10 file=twoint\n$end\n", unit,
         intunit + "unit=-3 size=10 file=twoint\": unit \"-3\" is outside 0 <= unit"},
        {"intfile_size_zero", "$scfintunit\n unit=30 size=0 file=twoint\n$end\n", size, "", 0.0},
        // the energies the SCF wrote in $energy
        {"energy_nan", "$energy  SCF  SCFKIN  SCFPOT\n     1  nan  75.9  -151.9\n$end\n", last_energy,
         "$energy in control, line \"1  nan  75.9  -151.9\": total SCF energy \"nan\" is not a finite number"},
        {"energy_kinetic_overflow", "$energy  SCF  SCFKIN  SCFPOT\n     1  -76.0  1d999  -151.9\n$end\n",
         last_energy, "kinetic energy \"1d999\" is not a finite number"},
        {"energy_read", "$energy  SCF  SCFKIN  SCFPOT\n     1  -76.0  75.9  -151.9\n$end\n", last_energy, "",
         -76.0},
        // the largest l + 1 of an auxiliary basis type: an s shell is 1
        {"litmax_zero", "$atoms\no 1 \\\n   jbas =o j \\\n   litmax=0\n$end\n", litmax,
         "$atoms in control, line \"litmax=0\": litmax \"0\" is outside 1 <= litmax"},
        {"litmax_one", "$atoms\no 1 \\\n   jbas =o j \\\n   litmax=1\n$end\n", litmax, "", 1.0},
        // a lattice vector that is no finite number
        {"lattice_nan", "$periodic 1\n$lattice\n nan\n$end\n", lattice,
         "$lattice in control, line \"nan\": lattice vector component \"nan\" is not a finite number"},
        {"lattice_read", "$periodic 1\n$lattice\n 7.5\n$end\n", lattice, "", 7.5},
        // the partial charge of a CAR atom line
        {"car_charge_nan", "$coord type=car file=mol.car\n$end\n", car_atoms,
         "charge \"NaN\" is not a finite number", 0.0, car_text("     NaN")},
        {"car_charge_read", "$coord type=car file=mol.car\n$end\n", car_atoms, "", 1.0, car_text(" -0.5000")},
    };
}

TEST(ReaderDomains, RefuseWhatNoQuantityCanBeAndTakeTheEdges) {
    for (const row& r : rows()) {
        SCOPED_TRACE(r.name);
        workdir w("domains");
        write("control", r.control);
        if (!r.car.empty()) write("mol.car", r.car);
        std::string stop;
        double taken = 0.0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            taken = r.read();
        } catch (const fatal& f) {
            stop = f.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // a stop leaves its file connected, as the run would end there
        for (std::int64_t u = 7; u < 200; ++u)
            if (fio::inquire_unit(u).opened) fio::close(u);
        if (r.stop.empty()) {
            EXPECT_EQ(stop, "") << out;
            EXPECT_EQ(taken, r.taken) << out;
        } else {
            EXPECT_NE(stop.find(r.stop), std::string::npos) << stop << "\n" << out;
        }
    }
}

} // namespace
