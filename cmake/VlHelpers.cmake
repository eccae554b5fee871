# add_vl_test(NAME name SOURCES a.cpp b.cpp [LIBS lib...])
# One GoogleTest executable per unit of behaviour, its cases discovered by CTest.
function(add_vl_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vl_testsupport GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE VL_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per executable: every start of a Windows program under Wine costs time, and
    # listing the cases would need Wine at build time. The folders are given as Wine's Z: drive.
    # The test passes only when the program's report shows that it ran to its end.
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DPROGRAM=$<TARGET_FILE:${T_NAME}> -DREPORT=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-report.xml
      -DARGS=--gtest_brief=1 -P ${PROJECT_SOURCE_DIR}/cmake/VlRunWindowsTest.cmake)
    set_tests_properties(${T_NAME} PROPERTIES
      ENVIRONMENT "VL_SOURCE_DIR=Z:${PROJECT_SOURCE_DIR};VL_BINARY_DIR=Z:${PROJECT_BINARY_DIR}")
  else()
    # gtest_discover_tests splits a list value into separate arguments, so ENVIRONMENT can carry only
    # one variable here; the source folder also comes as a compile definition.
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "VL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()
