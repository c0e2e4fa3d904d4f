#!/usr/bin/env python3
"""Writes the closed-form LDA/GGA kernels of src/dftlib (xc_gen_<family>.cpp and .hpp, one pair per family).

Each kernel is given below as its energy density E in the variables the kernel receives (rho, x, zeta, ...).
Every input has a derivative rule with respect to the spin variables (rho_a, rho_b, g_aa, g_ab, g_bb), stated
in the inputs themselves, so the derivatives are formed by the chain rule without recomputing one input from
another. Closed-shell forms are the open-shell derivatives at zeta = 0, g_aa = g_ab = g_bb = g/4.

Run: python3 tools/gen_xc_kernels.py [family ...]   (needs python3-sympy; the output is committed, nothing
runs at build time). python3 tools/gen_xc_kernels.py --reference writes the test table
tests/dftlib/xc_sympy_reference.hpp.
"""
import itertools
import os
import sys

import sympy as sp
from sympy.printing.c import C99CodePrinter

F = lambda v: sp.Float(v, 30)  # noqa: E731

# spin variables
RA, RB, GAA, GAB, GBB = 'ra', 'rb', 'gaa', 'gab', 'gbb'
MIRROR = {RA: RB, RB: RA, GAA: GBB, GBB: GAA, GAB: GAB}
VNAME = {RA: 'ρα', RB: 'ρβ', GAA: 'γαα', GAB: 'γαβ', GBB: 'γββ', 'r': 'ρσ', 'g': 'γσσ'}


def second_order(vs):
    """Density pairs first, then density-gradient pairs, then gradient pairs."""
    dens = [v for v in vs if v in (RA, RB, 'r')]
    grads = [v for v in vs if v not in dens]
    out = list(itertools.combinations_with_replacement(dens, 2))
    out += [(d, g) for d in dens for g in grads]
    out += list(itertools.combinations_with_replacement(grads, 2))
    return out


def order_list(vs, n):
    if n == 1:
        return [(v,) for v in vs]
    if n == 2:
        return second_order(vs)
    return list(itertools.combinations_with_replacement(vs, 3))


def closed(lst, vs):
    """Drop every entry whose mirror image stands earlier."""
    keep = []
    idx = {v: i for i, v in enumerate(vs)}
    seen = []
    for t in lst:
        m = tuple(sorted((MIRROR[v] for v in t), key=lambda v: idx[v]))
        key = tuple(sorted(t, key=lambda v: idx[v]))
        if m in seen:
            continue
        seen.append(key)
        keep.append(t)
    return keep


class Printer(C99CodePrinter):
    def _print_Float(self, expr):
        return repr(float(expr))

    def _print_Rational(self, expr):
        return repr(float(expr.p) / float(expr.q))

    def _print_Integer(self, expr):
        return repr(float(expr))

    def _print_Pi(self, expr):
        return repr(float(sp.pi))

    def _print_Exp1(self, expr):
        return repr(float(sp.E))

    def _print_exp(self, expr):
        return 'std::exp(%s)' % self._print(expr.args[0])

    def _print_log(self, expr):
        return 'std::log(%s)' % self._print(expr.args[0])

    def _print_atan(self, expr):
        return 'std::atan(%s)' % self._print(expr.args[0])

    def _print_asinh(self, expr):
        a = self._print(expr.args[0])
        return 'std::log((%s) + std::sqrt(1.0 + (%s) * (%s)))' % (a, a, a)

    def _ipow(self, b, n):
        if n == 0:
            return '1.0'
        if n < 0:
            return '(1.0 / %s)' % self._ipow(b, -n)
        return '(' + ' * '.join([b] * n) + ')'

    def _print_Pow(self, expr):
        b, e = expr.args
        bs = self.parenthesize(b, 1000) if not b.is_Symbol else self._print(b)
        if not b.is_Symbol:
            bs = '(%s)' % self._print(b)
        if e.is_Integer:
            return self._ipow(bs, int(e))
        if e.is_Rational:
            p, q = int(e.p), int(e.q)
            root = {2: 'std::sqrt(%s)', 3: 'std::cbrt(%s)', 6: 'std::sqrt(std::cbrt(%s))'}.get(q)
            if root is None:
                return 'std::pow(%s, %s)' % (bs, repr(float(e)))
            r = root % bs
            ip = p // q
            rem = p - ip * q
            parts = []
            if ip != 0:
                parts.append(self._ipow(bs, ip))
            if rem != 0:
                parts.append(self._ipow(r, rem))
            return '(' + ' * '.join(parts) + ')'
        return 'std::pow(%s, %s)' % (bs, self._print(e))


PR = Printer()


class Kernel:
    """name, C argument names of params and inputs, energy expression, rules {input: {var: expr}}."""

    def __init__(self, name, params, inputs, e, rules, vs, order, closed_sub=None, skip_zero=False):
        self.name, self.params, self.inputs = name, params, inputs
        self.e, self.rules, self.vs, self.order = e, rules, vs, order
        self.closed_sub = closed_sub  # substitutions giving the closed-shell point, or None
        self.skip_zero = skip_zero


