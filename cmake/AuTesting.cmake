# au_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# Native: one CTest test per GoogleTest case (gtest_discover_tests).
# Windows: one CTest test per binary, run once under Wine, because every Wine
# process start costs far more than the tests themselves.
include(GoogleTest)
# Test binaries whose concurrency tests run under ThreadSanitizer; the TSan
# stage builds only this target.
add_custom_target(au_tsan_tests)
function(au_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} au_gtest_main)
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(au_tsan_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  endif()
endfunction()
