! Reference of the ufflib output-file tests, written by gfortran 12 with the edit descriptors of the
! writers: gfortran run_files.f90 -o run_files && ./run_files   (writes the files *.ref here).
! Two atoms (labels "c", "cl"), two cycles of the gradient file and trajectory, a Hessian of order 7,
! uffenergy of E = -12.5 and the two convergence files.
program run_files
  implicit none
  character(len=8) :: lab(2)
  real(8) :: xyz(3,2), g(3,2), e(2), gn(2), h(7,7)
  integer :: i, j, k, c
  lab(1) = 'c'
  lab(2) = 'cl'
  xyz(:,1) = [0.1d0, -1.25d0, 2.0d0]
  xyz(:,2) = [1.5d0, 0.0d0, -3.75d0]
  g(:,1) = [1.0d-3, -2.5d-5, 0.0d0]
  g(:,2) = [-1.0d-3, 2.5d-5, 3.0d-7]
  e = [-0.0123456789d0, -0.0124d0]
  gn = [0.00123d0, 0.0001d0]
  open(18, file='uffgradient.ref', status='replace')
  write(18,'(a,a)') '$grad', '          cartesian gradients'
  do c = 1, 2
    write(18,'(a,i6,a,f18.10,a,f9.6)') '  cycle = ', c, '    UFF energy =', e(c), '   |dE/dxyz| = ', gn(c)
    do k = 1, 2
      write(18,'(3(f20.14,2x),4x,a)') xyz(:,k), lab(k)
    end do
    do k = 1, 2
      write(18,'(3(2x,d20.14))') g(:,k)
    end do
  end do
  write(18,'(a)') '$end'
  close(18)
  open(19, file='uffgradx.ref', status='replace')
  do c = 1, 2
    write(19,'(i6)') 2
    write(19,'(a,f18.10)') ' Energy = ', e(c)
    do k = 1, 2
      write(19,'(a,3(f13.7),f6.2,3(f13.7))') lab(k)(1:2), xyz(:,k)*0.52917706d0, 0.0d0, g(:,k)/0.52917706d0
    end do
  end do
  close(19)
  do i = 1, 7
    do j = 1, 7
      h(i,j) = (0.1d0*max(i,j) + 0.01d0*min(i,j)) * (-1)**(i+j)
    end do
  end do
  h(7,1) = 1234.5d0
  h(1,7) = 1234.5d0
  open(20, file='uffhessian.ref', status='replace')
  write(20,'(a)') '$hessian'
  do i = 1, 7
    write(20,'(5x,5f15.10)') h(i,:)
  end do
  write(20,'(a)') '$end'
  close(20)
  open(31, file='uffenergy.ref', status='replace')
  write(31,'(a)') '$energy      UFF energy'
  write(31,'(a,1x,f15.10)') '    1', -12.5d0
  write(31,'(a)') '$end'
  close(31)
  open(10, file='uffconverged.ref', status='replace')
  write(10,'(a)') 'your optimization has converged !'
  write(10,'(a,i6,a)') 'convergence criteria are fulfilled in ', 10, '-cycles'
  write(10,'(a,e16.7,a,e12.7)') 'dE/au=', -1.234d-9, ' |dE/dxyz|=', 5.6d-6
  close(10)
  open(11, file='not.uffconverged.ref', status='replace')
  write(11,'(a)') 'your optimization has NOT converged !'
  write(11,'(a,i6,a)') 'convergence criteria are NOT fulfilled in ', 20, '-cycles'
  write(11,'(a,e16.7,a,e12.7)') 'dE/au=', 3.5d-4, ' |dE/dxyz|=', 0.25d0
  close(11)
end program