_DIFF = {}


def total_derivative(f, rules, v):
    out = []
    for sym, r in rules.items():
        if v not in r or r[v] == 0:
            continue
        if (f, sym) not in _DIFF:
            _DIFF[(f, sym)] = sp.diff(f, sym)
        df = _DIFF[(f, sym)]
        if df == 0:
            continue
        # distribute over the terms so that factors of an input cancel term by term (keeps s = 0 finite)
        for t in sp.Add.make_args(df):
            out.append(t * r[v])
    return sp.Add(*out)


def derivatives(e, rules, vs, order):
    """dict from sorted tuple of variables to expression, up to the given order."""
    idx = {v: i for i, v in enumerate(vs)}
    d = {(): e}
    for n in range(1, order + 1):
        for t in itertools.combinations_with_replacement(vs, n):
            parent = t[:-1]
            d[t] = total_derivative(d[parent], rules, t[-1])
    return d, idx


_CACHE = {}


def expand_gamma(d3, order):
    """Derivatives by (ra, rb, gaa, gab, gbb) from those by (ra, rb, G) of a functional of G = gamma alone:
    each g_ab counts twice."""
    vs = GGA_VARS
    idx = {v: i for i, v in enumerate(vs)}
    red = {RA: RA, RB: RB, GAA: 'G', GAB: 'G', GBB: 'G'}
    ridx = {RA: 0, RB: 1, 'G': 2}
    d = {}
    for n in range(order + 1):
        for t in itertools.combinations_with_replacement(vs, n):
            rt = tuple(sorted((red[v] for v in t), key=lambda v: ridx[v]))
            d[t] = d3[rt] * 2 ** sum(1 for v in t if v == GAB)
    return d, idx


def kernel_outputs(k, closed_form):
    """List of (label, expression) in output order for one routine."""
    gamma_only = k.vs == 'gamma'
    vs = GGA_VARS if gamma_only else k.vs
    key0 = (id(k.e), k.e)
    if key0 not in _CACHE or _CACHE[key0][1] < k.order:
        d, _ = derivatives(k.e, k.rules, [RA, RB, 'G'] if gamma_only else vs, k.order)
        _CACHE[key0] = (d, k.order)
    d, _ = _CACHE[key0]
    if gamma_only:
        d, _ = expand_gamma(d, k.order)
    idx = {v: i for i, v in enumerate(vs)}
    outs = []
    for n in range(k.order, 0, -1):
        lst = order_list(vs, n)
        if closed_form:
            lst = closed(lst, vs)
        for t in lst:
            key = tuple(sorted(t, key=lambda v: idx[v]))
            outs.append(('d' + ''.join('_' + v for v in t), d[key]))
    outs.append(('e', d[()]))
    if closed_form and k.closed_sub:
        outs = [(lab, ex.subs(k.closed_sub)) for lab, ex in outs]
    return outs


def reachable(exprs, defs):
    """The defined symbols that the expressions use, directly or through other definitions."""
    need, todo = set(), set().union(*[ex.free_symbols for ex in exprs]) if exprs else set()
    while todo:
        sy = todo.pop()
        if sy in defs and sy not in need:
            need.add(sy)
            todo |= defs[sy].free_symbols
    return need


def emit(name, params, inputs, outs, skip_zero, closed_sub):
    args = ['const double& w'] + ['const double& %s' % p for p in params] + \
           ['const double& %s' % i for i in inputs]
    labels = [lab for lab, _ in outs]
    outargs = ['double& %s' % lab for lab in labels]
    sig = 'void %s(%s)' % (name, ', '.join(args + outargs))
    exprs = [ex for _, ex in outs]
    # inner-function symbols used (with those their definitions use), defined at this point (closed shell:
    # zeta = 0); a definition that vanishes there is dropped from everything that uses it
    need = reachable(exprs, DEFS)
    defs = {sy: (DEFS[sy].subs(closed_sub) if closed_sub else DEFS[sy]) for sy in need}
    changed = True
    while changed:
        zero = {sy: 0 for sy, dv in defs.items() if dv == 0}
        changed = bool(zero)
        if zero:
            exprs = [ex.subs(zero) for ex in exprs]
            defs = {sy: dv.subs(zero) for sy, dv in defs.items() if sy not in zero}
    # keep only the definitions still reachable from the outputs
    need = reachable(exprs, defs)
    defs = {sy: dv for sy, dv in defs.items() if sy in need}
    # definitions in levels: each level uses only inputs and earlier levels
    levels, placed = [], set()
    while len(placed) < len(defs):
        lev = sorted([sy for sy in defs if sy not in placed and not ((defs[sy].free_symbols & set(defs)) - placed)],
                     key=str)
        levels.append(lev)
        placed |= set(lev)
    written = [not (skip_zero and ex == 0) for ex in exprs]
    live = [ex for ex, wr in zip(exprs, written) if wr]
    names = sp.numbered_symbols('t')
    body = []
    used = set()
    for ex in list(defs.values()) + exprs:
        used |= {sy.name for sy in ex.free_symbols}
    for p in params + inputs:
        if p not in used:
            body.append('    (void)%s;' % p)
    for lev in levels:
        drepl, dred = sp.cse([defs[sy] for sy in lev], symbols=names, optimizations='basic')
        for sy, ex in drepl:
            body.append('    const double %s = %s;' % (sy, PR.doprint(ex)))
        for sy, ex in zip(lev, dred):
            body.append('    const double %s = %s;' % (sy.name, PR.doprint(ex)))
    repl, red = sp.cse(live, symbols=names, optimizations='basic')
    for sy, ex in repl:
        body.append('    const double %s = %s;' % (sy, PR.doprint(ex)))
    it = iter(red)
    for lab, wr in zip(labels, written):
        if wr:
            body.append('    %s += w * (%s);' % (lab, PR.doprint(next(it))))
        else:
            body.append('    (void)%s;' % lab)
    return sig, '%s {\n%s\n}\n' % (sig, '\n'.join(body))


