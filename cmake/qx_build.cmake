# Warnings, sanitizers and the test-program helper shared by every folder.

add_library(qx_warnings INTERFACE)
target_compile_options(qx_warnings INTERFACE -Wall -Wextra)
# Warnings as errors for our own targets (scripts/test and so CI turn it on); third-party headers come in
# as system headers and never trip it.
if(QX_WERROR)
  target_compile_options(qx_warnings INTERFACE -Werror)
endif()
# GCC 12 reports -Wrestrict inside libstdc++'s std::string concatenation and insert (GCC bug 105329 and kin);
# the warning points at the library header, never at our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qx_warnings INTERFACE -Wno-restrict)
endif()

if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # gcc's flow analysis sees the sanitizers' instrumentation and reports uninitialised values that are
  # not (inside libstdc++'s std::function and regex, among others); the plain build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qx_warnings INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# Shared libraries are linked with --no-undefined so that a missing symbol shows at build time. clang
# links its sanitizer run time into executables only: a sanitized shared library takes those symbols from
# the program that loads it (or from the preloaded run time, see QX_SANITIZER_PRELOAD), so the check is
# left out there.
set(QX_NO_UNDEFINED -Wl,--no-undefined)
if(QX_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QX_NO_UNDEFINED)
endif()

# The sanitizer run time a program without it (the JVM) must preload before a sanitized library: gcc's
# separate address and undefined-behaviour libraries, or clang's shared address run time that holds both.
set(QX_SANITIZER_PRELOAD)
if(QX_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_rt_names libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(_rt_names libasan.so libubsan.so)
  endif()
  foreach(_rt IN LISTS _rt_names)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_rt}
      OUTPUT_VARIABLE _rt_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_rt_path}" OR NOT EXISTS "${_rt_path}")
      message(FATAL_ERROR "the sanitizer run time ${_rt} of ${CMAKE_CXX_COMPILER} is not installed")
    endif()
    list(APPEND QX_SANITIZER_PRELOAD ${_rt_path})
  endforeach()
  list(JOIN QX_SANITIZER_PRELOAD ":" QX_SANITIZER_PRELOAD)
endif()

# Sources of one src/ folder, found by glob so that a new file needs no list edit.
function(qx_folder_sources out dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# One GoogleTest program per tests/ folder: qx_add_test_folder(NAME LIBS lib...)
function(qx_add_test_folder name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(qx_test_${name} ${_srcs})
  target_link_libraries(qx_test_${name} PRIVATE ${T_LIBS} qx_warnings GTest::gtest GTest::gtest_main GTest::gmock)
  # tests/support holds helpers shared by the test programs
  target_include_directories(qx_test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(qx_test_${name} PRIVATE
    QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QX_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QX_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(qx_test_${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QUIVRDIR=${PROJECT_BINARY_DIR}/share")
endfunction()

# Independent reference libraries of the tests and benchmarks (never linked into src/). Their headers
# warn under our flags inside inlined library code, so they come in as system headers with those
# warnings off.
function(qx_use_libint2 target)
  if(NOT TARGET Libint2::cxx)
    find_package(Libint2 CONFIG REQUIRED GLOBAL)
  endif()
  target_link_libraries(${target} PRIVATE Libint2::cxx)
  target_compile_definitions(${target} PRIVATE QX_HAVE_LIBINT2=1)
  target_compile_options(${target} PRIVATE -Wno-deprecated-declarations -Wno-unused-parameter)
  # gcc's flow warnings only: clang knows none of them
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      -Wno-maybe-uninitialized -Wno-stringop-overread -Wno-free-nonheap-object)
  endif()
endfunction()

function(qx_use_libecpint target)
  if(NOT TARGET ECPINT::ecpint)
    find_package(ecpint CONFIG REQUIRED GLOBAL)
  endif()
  target_link_libraries(${target} PRIVATE ECPINT::ecpint)
  target_compile_definitions(${target} PRIVATE QX_HAVE_LIBECPINT=1)
endfunction()

# libxc (C API): the functionals the DFT library evaluates by libxc identifier, and the reference of the
# exchange-correlation kernel tests and benchmark. A static library linking it privately still hands the
# library on to the programs that link it.
function(qx_use_libxc target)
  find_path(QX_LIBXC_INCLUDE xc.h REQUIRED)
  find_library(QX_LIBXC_LIBRARY xc REQUIRED)
  target_include_directories(${target} SYSTEM PRIVATE ${QX_LIBXC_INCLUDE})
  target_link_libraries(${target} PRIVATE ${QX_LIBXC_LIBRARY})
  target_compile_definitions(${target} PRIVATE QX_HAVE_LIBXC=1)
endfunction()
