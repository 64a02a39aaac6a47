# Writes a .def file that exports every stdcall function the given objects
# define under the name Microsoft's compiler gives a dllexport stdcall
# function, "_Name@N" (a MinGW object's symbol for it is "_Name@N", which a
# .def file names as "Name@N").
#   cmake -DNM=<nm> -DOBJECTS=<objects> -DOUTPUT=<file.def> -P decorated_exports.cmake
execute_process(COMMAND ${NM} -g --defined-only ${OBJECTS} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${OBJECTS}")
endif()
string(REGEX MATCHALL "_[A-Za-z0-9_]+@[0-9]+" decorated "${symbols}")
if(NOT decorated)
  message(FATAL_ERROR "no stdcall function in ${OBJECTS}")
endif()
set(text "EXPORTS\n")
foreach(symbol IN LISTS decorated)
  string(SUBSTRING "${symbol}" 1 -1 internal)
  string(APPEND text "  ${symbol} = ${internal}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
