# Settings travel with targets: every library, test and tool links
# project_warnings (diagnostics) and project_options (code generation).

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(PROJECT_WERROR)
  target_compile_options(project_warnings INTERFACE -Werror)
endif()

add_library(project_options INTERFACE)
# Results are compared to the last digit: a fused multiply-add or any
# reassociation would change them, so contraction stays off and
# -ffast-math is never used.
target_compile_options(project_options INTERFACE -ffp-contract=off)
# A release build is -O2 like the other optimised types, for everything but
# the numerical kernels, which ask for -O3 themselves (src/numeric): GCC 12
# at -O3 also warns falsely about string and vector copies (-Wrestrict,
# -Wstringop-overflow), which would stop a build with warnings as errors.
target_compile_options(project_options INTERFACE $<$<CONFIG:Release>:-O2>)
if(PROJECT_SANITIZE)
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()
if(NOT PROJECT_MEMORY_BUDGET_MB STREQUAL "0")
  target_compile_definitions(project_options INTERFACE
    PROJECT_MEMORY_BUDGET_MB=${PROJECT_MEMORY_BUDGET_MB})
endif()

# project_add_library(name dep...) builds a static library from every .cpp of
# the current source directory; include paths are rooted at src/. Every
# dependency must be a target already: a misspelt or missing one stops the
# configure instead of dropping out of the link.
function(project_add_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC project_options PRIVATE project_warnings)
  foreach(dep IN LISTS ARGN)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${name}: dependency ${dep} is not a target")
    endif()
    target_link_libraries(${name} PUBLIC ${dep})
  endforeach()
endfunction()

# project_add_test(name LIBS lib... ) builds one GoogleTest executable from
# every .cpp of the current directory plus the shared test helpers.
function(project_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(lib IN LISTS ARG_LIBS)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${name}: library ${lib} is not a target")
    endif()
  endforeach()
  set(_libs ${ARG_LIBS})
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${_libs} test_support GTest::gtest_main
                        GTest::gmock project_options project_warnings)
  target_compile_definitions(${name} PRIVATE
    PROJECT_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    PROJECT_BINARY_DIR_PATH="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
