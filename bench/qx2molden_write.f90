! The [GTO] and [MO] lines of a 100-atom def2-SVP file written with the converter's edit descriptors, as
! the speed reference for qx2molden: 50 carbon and 50 hydrogen atoms, 950 orbitals over 1000 Cartesian AOs.
program qx2molden_write
  implicit none
  integer, parameter :: natoms = 100, nmo = 950, nao = 1000
  integer :: i, j, k
  double precision :: c(nao), e
  double precision :: cex(12), ccf(12), hex(5), hcf(5)
  character(1) :: cl(6) = (/'s', 's', 's', 'p', 'p', 'd'/), hl(3) = (/'s', 's', 'p'/)
  integer :: cnp(6) = (/5, 1, 1, 3, 1, 1/), hnp(3) = (/3, 1, 1/)
  do k = 1, 12
    cex(k) = 1d3 / k**3
    ccf(k) = 0.1d0 * k
  end do
  hex = (/13.0d0, 1.96d0, 0.44d0, 0.12d0, 0.8d0/)
  hcf = (/0.0197d0, 0.138d0, 0.478d0, 1d0, 1d0/)
  open (20, file='reference.molden', status='replace')
  write (20, '(A)') '[GTO]'
  do i = 1, natoms
    write (20, '(1X,I4,A)') i, ' 0'
    if (i <= 50) then
      call shells(6, cl, cnp, cex, ccf)
    else
      call shells(3, hl, hnp, hex, hcf)
    end if
    write (20, *)
  end do
  write (20, '(A)') '[MO]'
  do j = 1, nmo
    e = -10d0 + 0.02d0 * j
    do k = 1, nao
      c(k) = sin(0.7d0 * (k + j * nao)) * 0.1d0
    end do
    write (20, '(1X,A,I5,A)') 'Sym= ', j, 'a   '
    write (20, '(1X,A,E20.14)') 'Ene= ', e
    write (20, '(1X,A)') 'Spin= Alpha'
    write (20, '(1X,A,F8.6)') 'Occup= ', 2d0
    do k = 1, nao
      write (20, '(1X,I5,1X,E20.14)') k, c(k)
    end do
  end do
  close (20)
contains
  subroutine shells(n, letter, nprim, ex, cf)
    integer, intent(in) :: n, nprim(n)
    character(1), intent(in) :: letter(n)
    double precision, intent(in) :: ex(*), cf(*)
    integer :: k, p, r
    r = 0
    do k = 1, n
      write (20, '(1X,A1,3X,I2,A)') letter(k), nprim(k), ' 1.00'
      do p = 1, nprim(k)
        r = r + 1
        write (20, '(2(1X,E20.14))') ex(r), cf(r)
      end do
    end do
  end subroutine shells
end program qx2molden_write
