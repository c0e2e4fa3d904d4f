#pragma once
// The older parallel layers (master/worker messages, parallel utility steps, the global-array module,
// distributed linear algebra) as a one-process run has them: routines that do nothing, give their fixed
// single-process answer, warn, or stop the run naming themselves. Callers reach the stopping ones only
// on paths meant for several processes. Each accepts whatever its callers pass.
#include "pdummylib/mpiparam.hpp"
#include "utilib/quit.hpp"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace qx {

// A stop of the older layers that bypasses the module report: the text on standard error, then the
// fatal exception (the program ends with a non-zero status).
[[noreturn]] void program_stop(std::string_view text);

// Routines that do nothing.
#define QX_NOOP(name)                                                                                        \
    template <class... A> void name(A&&...) {}
QX_NOOP(par_binmoout)
QX_NOOP(par_invsqm) QX_NOOP(par_county) QX_NOOP(par_tasksort) QX_NOOP(par_ddmat_nc) QX_NOOP(par_eigred)
    QX_NOOP(par_fdiag) QX_NOOP(par_matprd) QX_NOOP(par_mcmpr) QX_NOOP(par_mkdmat) QX_NOOP(par_demat)
        QX_NOOP(par_mo_compl) QX_NOOP(par_mogen) QX_NOOP(par_onetsk) QX_NOOP(par_opt) QX_NOOP(par_prediag)
            QX_NOOP(par_prediagi) QX_NOOP(par_solv) QX_NOOP(par_sqeval) QX_NOOP(par_symcar)
                QX_NOOP(par_ufdiag) QX_NOOP(par_virgin) QX_NOOP(par_virlap) QX_NOOP(par_vshift)
                    QX_NOOP(par_numini) QX_NOOP(par_new_ck_energy) QX_NOOP(par_doener) QX_NOOP(par_gdens_nm)
                        QX_NOOP(par_gdens) QX_NOOP(par_gdens_ab) QX_NOOP(par_gdens_maker) QX_NOOP(par_gdiag)
                            QX_NOOP(par_virlap_2c)

// Routines that stop through quit() with their message.
#define QX_QUIT(name, text)                                                                                  \
    template <class... A> [[noreturn]] void name(A&&...) {                                                   \
        quit(text);                                                                                          \
    }

                                bool have_scalapack();
void deepnap(std::ostream& out);
void wakeup(std::ostream& out);

namespace paraga {
QX_NOOP(par_datasync)
QX_NOOP(par_wait) QX_NOOP(par_cluster_bcast) QX_NOOP(par_cluster_sum) QX_NOOP(par_putdg_copy) QX_NOOP(par_set)
    QX_NOOP(par_getdg_copy) QX_NOOP(par_get_copy) QX_NOOP(par_put_copy) QX_NOOP(par_convert_shm)
        QX_NOOP(par_create_ga) QX_NOOP(par_cntinit)

            template <class... A>
            std::int64_t par_mycluster(A&&...) {
    return 1;
}
template <class... A> std::int64_t par_nxtval(A&&...) {
    return 0;
}
template <class... A> std::int64_t par_gashm_adr(A&&...) {
    return -9999;
}
template <class... A> double par_damax(A&&...) {
    return 0.0;
}
template <class... A> bool par_exist(A&&...) {
    return false;
}
void par_init(std::int64_t& ierr, const mpiparam& record);
void par_term(std::int64_t& ierr);

// Message, routine name and (when given) the code in 8 columns on standard error; then quit("").
[[noreturn]] void par_error(std::string_view message, std::string_view routine,
                            std::optional<std::int64_t> code = std::nullopt);

#define QX_PSTOP(name, text)                                                                                 \
    template <class... A> [[noreturn]] void name(A&&...) {                                                   \
        program_stop(text);                                                                                  \
    }
QX_PSTOP(par_scatter, "dummy par_scatter not to be called in seriel code")
QX_PSTOP(par_scaldg, "dummy par_scaldg not to be called in seriel code")
QX_PSTOP(par_reducefock, "dummy par_reducefock not to be called in seriel code")
QX_PSTOP(par_dscal, "dummy par_dscal not to be called in seriel code")
QX_PSTOP(par_ichol, "dummy par_ichol not to be called in seriel code")
QX_PSTOP(par_eigen, "dummy par_eigen not to be called in seriel code")
QX_PSTOP(par_icfc, "dummy par_icfc not to be called in seriel code")
QX_PSTOP(par_isfds, "dummy par_isfds not to be called in seriel code")
QX_PSTOP(par_ifds, "dummy par_ifds not to be called in seriel code")
QX_PSTOP(par_getbounds, "dummy par_getbounds not to be called in seriel code")
#undef QX_PSTOP
[[noreturn]] void par_gashm_ptr_stop();
template <class... A> [[noreturn]] void par_gashm_ptr(A&&...) {
    par_gashm_ptr_stop();
}
} // namespace paraga

// Master/worker layer and parallel steps that stop.
QX_QUIT(pa_snd, "DUMMY pa_snd")
QX_QUIT(pa_rcv, "DUMMY pa_rcv")
QX_QUIT(pa_rcv_nap, "DUMMY pa_rcv_nap")
QX_QUIT(pa_rcv_deepnap, "DUMMY pa_rcv_deepnap")
QX_QUIT(pa_sndr, "DUMMY  pa_sndr")
QX_QUIT(pa_gs, "DUMMY pa_gs")
QX_QUIT(pa_start_counter, "DUMMY pa_start_counter")
QX_QUIT(pa_get_counter, "DUMMY pa_get_counter")
QX_QUIT(pa_stop_counter, "DUMMY pa_stop_counter")
QX_QUIT(pa_ninit, "DUMMY pa_ninit")
QX_QUIT(par_orttst, "par_orttst  should never be called in seriel")
QX_QUIT(par_destroy, "par_destroy  should never be called in serial version!")
QX_QUIT(par_dadd, "par_dadd  should never be called in serial version!")
QX_QUIT(par_copy, "par_copy  should never be called in serial version!")
QX_QUIT(par_ivirg, "par_ivirg  should never be called in serial version!")
QX_QUIT(setparpl, "should never enter \"setparpl\" dummy routine!")
QX_QUIT(descinit, "error: called dummy descinit")
QX_QUIT(pdgemr2d, "error: called dummy pdgemr2d")
QX_QUIT(pdsyevd, "error: called dummy pdsyevd")
QX_QUIT(pdgemm, "error: called dummy pdgemm")
QX_QUIT(pdsymm, "error: called dummy pdsymm")
#undef QX_QUIT
#undef QX_NOOP

// Sets the task count to 0, prints what it was asked for, then stops.
[[noreturn]] void get_2e_tasks(std::int64_t& ntask, std::int64_t nshell, std::string_view thisis,
                               std::string_view filinp, const mpiparam& mpinodes);

// Distributed linear-algebra entry points: print their integer arguments, then stop.
[[noreturn]] void numroc(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e);
[[noreturn]] void sys2blacs_handle(std::int64_t a);
[[noreturn]] void blacs_get(std::int64_t a, std::int64_t b, std::int64_t c);
[[noreturn]] void blacs_gridinit(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d);
[[noreturn]] void blacs_gridinfo(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                                 std::int64_t e);
[[noreturn]] void blacs_barrier(std::int64_t a, std::int64_t b);
[[noreturn]] void blacs_gridexit(std::int64_t a);

} // namespace qx
