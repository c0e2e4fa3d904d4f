# Warnings, sanitizers and the test-program helper shared by every folder.

add_library(qx_warnings INTERFACE)
target_compile_options(qx_warnings INTERFACE -Wall -Wextra)
# GCC 12 reports -Wrestrict inside libstdc++'s std::string concatenation and insert (GCC bug 105329 and kin);
# the warning points at the library header, never at our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qx_warnings INTERFACE -Wno-restrict)
endif()

if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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