# ---------------------------------------------------------------------------------------------------
# Inner functions as symbols of their own: a function f of a few inputs enters E as a symbol whose partial
# derivatives are further symbols, each defined by its closed form. This keeps the chain rule small.
DEFS = {}


def partials(name, f, args, arg_rules, maxorder=3):
    syms, rules = {}, {}
    n = len(args)
    idxs = [a for k in range(maxorder + 1) for a in itertools.product(range(k + 1), repeat=n) if sum(a) == k]
    for a in idxs:
        lab = name + ''.join('_%s%d' % (str(args[i]).replace('_s', '').replace('zeta', 'z'), a[i]) for i in range(n) if a[i])
        syms[a] = sp.Symbol(lab.replace('zeta', 'z'), real=True)
        ex = f
        for i in range(n):
            if a[i]:
                ex = sp.diff(ex, args[i], a[i])
        DEFS[syms[a]] = ex
    for a in idxs:
        if sum(a) == maxorder:
            continue
        r = {}
        for i in range(n):
            up = tuple(a[j] + (1 if j == i else 0) for j in range(n))
            for v, dv in arg_rules[i].items():
                r[v] = r.get(v, 0) + syms[up] * dv
        rules[syms[a]] = r
    return syms[tuple([0] * n)], rules


# ---------------------------------------------------------------------------------------------------
# symbols and chain rules
rho, x, z, rs, g, gn = sp.symbols('rho x zeta rs gamma gnorm', positive=True)
gaa, gab, gbb = sp.symbols('gaa gab gbb')
beta_s, kappa_s, mu_s = sp.symbols('beta kappa mu', positive=True)
rhos, rss, ss = sp.symbols('rhos rss ss', positive=True)

D_RHO = {RA: 1, RB: 1}
D_X = {RA: -x / (6 * rho), RB: -x / (6 * rho)}
D_RS = {RA: -rs / (3 * rho), RB: -rs / (3 * rho)}
D_Z = {RA: (1 - z) / rho, RB: -(1 + z) / rho}
D_G = {'G': 1}
D_GN = {'G': 1 / (2 * gn)}
GGA_VARS = [RA, RB, GAA, GAB, GBB]
LDA_VARS = [RA, RB]


def fzeta_bracket(zz):
    return (1 + zz) ** sp.Rational(4, 3) + (1 - zz) ** sp.Rational(4, 3) - 2


# --- VWN --------------------------------------------------------------------------------------------
def vwn_g(k1, b, c, x0, k2, k3, qv):
    X = x ** 2 + F(b) * x + F(c)
    return k1 * sp.log(x ** 2 / X) + k2 * sp.atan(F(qv) / (2 * x + F(b))) + k3 * sp.log((x - F(x0)) ** 2 / X)


def vwn5_eps():
    ep = vwn_g(F('0.0310907'), '3.72744', '12.9352', '-0.10498', F('0.03878329487811301'),
               F('0.0009690227711544374'), '6.15199081975908')
    ef = vwn_g(F('0.01554535'), '7.06042', '18.0578', '-0.325', F('0.05249139316978094'),
               F('0.002247867095542612'), '4.730926909560113')
    # alpha_c / A: the stiffness enters through the stored factor (9/8)/(6 pi^2)
    ga = vwn_g(1, '1.13107', '13.0045', '-0.0047584', F('0.3177080047439415'),
               F('0.0004140337942820627'), '7.123108917818118')
    fz = F('1.923661050931536') * fzeta_bracket(z)
    return ep - F('0.01899772193293833') * ga * fzeta_bracket(z) * (1 - z ** 4) + (ef - ep) * fz * z ** 4


