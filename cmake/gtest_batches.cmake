# Run by ctest before the tests (a directory's TEST_INCLUDE_FILES): lists the cases of one GoogleTest
# program and registers them as a few tests, each running a batch of cases of one suite in a single
# process. A process per case paid the sanitizer runtime, Qt and the registry set-up 1,700 times;
# a batch pays them once. A failing batch's output names each failing case ("[  FAILED  ] A.b").
#
# Set by the including file: _exe, _name, _list, _batch, _timeout, _workdir, _env, _alone.
cmake_policy(SET CMP0057 NEW)

function(_clipwave_add_batch test_name filter)
  add_test("${test_name}" "${_exe}" "--gtest_filter=${filter}")
  set_tests_properties("${test_name}" PROPERTIES
    WORKING_DIRECTORY "${_workdir}" TIMEOUT "${_timeout}" ENVIRONMENT "${_env}")
endfunction()

# The work is done in a function so that one program's suites never mix with another's.
function(_clipwave_register_batches)
  if(NOT EXISTS "${_exe}")
    add_test("${_name}_NOT_BUILT" "${_name}_NOT_BUILT")
    return()
  endif()

  if(NOT EXISTS "${_list}" OR "${_exe}" IS_NEWER_THAN "${_list}")
    execute_process(COMMAND "${_exe}" --gtest_list_tests
      WORKING_DIRECTORY "${_workdir}" TIMEOUT 300
      OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(WARNING "${_exe} --gtest_list_tests failed (${_rc}): ${_err}")
      add_test("${_name}_LIST_FAILED" "${_exe}" --gtest_list_tests)
      return()
    endif()
    file(WRITE "${_list}" "${_out}")
  endif()
  file(STRINGS "${_list}" _lines)

  # Suites in the order listed, each with its enabled cases.
  set(_suites "")
  set(_suite "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "  *#.*$" "" _line "${_line}")
    if(_line MATCHES "^  ([^ ]+)$")
      set(_case "${CMAKE_MATCH_1}")
      if(_suite STREQUAL "" OR _case MATCHES "^DISABLED_" OR _suite MATCHES "(^|/)DISABLED_")
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "${_suite}" _key)
      list(APPEND _cases_${_key} "${_case}")
    elseif(_line MATCHES "^([^ ]+)\\.$")
      set(_suite "${CMAKE_MATCH_1}")
      list(APPEND _suites "${_suite}")
    endif()
  endforeach()


  list(REMOVE_DUPLICATES _suites)
  foreach(_suite IN LISTS _suites)
    string(MAKE_C_IDENTIFIER "${_suite}" _key)
    set(_batches "")
    set(_current "")
    set(_count 0)
    foreach(_case IN LISTS _cases_${_key})
      set(_full "${_suite}.${_case}")
      if("${_full}" IN_LIST _alone)
        _clipwave_add_batch("${_name}.${_full}" "${_full}")
        continue()
      endif()
      if(_count EQUAL _batch)
        list(APPEND _batches "${_current}")
        set(_current "")
        set(_count 0)
      endif()
      if(_current STREQUAL "")
        set(_current "${_full}")
      else()
        string(APPEND _current ":${_full}")
      endif()
      math(EXPR _count "${_count} + 1")
    endforeach()
    if(NOT _current STREQUAL "")
      list(APPEND _batches "${_current}")
    endif()
    list(LENGTH _batches _n)
    set(_i 0)
    foreach(_filter IN LISTS _batches)
      math(EXPR _i "${_i} + 1")
      if(_n EQUAL 1)
        _clipwave_add_batch("${_name}.${_suite}" "${_filter}")
      else()
        _clipwave_add_batch("${_name}.${_suite}#${_i}" "${_filter}")
      endif()
    endforeach()
  endforeach()
endfunction()

_clipwave_register_batches()
