! The five-column matrix printer written with its own edit descriptors, as the reference for the converter's
! printer. Reads n, m and the matrix column by column from matrix.txt; prints to standard output.
program matprt_ref
  implicit none
  integer :: n, m, i, j, j0, je, k
  double precision, allocatable :: a(:)
  character(32) :: fmt
  open (10, file='matrix.txt', status='old')
  read (10, *) n, m
  allocate (a(max(1, n*m)))
  if (n*m > 0) read (10, *) a(1:n*m)
  close (10)
  if (n <= 0 .or. m <= 0) stop
  k = maxloc(abs(a(1:n*m)), 1)
  fmt = '(i5,1x,5(1x,f13.8))'
  if (abs(a(k)) > 1000d0) fmt = '(i5,1x,5(1x,es13.6))'
  do j0 = 0, m - 1, 5
    je = min(j0 + 5, m)
    write (*, '(/,7x,5(5x,i3,6x))') (j, j = j0 + 1, je)
    write (*, *)
    do i = 1, n
      write (*, fmt) i, (a((j - 1)*n + i), j = j0 + 1, je)
    end do
  end do
end program matprt_ref