def vwn3_eps():
    ep = vwn_g(F('0.0310907'), '13.072', '42.7198', '-0.409286', F('20.5219729378375'),
               F('0.004431373767749538'), '0.0448998886412873')
    ef = vwn_g(F('0.01554535'), '20.1231', '101.578', '-0.743294', F('0.6188180297906063'),
               F('0.002667310007273315'), '1.171685277708993')
    fz = F('1.923661050931536') * fzeta_bracket(z)
    return ep + fz * (ef - ep)


# --- PW92 -------------------------------------------------------------------------------------------
def pw_g(xx, twoA, invA, a1, b1, b2, b3, b4):
    return -F(twoA) * (1 + F(a1) * xx ** 2) * sp.log(
        1 + F(invA) * sp.Rational(1, 2) / (xx * (F(b1) + F(b2) * xx + F(b3) * xx ** 2 + F(b4) * xx ** 3)))


def pw92_eps(xx, zz):
    ep = pw_g(xx, '0.0621814', '32.16395899738507', '0.2137', '7.5957', '3.5876', '1.6382', '0.49294')
    ef = pw_g(xx, '0.0310907', '64.32791799477015', '0.20548', '14.1189', '6.1977', '3.3662', '0.62517')
    ac = -pw_g(xx, '0.0337738', '59.217499955586874', '0.11125', '10.357', '3.6231', '0.88026', '0.49671')
    fpp = F('1.7099209341613657')
    fz = F('1.125') * fpp * fzeta_bracket(zz)
    return ep + ac * F('0.5848223622634646') * fz * (1 - zz ** 4) + (ef - ep) * fz * zz ** 4


# --- LYP --------------------------------------------------------------------------------------------
def lyp_e():
    a, b, c, d = F('0.04918'), F('0.132'), F('0.2533'), F('0.349')
    c43 = (4 * sp.pi / 3) ** sp.Rational(1, 3)
    rm = sp.N(c43, 30) * rs  # rho^(-1/3)
    ra = rho * (1 + z) / 2
    rb = rho * (1 - z) / 2
    cf = sp.N(sp.Rational(3, 10) * (3 * sp.pi ** 2) ** sp.Rational(2, 3), 30)
    delta = c * rm + d * rm / (1 + d * rm)
    # rho^(-11/3) = rho^-4 / rho^(-1/3)
    omega = sp.exp(-sp.N(c * c43, 30) * rs) / (rho ** 4 * rm) / (1 + d * rm)
    gtot = gaa + 2 * gab + gbb
    # rho_s^(8/3) = (rho/2)^(8/3) (1 +- z)^(8/3), rho^(8/3) = rho^3 rho^(-1/3)
    r83 = rho ** 3 * rm * sp.N(sp.Rational(1, 2) ** sp.Rational(8, 3), 30)
    ra83 = r83 * (1 + z) ** sp.Rational(8, 3)
    rb83 = r83 * (1 - z) ** sp.Rational(8, 3)
    inner = ra * rb * (sp.N(2 ** sp.Rational(11, 3), 30) * cf * (ra83 + rb83)
                       + (sp.Rational(47, 18) - 7 * delta / 18) * gtot
                       - (sp.Rational(5, 2) - delta / 18) * (gaa + gbb)
                       - ((delta - 11) / 9) * ((1 + z) / 2 * gaa + (1 - z) / 2 * gbb))
    inner += -sp.Rational(2, 3) * rho ** 2 * gtot + (sp.Rational(2, 3) * rho ** 2 - ra ** 2) * gbb \
        + (sp.Rational(2, 3) * rho ** 2 - rb ** 2) * gaa
    return -4 * a * ra * rb / (rho * (1 + d * rm)) - a * b * omega * inner


# --- PBE correlation ----------------------------------------------------------------------------------
def pbe_c_e(beta, hname):
    ec, r1 = partials('eps', pw92_eps(x, z), [x, z], [D_X, D_Z])
    phi, r2 = partials('phi', ((1 + z) ** sp.Rational(2, 3) + (1 - z) ** sp.Rational(2, 3)) / 2, [z], [D_Z])
    PBE_RULES.update(r1)
    PBE_RULES.update(r2)
    # t^2 = gamma / (2 phi k_s rho)^2 as a symbol of its own, with its first derivatives
    t2e = F('0.10231023756535743') * x ** 2 / (phi ** 2 * rho ** 2) * g
    base = {rho: D_RHO, x: D_X, z: D_Z, g: D_G}
    base.update(PBE_RULES)
    tt = sp.Symbol('tt', positive=True)
    DEFS[tt] = t2e
    PBE_RULES[tt] = {v: total_derivative(t2e, base, v) for v in (RA, RB, 'G')}
    # H(eps, phi, t^2) as an inner function
    gc = F('0.03109069086965489')
    e_s, p_s = sp.symbols('e_s p_s', real=True)
    bg = beta * F('32.16396844291483')
    A = bg / (sp.exp(-e_s * F('32.16396844291483') / p_s ** 3) - 1)
    H = gc * p_s ** 3 * sp.log(1 + bg * tt * (1 + A * tt) / (1 + A * tt + A ** 2 * tt ** 2))
    h, r3 = partials(hname, H, [e_s, p_s, tt], [PBE_RULES[ec], PBE_RULES[phi], PBE_RULES[tt]])
    ren = {}
    for sy in list(DEFS):
        nm = str(sy)
        if nm == hname or nm.startswith(hname + '_'):
            DEFS[sy] = DEFS[sy].subs({e_s: ec, p_s: phi})
    PBE_RULES.update(r3)
    return rho * (ec + h)


