# Runs a GoogleTest program of the Windows build under Wine and passes only when the program proved
# that it ran to its end. A Windows program that dies (a stack overflow, say) may leave Wine with exit
# status 0, so the status alone proves nothing: the program first lists its tests, then runs them and
# must leave its XML report (GoogleTest writes it once the last test has ended) holding every listed
# test, none failed.
#
#   cmake -DEMULATOR=wine -DPROGRAM=x.exe -DREPORT=/linux/path/x.xml [-DARGS=a;b] -P VlRunWindowsTest.cmake
foreach(v EMULATOR PROGRAM REPORT)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "VlRunWindowsTest: ${v} is not set")
  endif()
endforeach()
get_filename_component(name ${PROGRAM} NAME)

execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} could not list its tests (status ${status}):\n${listing}${errors}")
endif()
string(REGEX MATCHALL "\n  [^ \r\n][^\r\n]*" listed "\n${listing}")
list(LENGTH listed expected)
if(expected EQUAL 0)
  message(FATAL_ERROR "${name} lists no tests:\n${listing}${errors}")
endif()

file(REMOVE ${REPORT})
# Wine sees the Linux file system as drive Z:.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} --gtest_output=xml:Z:${REPORT}
  RESULT_VARIABLE status)
if(NOT EXISTS ${REPORT})
  message(FATAL_ERROR "${name} did not run to its end: it wrote no test report (exit status ${status})")
endif()
file(READ ${REPORT} report)
string(REGEX MATCHALL "<testcase " cases "${report}")
list(LENGTH cases reported)
string(REGEX MATCH "<testsuites tests=\"([0-9]+)\" failures=\"([0-9]+)\" disabled=\"[0-9]+\" errors=\"([0-9]+)\"" head
  "${report}")
set(failures ${CMAKE_MATCH_2})
set(errors ${CMAKE_MATCH_3})
if(head STREQUAL "" OR NOT reported EQUAL expected)
  message(FATAL_ERROR "${name} listed ${expected} tests but its report holds ${reported}")
endif()
if(NOT failures EQUAL 0 OR NOT errors EQUAL 0 OR NOT status EQUAL 0)
  message(FATAL_ERROR "${name}: ${failures} tests failed, ${errors} errors, exit status ${status}")
endif()
message(STATUS "${name}: all ${reported} tests ran to their end")
