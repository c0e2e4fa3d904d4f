! Writes the Molden file and the binary sTDA file of a one-atom calculation from a dump of its numbers,
! with the records' own edit descriptors, as the reference the converter's files are compared with.
! dump.txt: title; mode (0 default, 1 norm); natoms; per atom symbol, Z, x, y, z; nshell; per shell atom,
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

  open (20, file='expected.molden', status='replace')
  write (20, '(A)') '[Molden Format]'
  write (20, '(A)') '[Title]'
  write (20, '(A)') title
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
        if (mode == 1 .and. l == 2) fac = dn(t)
        if (mode == 1 .and. l == 3) fac = fn(t)
        if (mode == 1 .and. l == 4) fac = gn(t)
        r = r + 1
        write (20, '(1X,I5,1X,E20.14)') r, fac * c(q, j)
      end do
      first = first + ncomp(l)
    end do
  end do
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
end program molden_layout