PBE_RULES = {}
P86_RULES = {}


# --- P86 ---------------------------------------------------------------------------------------------
def p86_e(open_shell):
    N = F('0.01330464488795277') * rho + F('9.23809725e-5') + \
        (F('0.1187749505780988') * rho + F('0.00249509372618551') * rho * rs) * rs
    M = F('3.141592653589793') * rho + F('0.0554175') + \
        (F('27.40411271726377') * rho + F('1.482831732494382') * rho * rs) * rs
    C, r1 = partials('c', N / M, [rho, rs], [D_RHO, D_RS])
    P86_RULES.update(r1)
    phi = F('0.001032102823171463') * gn * x / (rho * C)
    up = (sp.Rational(1, 2) + z / 2)
    um = (sp.Rational(1, 2) - z / 2)
    dd, r2 = partials('d', sp.sqrt(up ** sp.Rational(5, 3) + um ** sp.Rational(5, 3)), [z], [D_Z])
    P86_RULES.update(r2)
    return F('1.279438861785009') * sp.exp(-phi) * C * rs * gn ** 2 / (rho * dd)


# --- GGA exchange --------------------------------------------------------------------------------------
KS = F('0.260530880598924')
X_RULES = {rhos: {'r': 1}, rss: {'r': -rss / (3 * rhos)},
           ss: {'r': -4 * ss / (3 * rhos), 'g': KS ** 2 * rss ** 2 / (2 * rhos ** 2 * ss)}}
X_VARS = ['r', 'g']
C0 = F('0.5772520973386899')


def xpbe_e():
    a, b = F('0.4989350490554192'), F('0.2765715349531149')
    return -C0 * (rhos / rss) * (F('1.608') + a * ss ** 2) / (F('1.608') + b * ss ** 2)


def xpbesol_e():
    t = F('1.259921049894873')
    return -C0 * (rhos / rss) * (2 * kappa_s + t * mu_s * (1 + kappa_s) * ss ** 2) / (2 * kappa_s + t * mu_s * ss ** 2)


def xb88_e():
    # written as c0 + beta-term / (1 + 6 beta x asinh x), the published form: its gradient derivative keeps a
    # factor s^2 over the denominator, so that the derivative by g_ss stays finite at s = 0
    A = sp.asinh(F('6.187335452560272') * ss)
    return -(rhos / rss) * (C0 + F('0.2202628991224602') * F('0.4528479376309151') * ss ** 2 / (
        1 + F('0.1559208534045189') * ss * A))


def xds_e():
    return -C0 * rhos / rss


# ---------------------------------------------------------------------------------------------------
def families():
    lda_rules = {rho: D_RHO, x: D_X, z: D_Z}
    lyp_rules = {rho: D_RHO, rs: D_RS, z: D_Z, gaa: {GAA: 1}, gab: {GAB: 1}, gbb: {GBB: 1}}
    pbe_rules = {rho: D_RHO, x: D_X, z: D_Z, g: D_G}
    p86_rules = {rho: D_RHO, rs: D_RS, x: D_X, z: D_Z, gn: D_GN}
    e_pbe, e_pbesol, e_p86 = pbe_c_e(F('0.06672455060314922'), 'h'), pbe_c_e(beta_s, 'hb'), p86_e(True)
    pbe_rules.update(PBE_RULES)
    p86_rules.update(P86_RULES)
    fam = []
    # (prefix, params, open inputs, closed inputs, E open, E closed or None, rules, vars, closed_sub, skip0)
    fam.append(('cvwn', [], ['rho', 'x', 'zeta'], ['rho', 'x'], rho * vwn5_eps(), None, lda_rules, LDA_VARS,
                {z: 0}, False))
    fam.append(('gauvwn', [], ['rho', 'x', 'zeta'], ['rho', 'x'], rho * vwn3_eps(), None, lda_rules,
                LDA_VARS, {z: 0}, False))
    fam.append(('cpwlda', [], ['rho', 'x', 'zeta'], ['rho', 'x'], rho * pw92_eps(x, z), None, lda_rules,
                LDA_VARS, {z: 0}, False))
    fam.append(('xpbe', [], None, ['rhos', 'rss', 'ss'], None, xpbe_e(), X_RULES, X_VARS, None, False))
    fam.append(('xpbesol', ['kappa', 'mu'], None, ['rhos', 'rss', 'ss'], None, xpbesol_e(), X_RULES, X_VARS,
                None, False))
    fam.append(('xbecke', [], None, ['rhos', 'rss', 'ss'], None, xb88_e(), X_RULES, X_VARS, None, False))
    fam.append(('clyp', [], ['rho', 'rs', 'zeta', 'gaa', 'gab', 'gbb'], ['rho', 'rs', 'gamma'], lyp_e(), None,
                lyp_rules, GGA_VARS, {z: 0, gaa: g / 4, gab: g / 4, gbb: g / 4}, True))
    fam.append(('cpbe', [], ['rho', 'x', 'zeta', 'gamma'], ['rho', 'x', 'gamma'],
                e_pbe, None, pbe_rules, 'gamma', {z: 0}, False))
    fam.append(('cpbesol', ['beta'], ['rho', 'x', 'zeta', 'gamma'], ['rho', 'x', 'gamma'], e_pbesol,
                None, pbe_rules, 'gamma', {z: 0}, False))
    fam.append(('cp86', [], ['rho', 'rs', 'x', 'zeta', 'gnorm'], ['rho', 'rs', 'x', 'gnorm'], e_p86,
                None, p86_rules, 'gamma', {z: 0}, False))
    return fam


