# Warnings for every target of the project (libraries, programs, tests, benchmarks,
# tools); PVMON_WERROR turns them into errors.
function(pvmon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PVMON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One static library per source folder. Sources are picked up by glob so that
# adding a file never needs a CMake edit; CONFIGURE_DEPENDS re-globs on build.
function(pvmon_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  set(_has_cpp FALSE)
  foreach(f IN LISTS _src)
    if(f MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(_has_cpp)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    pvmon_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every tests/<kind>/tst_*.cpp is one Qt Test program registered with CTest as
# <kind>.<name>. tests/support (the shared doubles) is one library for every kind;
# the files in tests/<kind>/support are shared by the programs of that kind.
# The program's fixed waits, shortened for every test and every pvmon a test starts (the
# names and defaults are in src/common/test_waits.h). A test of a wait's own length sets it.
set(PVMON_TEST_WAITS "splash=0,port-pause=200,identify=300,history-retry=2000,server-connect=2000,server-pause=5000,mqtt-retry=2000")
# The environment of every test: the waits above with a kind's own added (a later name overrides
# an earlier one), and a port list of the pseudo-terminals the tests name alone (the machine's
# own serial devices are neither opened nor waited for).
function(pvmon_test_env out waits)
  set(_w "${PVMON_TEST_WAITS}")
  if(waits)
    set(_w "${_w},${waits}")
  endif()
  set(${out} "QT_QPA_PLATFORM=offscreen;PVMON_TEST_WAITS=${_w};PVMON_SERIAL_PORTS_ONLY=1;PVMON_BUILD_DIR=${PROJECT_BINARY_DIR}"
      PARENT_SCOPE)
endfunction()

function(pvmon_tests kind)
  cmake_parse_arguments(ARG "" "TIMEOUT;WAITS" "LIBS;ENV" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Support files are compiled once per kind, not once per test program.
  set(_support_lib)
  set(_support_cpp ${_support})
  list(FILTER _support_cpp INCLUDE REGEX "\\.cpp$")
  if(_support_cpp)
    set(_support_lib ${kind}_support)
    add_library(${_support_lib} STATIC ${_support})
    target_include_directories(${_support_lib} PUBLIC ${PROJECT_SOURCE_DIR}/tests
                               ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_support_lib} PUBLIC pvmon_test_support Qt6::Test ${ARG_LIBS})
    pvmon_warnings(${_support_lib})
  endif()
  # WAITS: waits of this kind's own; the environment stays in PVMON_KIND_ENV for entries added by hand.
  pvmon_test_env(_env "${ARG_WAITS}")
  set(PVMON_KIND_ENV "${_env}" PARENT_SCOPE)
  foreach(t IN LISTS _tests)
    get_filename_component(_n ${t} NAME_WE)
    set(_target ${kind}_${_n})
    add_executable(${_target} ${t})
    target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests
                               ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_target} PRIVATE ${_support_lib} pvmon_test_support Qt6::Test ${ARG_LIBS})
    pvmon_warnings(${_target})
    add_test(NAME ${kind}.${_n} COMMAND ${_target})
    set_tests_properties(${kind}.${_n} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${_env};${ARG_ENV}")
  endforeach()
endfunction()

# pvmon_test_costs(<test> <seconds> ...): the test's usual length. Without times of an earlier run
# (a fresh clone), CTest starts the costliest tests first, so the longest never start last and
# leave one core working alone at the end of a parallel run. Only the order matters.
function(pvmon_test_costs)
  while(ARGN)
    list(POP_FRONT ARGN _name _cost)
    set_tests_properties(${_name} PROPERTIES COST ${_cost})
  endwhile()
endfunction()
