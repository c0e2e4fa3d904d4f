! Writes (argument "write") or checks (argument "check") the unformatted sequential and direct-access
! files that the layer's test exchanges with gfortran. Both sides hold the same values.
program unformatted
  implicit none
  character(len=16) :: mode
  call get_command_argument(1, mode)
  if (mode == 'write') then
    call write_files('gf_seq.bin', 'gf_dir.bin')
  else
    call check_files('qx_seq.bin', 'qx_dir.bin')
  end if
contains
  subroutine write_files(seq, dir)
    character(len=*), intent(in) :: seq, dir
    integer :: u
    integer(8) :: n, ivals(3)
    real(8) :: x(4)
    character(len=11) :: text
    n = 3
    ivals = [1_8, -2_8, huge(1_8)]
    x = [1.5d0, -2.25d0, 1d-300, 6.02214076d23]
    text = 'hello world'
    open(newunit=u, file=seq, form='unformatted', access='sequential', status='replace')
    write(u) n, x
    write(u) ivals
    write(u) int(len(text), 8)
    write(u) text
    write(u)
    close(u)
    open(newunit=u, file=dir, form='unformatted', access='direct', recl=24, status='replace')
    write(u, rec=3) 3_8, 3.5d0, -3.5d0
    write(u, rec=1) 1_8, 1.5d0, -1.5d0
    write(u, rec=2) 2_8, 2.5d0, -2.5d0
    close(u)
  end subroutine

  subroutine bad(what)
    character(len=*), intent(in) :: what
    print '(a,a)', 'BAD ', what
    stop 1
  end subroutine

  subroutine check_files(seq, dir)
    character(len=*), intent(in) :: seq, dir
    integer :: u, ios, r
    integer(8) :: n, ivals(3), len8, k
    real(8) :: x(4), a, b
    character(len=11) :: text
    open(newunit=u, file=seq, form='unformatted', access='sequential', status='old')
    read(u) n, x
    if (n /= 3 .or. any(x /= [1.5d0, -2.25d0, 1d-300, 6.02214076d23])) call bad('record 1')
    read(u) ivals
    if (any(ivals /= [1_8, -2_8, huge(1_8)])) call bad('record 2')
    read(u) len8
    if (len8 /= 11) call bad('text length')
    read(u) text
    if (text /= 'hello world') call bad('text')
    read(u)
    read(u, iostat=ios)
    if (ios >= 0) call bad('end of file')
    close(u)
    open(newunit=u, file=dir, form='unformatted', access='direct', recl=24, status='old')
    do r = 1, 3
      read(u, rec=r) k, a, b
      if (k /= r .or. a /= r + 0.5d0 .or. b /= -(r + 0.5d0)) call bad('direct record')
    end do
    close(u)
    print '(a)', 'OK'
  end subroutine
end program