# PBE correlation is the PBE-form correlation with the PBE value of beta
DELEGATE = {'cpbe': ('cpbesol', '0.06672455060314922')}


def output_labels(vs, order, closed_form):
    labels = []
    for n in range(order, 0, -1):
        lst = order_list(vs, n)
        if closed_form:
            lst = closed(lst, vs)
        labels += ['d' + ''.join('_' + v for v in t) for t in lst]
    return labels + ['e']


def build(selected=None):
    sigs, bodies = [], []
    for (pre, params, oin, cin, eo, ec, rules, vs, csub, skip0) in families():
        if selected and pre not in selected:
            continue
        for order in range(4):
            forms = []
            if oin is not None:
                forms.append(('u', oin, eo, True))
            forms.append(('r', cin, ec if ec is not None else eo, False))
            for tag, inputs, e, is_open in forms:
                name = '%s_%s%d' % (pre, tag, order)
                closed_form = not is_open and oin is not None
                if pre in DELEGATE:
                    # the same kernel as another family with a fixed parameter: a call of that kernel
                    to, value = DELEGATE[pre]
                    labels = ['e'] if order == 0 else output_labels(GGA_VARS, order, closed_form)
                    args = ['const double& w'] + ['const double& %s' % i for i in inputs]
                    sig = 'void %s(%s)' % (name, ', '.join(args + ['double& %s' % lab for lab in labels]))
                    call = '%s_%s%d(w, %s, %s)' % (to, tag, order, value, ', '.join(inputs + labels))
                    sigs.append(sig)
                    bodies.append('%s {\n    %s;\n}\n' % (sig, call))
                    continue
                k = Kernel(name, params, inputs, e, rules, vs, order, csub if closed_form and ec is None else None,
                           skip0)
                outs = kernel_outputs(k, closed_form)
                sig, body = emit(name, params, inputs, outs, skip0, csub if closed_form else None)
                sigs.append(sig)
                bodies.append(body)
                print(name, len(outs), file=sys.stderr)
    return sigs, bodies


