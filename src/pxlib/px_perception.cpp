// Perception driver: resets the global records, reads the molecule and answers the modes that
// need nothing beyond reading; the text call layer px_fwrapper in front of it.
#include "pxlib/px_perception.hpp"

#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>

#include "pxlib/cosmo.hpp"
#include "pxlib/elements.hpp"
#include "pxlib/readmol.hpp"
#include "pxlib/records.hpp"
#include "pxlib/stages.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

// Answers one text request about a molecule: it reads the structure, runs the perception stages
// and hands back a single line of text. px_fwrapper copies the caller's input into a
// perception_request, px_perception resets the records, reads the molecule and answers the simple
// modes, and run_stages works out the other answers. Much of the data passes through global
// records such as coord, general, st and cosmo, so the reset must come before reading, and reading
// before the stages. px_fwrapper holds one lock for the whole call; px_perception takes none, so
// direct callers must not overlap.
constexpr int request_length = 500;

// The error text of a failed reading or perception stage.
// detail: what the reader found wrong and where, when it can tell.
std::string stage_error(const char* routine, int ierr, const std::string& detail = {}) {
    return pad_to(std::string("ERROR in routine ") + routine + ", ierr=" + iw(ierr, 3) +
                      (detail.empty() ? "" : ": " + detail),
                  300);
}

// The width is the size r.result already has; px_fwrapper sets it to the caller's capacity.
void set_result(perception_request& r, const std::string& text) {
    r.result = pad_to(text, r.result.size());
}

// The dielectric estimate of mode 16 from the .cosmo result the molecule was read from. A reader
// or fit that fails without a message of its own answers with its name and code.
void estimate(perception_request& r, const molecule& m, const descriptor_values& d) {
    // For other input, result and ierr stay as they were.
    if (r.inptext.find(".cosmo") == std::string::npos) return;
    r.ierr = 0;
    std::ifstream unit90(trim_right(r.inptext));
    if (!unit90) {
        r.ierr = 1;
        r.errtext = pad_to("ERROR opening input file!", 300);
        return;
    }
    // The cosmo record is global, so it is cleared before this file is read. lastat[1] = 1 is the
    // starting mark for the count below: lastat[2] = 13 would mean 12 atoms.
    cosmo = cosmo_record{};
    cosmo.lastat[1] = 1;
    cosmo.nsegat[1] = 0;
    int layout = 0;
    double energy = 0.0, volume = 0.0;
    auto failed = [&](const char* routine, int code) {
        r.ierr = code;
        r.errtext = stage_error(routine, code);
    };
    // The three readers share one stream and the layout variable, so their order matters.
    read_data_px(unit90, 2, layout, energy, volume);
    read_mol_px(unit90, 2, layout, r.inptext, iout_scratch);
    // The estimate pairs atom t of the molecule with atom slot t of the file's molecule: a
    // molecule section that is missing, or holds other atoms than were read, cannot serve.
    const int nread = cosmo.lastat[2] - cosmo.lastat[1];
    if (nread <= 0) return failed("read_mol_px", 2);
    // Code 21 means that fewer atoms were read and lastat[2] stands at maxcosat; any other
    // difference in count gives 4.
    if (nread != m.nat) return failed("read_mol_px", nread < m.nat && cosmo.lastat[2] == maxcosat ? 21 : 4);
    int status = 0;
    read_seg_px(unit90, 2, layout, status, iout_scratch);
    if (status != 0) return failed("read_seg_px", status);
    double sigm2 = 0.0;
    int ierr = 0;
    espd(sigm2, iout_scratch, ierr, 2);
    if (ierr != 0) return failed("espd", ierr);
    unit90.close();
    r.westim = estmcdc(iout_scratch, m, d, sigm2);
    set_result(r, "ESTMCDC:" + fw(r.westim, 8, 4));
}

