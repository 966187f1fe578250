# Build helpers shared by every folder.

# -fno-threadsafe-statics: the program is single-threaded and no signal
# handler initialises a function-local static, so their initialisation needs
# no lock, and the product needs no guard functions of the C++ run time.
set(XOL_PRODUCT_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -Wall -Wextra -Werror)
set(XOL_TEST_FLAGS -Wall -Wextra -Werror)

# Flags and definitions for product code (the subsystem libraries and xolxx).
function(xol_product_target target)
  target_compile_options(${target} PRIVATE ${XOL_PRODUCT_FLAGS})
  if(XOL_FUZZ)
    # Lets the fuzzers see coverage of the code they drive.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(XOL_CHECKING)
    target_compile_definitions(${target} PRIVATE XOL_CHECKING=1)
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endfunction()

# One static library per subsystem folder, named after the folder, made of
# every .cc file in it (and its sub-folders).  Extra generated sources may be
# passed with SOURCES; libraries it builds on with DEPS.  EXCLUDE names
# files and sub-folders (relative to the calling folder) that are left out
# of the library, such as a program's main or a build tool that lives
# beside the library.
function(xol_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(ex ${ARG_EXCLUDE})
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
    if(IS_DIRECTORY ${path})
      list(FILTER srcs EXCLUDE REGEX "^${path}/")
    elseif(EXISTS ${path})
      list(REMOVE_ITEM srcs ${path})
    else()
      message(FATAL_ERROR "xol_subsystem(${name}): EXCLUDE names ${ex}, which does not exist")
    endif()
  endforeach()
  if(NOT srcs AND NOT ARG_SOURCES)
    # A folder whose code has not arrived yet: an empty interface library,
    # so that the libraries above it can name it already.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  xol_product_target(${name})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY XOL_LIBS ${name})
endfunction()

# Flags for tests, fuzzers and benchmarks.
function(xol_test_target target)
  # Tests keep run-time type information, the product libraries do not:
  # the sanitizer's vptr check would need type data the libraries lack.
  target_compile_options(${target} PRIVATE ${XOL_TEST_FLAGS} -fno-sanitize=vptr)
  if(XOL_CHECKING)
    target_compile_definitions(${target} PRIVATE XOL_CHECKING=1)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endfunction()

# One GoogleTest executable per *_test.cc file of the calling folder, named
# <prefix>-<stem>, linked with LIBS.  Each TEST becomes its own ctest test.
function(xol_unit_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    set(exe ${prefix}-${stem}-test)
    add_executable(${exe} ${src})
    xol_test_target(${exe})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${exe}
      TEST_PREFIX "${prefix}."
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS unit)
  endforeach()
endfunction()

# A lit suite in the calling test folder: FileCheck, not, count and
# split-file linked alone into lit-bin/ (the tests' PATH holds no other
# program of their folder), lit.site.cfg.py configured from lit.site.cfg.py.in, and one ctest
# test NAME running the suite.  XOL_LIT and XOL_FILECHECK_DIR are set in
# tests/CMakeLists.txt.
function(xol_lit_suite name)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lit-bin)
  foreach(tool FileCheck not count split-file)
    file(CREATE_LINK ${XOL_FILECHECK_DIR}/${tool} ${CMAKE_CURRENT_BINARY_DIR}/lit-bin/${tool} SYMBOLIC)
  endforeach()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/lit.site.cfg.py.in ${CMAKE_CURRENT_BINARY_DIR}/lit.site.cfg.py @ONLY)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${XOL_LIT} -sv ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS lit)
endfunction()