# --- HJS screened PBE exchange ---------------------------------------------------------------------------
def hjs_body():
    """Body of xhsepbe: F(s, nu) and its two partial derivatives, then the energy and potential updates."""
    sv, nu = sp.symbols('s nu', positive=True)
    A, B, C, D = F('0.757211'), F('-0.106363766998625'), F('-0.118648669107133'), F('0.60965')
    a = [F(v) for v in ('0.0159941', '0.0852995', '-0.160368', '0.152645', '-0.0971263', '0.0422061')]
    b = [F(v) for v in ('5.33319', '-12.478', '11.0988', '-5.11013', '1.71468', '-0.61038', '0.307555',
                        '-0.0770547', '0.033484')]
    num = sum(a[i] * sv ** i for i in range(6))
    den = 1 + sum(b[i] * sv ** (i + 1) for i in range(9))
    zeta = sv ** 4 * num / den
    eta = A + zeta
    lam = D + zeta
    rz, re, rl = sp.sqrt(zeta + nu ** 2), sp.sqrt(eta + nu ** 2), sp.sqrt(lam + nu ** 2)
    chi = nu / rl
    cfs = C - (sv ** 2 * F('0.037037037037037')) / (1 + sv ** 2 / 4) - zeta / 2
    egs = (-sp.Rational(2, 5) * cfs * lam - sp.Rational(4, 15) * B * lam ** 2 - sp.Rational(6, 5) * A * lam ** 3
           - lam ** sp.Rational(7, 2) * (sp.Rational(4, 5) * sp.sqrt(sp.pi) + sp.Rational(12, 5) * (sp.sqrt(zeta) - sp.sqrt(eta))))
    l1 = sp.log(1 - D / ((rl + rz) * (rl + nu)))
    l2 = sp.log(1 - F('-0.14756099999999994') / ((rl + nu) * (rl + re)))
    ff = (A * (zeta / (nu + rz) + eta / (nu + re)) / (rz + re) - sp.Rational(4, 9) * B * (1 - chi) / lam
          - sp.Rational(4, 9) * cfs * (1 - chi) ** 2 * (1 + chi / 2) / lam ** 2
          - egs * (1 - chi) ** 3 * (sp.Rational(8, 9) + chi + chi ** 2 / 3) / lam ** 3 + 2 * zeta * l1 - 2 * eta * l2)
    outs = [ff, sp.diff(ff, sv), sp.diff(ff, nu)]
    repl, red = sp.cse(outs, symbols=sp.numbered_symbols('t'), optimizations='basic')
    lines = ['    const double s = 0.7937005259841 * ss;', '    const double rs2 = 0.7937005259841 * rss;',
             '    const double kf = 1.91915829267751 / rs2;', '    const double nu = omega * 0.521061761197848 * rs2;']
    for sy, ex in repl:
        lines.append('    const double %s = %s;' % (sy, PR.doprint(ex)))
    lines.append('    const double f = %s;' % PR.doprint(red[0]))
    lines.append('    const double fs = %s;' % PR.doprint(red[1]))
    lines.append('    const double fnu = %s;' % PR.doprint(red[2]))
    lines.append('    constexpr double p = 0.318309886183791;')
    lines.append('    e -= w * 0.75 * p * rhos * kf * f;')
    lines.append('    d_r -= w * p * (kf * (f - s * fs) - 0.25 * omega * fnu);')
    lines.append('    d_g -= w * 0.1875 * p * fs / gnorms;')
    sig = ('void xhsepbe(const double& w, const double& omega, const double& rhos, const double& rss, '
           'const double& ss, const double& gnorms, double& d_r, double& d_g, double& e)')
    return sig, '%s {\n%s\n}\n' % (sig, '\n'.join(lines))


HEADER = '''// Generated by tools/gen_xc_kernels.py; edit the generator, not this file.
'''

def house_style(*paths):
    """Formats written sources with the repository's clang-format settings where the tool is installed."""
    import shutil
    import subprocess
    tool = shutil.which('clang-format')
    if tool:
        subprocess.run([tool, '-i', *paths], check=True)


def write(root, fam, sigs, bodies):
    with open(os.path.join(root, 'src/dftlib/xc_gen_%s.cpp' % fam), 'w') as f:
        f.write(HEADER)
        f.write('#include "dftlib/xc_kernels.hpp"\n\n#include <cmath>\n\nnamespace qx {\n\n')
        f.write('\n'.join(bodies))
        f.write('\n} // namespace qx\n')
    with open(os.path.join(root, 'src/dftlib/xc_gen_%s.hpp' % fam), 'w') as f:
        f.write('#pragma once\n' + HEADER)
        f.write('// Declarations of generated kernels; dftlib/xc_kernels.hpp describes their convention.\n\n')
        f.write('namespace qx {\n\n')
        for s in sigs:
            f.write(s + ';\n')
        f.write('\n} // namespace qx\n')
    house_style(*(os.path.join(root, 'src/dftlib/xc_gen_%s.%s' % (fam, ext)) for ext in ('cpp', 'hpp')))


FAMILIES = ['cvwn', 'gauvwn', 'cpwlda', 'xpbe', 'xpbesol', 'xbecke', 'clyp', 'cpbe', 'cpbesol', 'cp86', 'xhsepbe']