// The stages after an accepted reading, and the answer of the mode.
void run_stages(perception_request& r, molecule& m, const std::string& molname) {
    constexpr int stdout_unit = 6;
    // Only a positive code stops the chain. ucode then keeps the "NONAME000000" set by
    // px_perception.
    if (int e = rings(m, iout_scratch); e > 0) {
        r.ierr = e;
        r.errtext = stage_error("rings", e);
        return;
    }
    if (int e = aromat(m, iout_scratch); e > 0) {
        r.ierr = e;
        r.errtext = stage_error("aromat", e);
        return;
    }
    if (int e = fdap(m, iout_scratch); e > 0) {
        r.ierr = e;
        r.errtext = stage_error("fdap", e);
        return;
    }
    c_sdef_frozen(m, iout_scratch);
    // Exact zero in either code number selects ten letters A in place of the converted number.
    std::string letters = (st.ucodes[1] == 0.0 || st.ucodes[4] == 0.0)
                              ? std::string(10, 'A')
                              : numtolstr10(st.ucodes[1], st.ucodes[4]);
    r.ucode = letters + st.cezsum + st.crssum;
    // After the reset cstereo is all blanks, which gives ";;". Otherwise the first 8 characters
    // are dropped: a trimmed text of 11 characters leaves its last 3.
    std::string cs = trim_right(coord.cstereo);
    r.strezchir = pad_to(cs.size() > 8 ? cs.substr(8) : std::string(";;"), 500);

    const int mode = r.mode;
    if (mode == 3 || mode == 13) {
        // The earlier warning is kept so that a code already present does not count: 0 turning
        // into 52 gives "ERROR", while 52 staying 52 keeps the SMILES.
        const int before = m.iwarn;
        std::string smi = write_smiles(m, false, iout_scratch);
        // Only the writer's own failure codes turn the answer into "ERROR".
        if (m.iwarn != before && m.iwarn >= 50 && m.iwarn <= 54) smi = "ERROR";
        r.usmiles = pad_to(smi, 500);
    } else if (mode == 14) {
        // A SMILES names no file: its slashes are bond marks, not directories.
        sdf_output o = write_sdf(m, molname, molname, general.lsmiles == 0, stdout_unit);
        set_result(r, o.record);
        if (o.ierr > 0) {
            r.ierr = o.ierr;
            r.errtext = stage_error("write_sdf", o.ierr);
        }
    } else if (mode == 15) {
        set_result(r, geocheck(m, r.inptext, stdout_unit));
    } else if (mode == 8 || mode == 18) {
        set_result(r, sum_formular());
    } else if (mode == 7 || mode > 15) {
        // Mode 18 is taken above and mode 19 is answered before the stages, so 7, 16, 17 and modes
        // above 19 arrive here; the last group sets no result.
        descriptor_values d;
        d.mw = molweight(m, m.ierr, stdout_unit);
        d.tmult = count_iv_tmult(m);
        c_sdef(m, d);
        count_oh_amide(m, d);
        rotatable_bonds(m, 0.6, d, iout_scratch);
        d.yalktau = yalk_tau(m);
        // Reads nringbonds and nconjb from d, so it must stay behind the calls that fill d.
        d.molref = molar_refraction(m, d.nringbonds, d.nconjb, stdout_unit);
        if (mode == 7 || mode == 17) set_result(r, descriptor_line(m, d));
        if (mode == 16) estimate(r, m, d);
    }
}

} // namespace

// Puts the global records into their starting state for one request. The single values are set
// after the two general resets so that those cannot overwrite them; ichgin becomes both the total
// and the set charge.
void reset_call_records(int ichgin) {
    reset_records();
    reset_stage_tables();
    general.ntotcharge = general.nsetcharge = ichgin;
    pxdb.keywords = pad_to("ALLOW_ALKALI ALLOW_ZW ALLOW_RARE", 800);
    dummy.lreopen = -1;
    dummy.lzerochg = 1;
    dummy.lccfchg = 1;
    coord.xyz[1][1] = -1000.0;
    coord.cstereo = std::string(2000, ' ');
    coord.largering = 0;
}

