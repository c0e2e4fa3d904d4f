! Reads the text form of an sTDA input file (stda.bin) list-directed, as the sTDA program reads it, and
! writes every value it read one a line to read.txt: integers as they are, reals in ES25.16E3.
program stda_text_read
  implicit none
  character(80) :: label
  character(2) :: sym
  integer(8) :: nmo, nbf, iprim, natoms, i, j
  integer(8), allocatable :: iv(:)
  double precision :: x(4), pair(2)
  double precision, allocatable :: rv(:)
  integer :: k
  open (10, file='stda.bin', status='old')
  open (20, file='read.txt', status='replace')
  read (10, '(a)') label
  read (10, *) nmo, nbf, iprim, natoms
  write (20, '(i0)') nmo, nbf, iprim, natoms
  read (10, '(a)') label
  do i = 1, natoms
    read (10, *) sym, x
    write (20, '(a)') sym
    write (20, '(es25.16e3)') x
  end do
  allocate (iv(iprim), rv(max(iprim, nbf)))
  do k = 1, 3
    read (10, '(a)') label
    read (10, *) iv
    write (20, '(i0)') iv
  end do
  do k = 1, 2
    read (10, '(a)') label
    read (10, *) rv(1:iprim)
    write (20, '(es25.16e3)') rv(1:iprim)
  end do
  read (10, '(a)') label
  do j = 1, nmo
    read (10, *) pair
    write (20, '(es25.16e3)') pair
  end do
  read (10, '(a)') label
  do j = 1, nmo
    read (10, *) rv(1:nbf)
    write (20, '(es25.16e3)') rv(1:nbf)
  end do
  read (10, '(a)') label
  read (10, *) pair
  write (20, '(es25.16e3)') pair
  write (20, '(a)') 'end'
end program stda_text_read
