# Fails when an object built with extra instruction-set options defines a weak (COMDAT)
# symbol: the linker may pick that copy of an inline function or template for code built
# without the options, which would then not run on an older processor.
# -DNM=<nm> -DOBJECTS=<objects separated by |> -DPATTERN=<regex of the variant objects>
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
  if(NOT object MATCHES "${PATTERN}")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" -C "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" weak "${symbols}")
  # clang's check of calls through function pointers adds weak type descriptions of the
  # functions' types: data, the same whatever the instruction set, so no code is shared.
  list(FILTER weak EXCLUDE REGEX " V typeinfo (name )?for ")
  if(weak)
    string(REPLACE ";" "\n" weak "${weak}")
    message(FATAL_ERROR "${object} defines weak symbols:\n${weak}")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no object matched ${PATTERN}")
endif()
message(STATUS "${checked} variant objects define no weak symbols")