void px_perception(perception_request& r) {
    reset_call_records(r.ichgin);
    molecule m;
    double rad[nelem + 1] = {};
    bondi_init(rad, nelem);
    r.ierr = 0;
    r.errtext = std::string(300, ' ');
    r.ucode = "NONAME000000";

    // Must come before the loop below, which writes atoms 1 to nat into the records.
    if (r.nat > maxat) {
        r.ierr = 1;
        r.errtext = pad_to("ERROR too many atoms (maxat=" + iw(maxat, 4) +
                               ")in routine readmol, ierr=" + iw(r.ierr, 3),
                           300);
        return;
    }
    // Answered before any reading, so the input text plays no part.
    if (r.mode == 0) {
        r.result = pad_to("build-version: " + iw(build_number, 12), r.result.size());
        return;
    }
    std::string molname;
    // Atoms passed as arrays count only in modes above 10; lower modes read the text even when nat
    // is positive.
    if (r.nat > 0 && r.mode > 10) {
        m.nat = r.nat;
        for (int i = 1; i <= r.nat; ++i) {
            // The caller's arrays start at 0 and the records at 1: atom 1 comes from index 0, and
            // x, y, z go to columns 1 to 3.
            coord.xyz[i] = {0.0, r.xyzin[0][i - 1], r.xyzin[1][i - 1], r.xyzin[2][i - 1]};
            m.ian[i] = r.ianin[i - 1];
        }
        molname = "do_not_read";
    } else {
        std::string t = pad_to(r.inptext, request_length);
        // The name ends at the first run of three blanks, so single or double blanks inside it are
        // kept.
        std::size_t p = t.find("   ");
        if (p != std::string::npos) molname = t.substr(0, std::min<std::size_t>(p, 300));
    }
    molname = pad_to(molname, 300);
    open_scratch_channel();
    const std::string dbdir(200, '\0');
    try {
        // A stop_error thrown while reading ends the request with ierr 1 and its message as the
        // error text; r.nat then keeps the caller's value.
        readmol(nelem, molname, dbdir, m, rad, iout_scratch);
    } catch (const stop_error& e) {
        r.ierr = 1;
        r.errtext = pad_to(e.what(), 300);
        return;
    }
    r.ierr = m.ierr;
    r.nat = m.nat;

    // Comes before the error test, so the charge is reported even when reading failed; ierr still
    // carries the code.
    if (r.mode == 9 || r.mode == 19) {
        r.result = pad_to(iw(general.ntotcharge, 3), r.result.size());
        return;
    }
    if (r.mode == 4) {
        // Direct callers find "OK" or "NOSMILES" here; px_fwrapper returns errtext instead when
        // ierr is positive.
        r.result = pad_to("OK", r.result.size());
        if (r.ierr >= 1) {
            r.errtext = stage_error("readmol", r.ierr, m.ierr_detail);
            r.result = pad_to("NOSMILES", r.result.size());
        }
        return;
    }
    if (r.ierr > 0) {
        r.errtext = stage_error("readmol", r.ierr, m.ierr_detail);
        return;
    }
    try {
        // Fields filled before a stop_error keep their contents, so ierr must be checked first.
        run_stages(r, m, molname);
    } catch (const stop_error& e) {
        r.ierr = 1;
        r.errtext = pad_to(e.what(), 300);
    }
}

namespace {

// Serialises calls, because the records they work on are global.
std::mutex call_lock;

void copy_out(const std::string& field, char* result, int capacity) {
    std::string t = trim_right(field);
    // Leaves one byte for the closing zero: 40 characters with capacity 16 are cut to 15. capacity
    // must be at least 1, which px_fwrapper checks.
    int n = std::min<int>(static_cast<int>(t.size()), capacity - 1);
    f2c_string(t, result, n);
}

} // namespace

void px_fwrapper(const char* input, int input_length, char* result, int capacity, int mode) {
    if (result == nullptr || capacity <= 0) return;
    std::lock_guard<std::mutex> guard(call_lock);
    try {
        if (input == nullptr) {
            copy_out("ERROR no input text", result, capacity);
            return;
        }
        // The request text ends at the first zero byte.
        int n = 0;
        // The length is tested before the byte is read, so input without a zero byte is not read
        // past its end. A negative length counts as empty text.
        while (n < input_length && input[n] != '\0')
            ++n;
        // Modes up to 9 get "smi:" put in front, which leaves 496 of the 500 characters for the
        // caller's text.
        const int prefix = mode <= 9 ? 4 : 0;
        if (n + prefix > request_length) {
            copy_out("ERROR input too long (max=" + iw(request_length - prefix, 4) + " characters)", result,
                     capacity);
            return;
        }
        perception_request r;
        r.ucode = std::string(12, ' ');
        r.errtext = std::string(300, ' ');
        r.usmiles = std::string(500, ' ');
        r.strezchir = std::string(500, ' ');
        r.result = std::string(static_cast<std::size_t>(capacity), ' ');
        r.mode = mode;
        std::string text(input, static_cast<std::size_t>(n));
        if (mode <= 9) text = "smi:" + text;
        r.inptext = pad_to(text, request_length);
        px_perception(r);

        // Modes 9 and 19 are tested ahead of ierr because their answer stands even after a failed
        // reading. For other modes a positive ierr selects the error text, and result serves the
        // modes without a field of their own.
        const std::string* field = &r.result;
        if (mode == 9 || mode == 19)
            field = &r.result;
        else if (r.ierr > 0)
            field = &r.errtext;
        else if (mode == 1 || mode == 11)
            field = &r.ucode;
        else if (mode == 2 || mode == 12)
            field = &r.strezchir;
        else if (mode == 3 || mode == 13)
            field = &r.usmiles;
        copy_out(*field, result, capacity);
    } catch (const std::exception& e) {
        // Clears the whole buffer first, so nothing written earlier remains behind the message.
        std::memset(result, 0, static_cast<std::size_t>(capacity));
        copy_out(std::string("ERROR in routine px_fwrapper: ") + e.what(), result, capacity);
    }
}

} // namespace qx::px