# ---------------------------------------------------------------------------------------------------------
# Reference derivatives for the tests: the same energies written directly in the spin variables and
# differentiated numerically at 50 digits (no chain-rule tables, no inner-function symbols, no closed-shell
# mirror). Run: python3 tools/gen_xc_kernels.py --reference
def spin_energies():
    ra, rb, ga, gab_, gb = sp.symbols('ra rb ga gab gb', positive=True)
    rh = ra + rb
    zz = (ra - rb) / rh
    rsx = (3 / (4 * sp.pi * rh)) ** sp.Rational(1, 3)
    xx = sp.sqrt(rsx)
    gt = ga + 2 * gab_ + gb
    sub = {rho: rh, x: xx, z: zz, rs: rsx, gaa: ga, gab: gab_, gbb: gb, g: gt, gn: sp.sqrt(gt)}
    out = {}
    out['cvwn'] = (rho * vwn5_eps()).subs(sub)
    out['gauvwn'] = (rho * vwn3_eps()).subs(sub)
    out['cpwlda'] = (rho * pw92_eps(x, z)).subs(sub)
    out['clyp'] = lyp_e().subs(sub)

    def pbe_direct(beta):
        ec = pw92_eps(x, z)
        phi = ((1 + z) ** sp.Rational(2, 3) + (1 - z) ** sp.Rational(2, 3)) / 2
        t2 = F('0.10231023756535743') * x ** 2 / (phi ** 2 * rho ** 2) * g
        bg = beta * F('32.16396844291483')
        A = bg / (sp.exp(-ec * F('32.16396844291483') / phi ** 3) - 1)
        H = F('0.03109069086965489') * phi ** 3 * sp.log(1 + bg * t2 * (1 + A * t2) / (1 + A * t2 + A ** 2 * t2 ** 2))
        return (rho * (ec + H)).subs(sub)

    out['cpbe'] = pbe_direct(F('0.06672455060314922'))
    out['cpbesol'] = pbe_direct(F('0.046'))
    N = F('0.01330464488795277') * rho + F('9.23809725e-5') + \
        (F('0.1187749505780988') * rho + F('0.00249509372618551') * rho * rs) * rs
    M = F('3.141592653589793') * rho + F('0.0554175') + \
        (F('27.40411271726377') * rho + F('1.482831732494382') * rho * rs) * rs
    C = N / M
    dd = sp.sqrt((sp.Rational(1, 2) + z / 2) ** sp.Rational(5, 3) + (sp.Rational(1, 2) - z / 2) ** sp.Rational(5, 3))
    out['cp86'] = (F('1.279438861785009') * sp.exp(-F('0.001032102823171463') * gn * x / (rho * C)) * C * rs
                   * gn ** 2 / (rho * dd)).subs(sub)
    # exchange of the alpha channel in its own variables
    rsa = (3 / (4 * sp.pi * ra)) ** sp.Rational(1, 3)
    sa = KS * rsa * sp.sqrt(ga) / ra
    xsub = {rhos: ra, rss: rsa, ss: sa, kappa_s: F('1.245'), mu_s: F('0.2195149727645171')}
    out['xpbe'] = xpbe_e().subs(xsub)
    out['xpbesol'] = xpbesol_e().subs(xsub)
    out['xbecke'] = xb88_e().subs(xsub)
    return out, (ra, rb, ga, gab_, gb)


def reference(path):
    """Derivatives of the energies written in the spin variables, taken by mpmath's differentiation at 50
    digits from the sympy expressions (independent of the chain-rule tables that the kernels come from)."""
    import mpmath
    mpmath.mp.dps = 50
    energies, syms = spin_energies()
    points = [(0.35, 0.15, 0.08, 0.03, 0.05), (2.0, 1.2, 1.5, -0.2, 0.9)]
    lines = ['// Generated by tools/gen_xc_kernels.py --reference: second and third derivatives of the kernels\'',
             '// energies written in (rho_a, rho_b, g_aa, g_ab, g_bb) by sympy ' + sp.__version__ + ' and differentiated by',
             '// mpmath ' + mpmath.__version__ + ' at 50 digits.',
             '#pragma once', '', 'namespace qx::xctest {', '',
             'struct sympy_ref {', '    const char* family;', '    int point;', '    int n;',
             '    int v[3];', '    double value;', '};', '',
             'inline const double sympy_ref_points[2][5] = {' +
             ', '.join('{%s}' % ', '.join(repr(c) for c in p) for p in points) + '};', '',
             'inline const sympy_ref sympy_refs[] = {']
    for fam, e in energies.items():
        vs = [0, 1, 2, 3, 4]
        if fam in ('cvwn', 'gauvwn', 'cpwlda'):
            vs = [0, 1]
        elif fam.startswith('x'):
            vs = [0, 2]
        f = sp.lambdify(syms, e, 'mpmath')
        for ip, pt in enumerate(points):
            args = [mpmath.mpf(repr(c)) for c in pt]
            for n in (2, 3):
                for t in itertools.combinations_with_replacement(vs, n):
                    orders = [t.count(i) for i in range(5)]
                    v = mpmath.diff(f, args, orders)
                    idx = list(t) + [0] * (3 - n)
                    lines.append('    {"%s", %d, %d, {%s}, %s},' % (fam, ip, n, ', '.join(map(str, idx)),
                                                                  repr(float(v))))
            print(fam, ip, file=sys.stderr)
    lines += ['};', '', '} // namespace qx::xctest', '']
    with open(path, 'w') as f:
        f.write('\n'.join(lines))
    house_style(path)

if __name__ == '__main__':
    # one family per argument (all without arguments); families are independent and may run in parallel
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    if sys.argv[1:] == ['--reference']:
        reference(os.path.join(root, 'tests/dftlib/xc_sympy_reference.hpp'))
        sys.exit(0)
    for fam in sys.argv[1:] or FAMILIES:
        if fam == 'xhsepbe':
            sig, body = hjs_body()
            write(root, fam, [sig], [body])
        else:
            sigs, bodies = build([fam])
            write(root, fam, sigs, bodies)
