! Writes the Molden, AOMix or AO-contribution file and the binary sTDA file of a one-atom calculation from a
! dump of its numbers, with the records' own edit descriptors, as the reference the converter's files are
! compared with. dump.txt: title; mode (0 default, 1 norm, 2 AOMix, 3 AO contributions); natoms; per atom symbol, Z, x, y, z; nshell; per shell atom,
! l, exponent, coefficient as read from the basis file (one primitive a shell); nbf; nocc; total energy;
! per orbital energy and its nbf coefficients over the program's Cartesian functions.
program molden_layout
  implicit none
  character(80) :: title
  character(2) :: sym(20)
  integer :: mode, natoms, nshell, nbf, nocc, i, j, s, t, r, q, l, first
  integer :: iat(50), lsh(50), z(20)
  double precision :: x(3, 20), ex(50), cf(50), etot, nrm, fac
  double precision, allocatable :: e(:), occ(:), c(:, :)
  integer, allocatable :: icent(:), itype(:), ipao(:)
  double precision, allocatable :: zx(:), cx(:)
  integer :: ncomp(0:4) = (/1, 3, 6, 10, 15/), offset(0:4) = (/0, 1, 4, 10, 20/)
  integer :: fpos(10) = (/1, 2, 3, 6, 4, 5, 8, 9, 7, 10/)
  character(21) :: letters = 'spdfghiklmnoqrtuvwxyz'
  ! norm factors of the output positions (Cartesian basis: every default factor is 1)
  double precision :: dn(6), fn(10), gn(15)
  ! the program's Cartesian components: exponents of x, y, z and the label names
  integer :: ex3(3, 35), qs(35), qatom(35)
  double precision :: qex(35), w, vmax, vmin, v, share, sij, qfac(35)
  integer :: qmax, qmin, left, qpos(35)
  logical :: mask(35)
  character(6) :: cname(35)
  character(20) :: label(35)
  character(1) :: qlet(35)
  character(4) :: axis = 'xyz '
  data ex3 / 0,0,0, 1,0,0, 0,1,0, 0,0,1, 2,0,0, 0,2,0, 0,0,2, 1,1,0, 1,0,1, 0,1,1, &
             3,0,0, 0,3,0, 0,0,3, 2,1,0, 2,0,1, 1,2,0, 0,2,1, 1,0,2, 0,1,2, 1,1,1, &
             4,0,0, 0,4,0, 0,0,4, 3,1,0, 3,0,1, 1,3,0, 0,3,1, 1,0,3, 0,1,3, 2,2,0, 2,0,2, 0,2,2, &
             2,1,1, 1,2,1, 1,1,2 /
  data cname / ' ', 'x', 'y', 'z', 'x2', 'y2', 'z2', 'xy', 'xz', 'yz', &
               'x3', 'y3', 'z3', 'x2y', 'x2z', 'y2x', 'y2z', 'z2x', 'z2y', 'xyz', &
               'x4', 'y4', 'z4', 'x3y', 'x3z', 'y3x', 'y3z', 'z3x', 'z3y', 'x2y2', 'x2z2', 'y2z2', &
               'x2yz', 'y2xz', 'z2xy' /
  dn = (/1.73205080756888d0, 1.73205080756888d0, 1.73205080756888d0, 1d0, 1d0, 1d0/)
  fn = (/3.8729833462074232d0, 3.8729833462074232d0, 3.8729833462074232d0, (1.73205080756888d0, i = 1, 6), 1d0/)
  gn = (/(10.246950765959651d0, i = 1, 3), (3.8729833462074232d0, i = 1, 6), (3d0, i = 1, 3), &
         (1.73205080756888d0, i = 1, 3)/)

  open (10, file='dump.txt', status='old')
  read (10, '(a)') title
  read (10, *) mode
  read (10, *) natoms
  do i = 1, natoms
    read (10, *) sym(i), z(i), x(:, i)
  end do
  read (10, *) nshell
  do s = 1, nshell
    read (10, *) iat(s), lsh(s), ex(s), cf(s)
  end do
  read (10, *) nbf, nocc, etot
  allocate (e(nbf), occ(nbf), c(nbf, nbf))
  do j = 1, nbf
    read (10, *) e(j), c(:, j)
    occ(j) = 0d0
    if (j <= nocc) occ(j) = 2d0
  end do
  close (10)

  ! the one atom's functions, one shell of each l: label, exponent and place of every program function
  first = 1
  do s = 1, nshell
    l = lsh(s)
    do t = 1, ncomp(l)
      q = first + t - 1
      qlet(q) = letters(l + 1:l + 1)
      qex(q) = ex(s)
      qatom(q) = iat(s)
      write (label(q), '(I3,1X,A2,1X,I4,1X,A1,A6)') iat(s), sym(iat(s)), 1, qlet(q), cname(offset(l) + t)
    end do
    first = first + ncomp(l)
  end do
  open (20, file='expected.molden', status='replace')
  if (mode == 3) then
    write (20, '(A)') 'Atomic orbital contributions to selected Molecular Orbitals'
    do j = 1, nbf
      write (20, '(/,1X,A,I7)') 'MO Index (from specton): ', j
      write (20, '(1X,A,I5,A)') 'Sym= ', j, 'a   '
      write (20, '(1X,A,E20.14)') 'Energy [Hartree]= ', e(j)
      write (20, '(1X,A,E20.14)') 'Energy [eV]= ', e(j) * 27.21138602d0
      write (20, '(1X,A)') 'Spin= Alpha'
      write (20, '(1X,A,F8.6)') 'Occup= ', occ(j)
      w = sum(c(:, j)**2)
      mask = .true.
      do left = nbf, 1, -1
        qmax = 0
        qmin = 0
        do q = 1, nbf
          if (.not. mask(q)) cycle
          if (qmax == 0) qmax = q
          if (qmin == 0) qmin = q
          if (c(q, j) > c(qmax, j)) qmax = q
          if (c(q, j) < c(qmin, j)) qmin = q
        end do
        q = qmax
        if (abs(c(qmin, j)) > abs(c(qmax, j))) q = qmin
        mask(q) = .false.
        share = c(q, j)**2 / w
        write (20, '(A19,A20,A5,F8.3,A2)') 'contribution of AO ', label(q), ' is: ', 100 * share, ' %'
        if (share < 0.01d0) exit
      end do
    end do
    close (20)
    stop
  end if
  if (mode == 2) then
    write (20, '(A)') '[AOMix Format]'
  else
    write (20, '(A)') '[Molden Format]'
  end if
  write (20, '(A)') '[Title]'
  write (20, '(A)') title
  if (mode == 2) then
    write (20, '(A)') '[SCF Energy / Hartree]'
    write (20, '(2X,E20.14)') etot
  end if
  write (20, '(A)') '[Atoms] AU'
  do i = 1, natoms
    write (20, '(1X,A2,1X,I4,1X,I4,3(1X,E20.14))') sym(i), i, z(i), x(:, i)
  end do
  write (20, '(A)') '[GTO]'
  do i = 1, natoms
    write (20, '(1X,I4,A)') i, ' 0'
    do s = 1, nshell
      if (iat(s) /= i) cycle
      l = lsh(s)
      write (20, '(1X,A1,3X,I2,A)') letters(l + 1:l + 1), 1, ' 1.00'
      ! the basis record holds the coefficient of a normalised primitive times its factor
      nrm = 0.3563527351774951d0 * 2d0**(l + 1) * ex(s)**((l + 1) / 2d0 + 0.25d0)
      write (20, '(2(1X,E20.14))') ex(s), cf(s) * nrm / nrm
    end do
    write (20, *)
  end do
  write (20, '(A)') '[MO]'
  ! the orbitals of the dump rise in energy and are all of irrep a
  do j = 1, nbf
    write (20, '(1X,A,I5,A)') 'Sym= ', j, 'a   '
    write (20, '(1X,A,E20.14)') 'Ene= ', e(j)
    write (20, '(1X,A)') 'Spin= Alpha'
    write (20, '(1X,A,F8.6)') 'Occup= ', occ(j)
    r = 0
    first = 1
    do s = 1, nshell
      l = lsh(s)
      do t = 1, ncomp(l)
        q = first + t - 1
        fac = 1d0
        if (l == 3) q = first + fpos(t) - 1
        if (mode >= 1 .and. l == 2) fac = dn(t)
        if (mode >= 1 .and. l == 3) fac = fn(t)
        if (mode >= 1 .and. l == 4) fac = gn(t)
        r = r + 1
        qpos(r) = q
        if (mode == 2) then
          write (20, '(1X,I5,1X,A20,1X,E20.14)') r, label(q), fac * c(q, j)
        else
          write (20, '(1X,I5,1X,E20.14)') r, fac * c(q, j)
        end if
      end do
      first = first + ncomp(l)
    end do
  end do
  ! AOMix: the overlap of the unit-normalised Cartesian functions in the [MO] order, one centre
  if (mode == 2) then
    write (20, '(A)') '[overlap matrix]'
    do i = 1, nbf
      do j = 1, i
        sij = overlap(qpos(i), qpos(j)) / sqrt(overlap(qpos(i), qpos(i)) * overlap(qpos(j), qpos(j)))
        write (20, '(1x,a,i22,a,i22,a,1pg24.15e3)') '( ', i, ' , ', j, ') = ', sij
      end do
    end do
  end if
  close (20)

  ! the sTDA input file: header, atoms, the basis unrolled per component, orbitals, energy
  allocate (icent(nbf), itype(nbf), ipao(nbf), zx(nbf), cx(nbf))
  first = 0
  do s = 1, nshell
    l = lsh(s)
    nrm = 0.3563527351774951d0 * 2d0**(l + 1) * ex(s)**((l + 1) / 2d0 + 0.25d0)
    do t = 1, ncomp(l)
      icent(first + t) = iat(s)
      itype(first + t) = offset(l) + t
      ipao(first + t) = first + t
      zx(first + t) = ex(s)
      cx(first + t) = cf(s) * nrm
    end do
    first = first + ncomp(l)
  end do
  open (30, file='expected.bin', form='unformatted', access='sequential', status='replace')
  write (30) int(nbf, 8), int(nbf, 8), int(nbf, 8), int(natoms, 8)
  do i = 1, natoms
    write (30) sym(i), x(1, i), x(2, i), x(3, i), dble(z(i))
  end do
  write (30) icent
  write (30) itype
  write (30) ipao
  write (30) zx
  write (30) cx
  do j = 1, nbf
    write (30) occ(j), e(j)
  end do
  do j = 1, nbf
    write (30) c(:, j)
  end do
  write (30) etot, -2d0
  close (30)
contains
  ! the overlap of two Cartesian Gaussians on the same centre: a product of one-dimensional moments
  double precision function overlap(a, b)
    integer, intent(in) :: a, b
    integer :: k, n, m
    double precision :: p, g
    p = qex(a) + qex(b)
    overlap = 1d0
    do k = 1, 3
      n = ex3(k, offset(lsh_of(a)) + comp_of(a)) + ex3(k, offset(lsh_of(b)) + comp_of(b))
      if (mod(n, 2) == 1) then
        overlap = 0d0
        return
      end if
      g = sqrt(acos(-1d0) / p)
      do m = n - 1, 1, -2
        g = g * m / (2 * p)
      end do
      overlap = overlap * g
    end do
  end function overlap
  integer function lsh_of(q)
    integer, intent(in) :: q
    lsh_of = 0
    do while (q > sum(ncomp(0:lsh_of)))
      lsh_of = lsh_of + 1
    end do
  end function lsh_of
  integer function comp_of(q)
    integer, intent(in) :: q
    comp_of = q - (sum(ncomp(0:lsh_of(q))) - ncomp(lsh_of(q)))
  end function comp_of
end program molden_layout
