! Reference of the ufflib control-file tests: gfortran 12 (gfortran uff_defaults.f90 && ./a.out > uff_defaults.out).
! First block: epssteep/epssearch of fewer than 90 atoms; second block: 90 atoms or more.
program u
! The $uff group lines with the defaults (89 and 90 atoms) and the creatcon lines, as gfortran writes them.
integer(8) :: maxcycle=1, modus=1, nqeq=0, iterm=111111, mxls=25
real(8) :: econv=1d-8, gconv=1d-5, qtot=0d0, dfac=1.1d0, epssteep, epssearch, dqmax=0.3d0
real(8) :: dhls=0.1d0, ahls=0d0, alpha=1d0, beta=0d0, gamma=0d0
logical :: transform=.false., lnumhess=.false., lmd=.false.
integer :: k
do k = 1, 2
  if (k == 1) then
    epssteep = 100d0; epssearch = 1d-5
  else
    epssteep = 1d-6; epssearch = 10000d0
  end if
  write(*,'(a)') '$uff'
  write(*,'(5x,i5,t12,6x,i3,t22,7x,i3,t32,a)') maxcycle, modus, nqeq, ' ! maxcycle,modus,nqeq'
  write(*,'(4x,i6,t32,a)') iterm, ' ! iterm'
  write(*,'(1x,d9.2,t12,d9.2,t32,a)') econv, gconv, ' ! econv,gconv'
  write(*,'(5x,f5.2,t12,f5.2,t32,a)') qtot, dfac, ' ! qtot,dfac'
  write(*,'(1x,d9.2,t12,d9.2,t22,5x,f5.2,t32,a)') epssteep, epssearch, dqmax, ' ! epssteep,epssearch,dqmax'
  write(*,'(7x,i3,t12,4x,f5.2,t22,5x,f5.2,t32,a)') mxls, dhls, ahls, ' ! mxls,dhls,ahls'
  write(*,'(4x,f6.2,t12,3x,f6.2,t22,4x,f6.2,t32,a)') alpha, beta, gamma, ' ! alpha,beta,gamma'
  write(*,'(9x,l1,t12,8x,l1,t22,9x,l1,t32,a)') transform, lnumhess, lmd, ' ! transform,lnumhess,lmd'
end do
end program
