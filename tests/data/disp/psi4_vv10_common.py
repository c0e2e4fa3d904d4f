"""The VV10 correction alone in psi4 1.3.2, shared by the VV10 reference scripts of this folder."""
import numpy as np
import psi4


def vv10(bas, wfn, b, order=None):
    """The VV10 energy (b, C = 0.0093) of the closed-shell density of wfn and its potential matrix (in the
    function order given, else psi4's). The zero-weight Slater exchange only gives psi4 a closed-shell
    functional to hang the correction on."""
    spec = {"name": "vv10 only", "x_functionals": {"LDA_X": {"alpha": 0.0}}, "c_functionals": {},
            "dispersion": {"type": "nl", "params": {"b": b, "c": 0.0093}}}
    sup = psi4.driver.dft.build_superfunctional(spec, True)[0]
    sup.set_max_points(psi4.core.get_option("SCF", "DFT_BLOCK_MAX_POINTS"))
    sup.set_deriv(1)
    sup.allocate()
    V = psi4.core.VBase.build(bas, sup, "RV")
    V.initialize()
    V.set_D([wfn.Da()])
    vm = psi4.core.Matrix(bas.nbf(), bas.nbf())
    V.compute_V([vm])
    energy = V.quadrature_values()["VV10"]
    V.finalize()
    m = np.array(vm)
    return energy, (m if order is None else m[np.ix_(order, order)])
