# Helpers that keep every folder's CMakeLists.txt to a few lines.
#
# Each source folder is one library target whose sources are the folder's own *.cpp files and
# those of the subject subfolders it names (SUBDIRS); other subfolders are targets of their
# own. Tests of a library live in the mirrored folders under tests/ and build into one binary
# per library.

set(TOVRELLE_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
# CI builds with warnings as errors (scripts/build turns it on when CI=true or
# TOVRELLE_WERROR=1), so a new warning fails the change that brings it.
option(TOVRELLE_WERROR "Treat compiler warnings as errors" OFF)
if(TOVRELLE_WERROR)
  list(APPEND TOVRELLE_WARNINGS -Werror)
endif()

# A build of everything, tests included, under sanitizers: "address,undefined" or "thread".
# scripts/test makes one build folder per choice (build-asan/, build-tsan/).
set(TOVRELLE_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")
if(TOVRELLE_SANITIZE)
  # -O1: what the sanitizers are made for (their reports stay exact), and the folder builds
  # in about two thirds of the time of -O2.
  string(REPLACE "-O2" "-O1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
  add_compile_options(-fsanitize=${TOVRELLE_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TOVRELLE_SANITIZE})
  if(TOVRELLE_SANITIZE MATCHES "undefined")
    # A finding stops the test, so it fails instead of printing and passing.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# The libraries and the programs put each function and each variable in a section of its own,
# so a program's link keeps only what it reaches (--gc-sections, below): smaller programs, and
# in their link maps the list of what was left out, which scripts/dormant-functions reads.
set(TOVRELLE_SECTION_PER_SYMBOL -ffunction-sections -fdata-sections)

# The *.cpp files of the calling folder and of each of its subfolders named in the rest.
function(tovrelle_folder_sources out)
  set(globs "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(subdir IN LISTS ARGN)
    if(NOT IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${subdir}")
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: no subfolder ${subdir}")
    endif()
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.cpp")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# tovrelle_library(<target> [SUBDIRS <subfolders>...] [DEPS <targets and libraries>...])
# Builds the *.cpp files of the calling folder and of its SUBDIRS (the library's subject
# folders) into <target>. The project root is the include root, so headers are included as
# "platform/base/Value.h".
function(tovrelle_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
  tovrelle_folder_sources(sources ${ARG_SUBDIRS})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${TOVRELLE_WARNINGS} ${TOVRELLE_SECTION_PER_SYMBOL})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY TOVRELLE_LIBRARIES ${target})
endfunction()

# tovrelle_program_module(<target> <file name> <source> FOR <library> [DEPS <libraries>...])
# A module of the program's own (platform/base/ProgramModule.h), built from <source> linked to
# DEPS as lib<file name>.so in <build>/lib/tovrelle and installed to <prefix>/lib/tovrelle,
# where the running program finds it; built with <library>, whose programs load it.
function(tovrelle_program_module target name source)
  cmake_parse_arguments(ARG "" "FOR" "DEPS" ${ARGN})
  add_library(${target} MODULE ${source})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib/tovrelle"
    CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${TOVRELLE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  install(TARGETS ${target} LIBRARY DESTINATION lib/tovrelle)
  add_dependencies(${ARG_FOR} ${target})
endfunction()

# tovrelle_tests(<binary> LABEL <unit|x11|postgres> [SUBDIRS ...] [DEPS ...] [SOURCES ...])
# Builds the *.cpp files of the calling folder and its SUBDIRS (or the SOURCES given) into one
# GoogleTest binary, registered with CTest under LABEL as one test that runs the binary whole,
# its tests shuffled (scripts/run-test-binary: the seed comes from TOVRELLE_TEST_SEED, and a
# failure names the failed tests): every test of a binary passes in any order, after any
# other, and one process per binary spares the start-up of one per test. The x11 label is
# the exception (below). The binary's main (tests/support/TestMain.cpp) points HOME and the
# XDG folders at a fresh temporary folder.
function(tovrelle_tests binary)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;SOURCES;SUBDIRS" ${ARGN})
  if(NOT ARG_SOURCES)
    tovrelle_folder_sources(ARG_SOURCES ${ARG_SUBDIRS})
  endif()
  add_executable(${binary} ${ARG_SOURCES})
  target_compile_options(${binary} PRIVATE ${TOVRELLE_WARNINGS})
  target_include_directories(${binary} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${binary} PRIVATE ${ARG_DEPS} tovrelle_test_main)
  # Test code is most of the compile work and gains little at run time from the optimiser
  # (the libraries under test keep theirs; the few files that gain much are named to
  # tovrelle_optimised_test_sources, below): it builds unoptimised, and its files build in
  # batches of eight (a unity build), so the headers they share are read once a batch. Names
  # local to a test file must therefore differ from those of the other files of its binary.
  # (A fixture in a file's anonymous namespace is no fault in a batch: hence no GCC
  # subobject-linkage warning.)
  target_compile_options(${binary} PRIVATE -O0 $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set_target_properties(${binary} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  set_property(GLOBAL APPEND PROPERTY TOVRELLE_TESTS_${ARG_LABEL} ${binary})
  # Linked as the programs are (below), with a link map of what it keeps: for
  # scripts/dormant-functions to tell the code only tests reach from the code nothing reaches.
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${binary}.map")
  target_link_options(${binary} PRIVATE "LINKER:-Map=${map}" "LINKER:--gc-sections")
  set_property(GLOBAL APPEND PROPERTY TOVRELLE_TEST_MAPS "test\t${binary}\t${map}\n")
  # The tests on a display (the x11 label) drive real X servers and outside programs and
  # wait on them with deadlines: each keeps a process, and a display, of its own, and they
  # run one at a time, as a loaded machine makes those waits miss.
  if(ARG_LABEL STREQUAL "x11")
    gtest_discover_tests(${binary}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${ARG_LABEL} RUN_SERIAL TRUE
      DISCOVERY_TIMEOUT 60)
  else()
    # A binary a build folder leaves out (a sanitizer build builds a few) is skipped (77).
    add_test(NAME ${binary}
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-test-binary" "${PROJECT_BINARY_DIR}/Testing/binaries"
        "$<TARGET_FILE:${binary}>")
    set_tests_properties(${binary} PROPERTIES LABELS ${ARG_LABEL} SKIP_RETURN_CODE 77
      TIMEOUT 1800)
  endif()
endfunction()

# The few test files that compute heavily themselves (a scan of the whole source tree,
# thousands of random edits checked character by character, pictures compared pixel by pixel)
# build optimised, each as a compile of its own outside the batches: unoptimised, their tests
# took two to five times as long. Names are the calling folder's files; call it in the
# folder that declares their binary.
function(tovrelle_optimised_test_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O2
    SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# One target per label that builds that label's test binaries (tovrelle_unit_tests, ...),
# made once every folder has declared its tests: the sanitizer builds of scripts/test build
# only what they run.
function(tovrelle_label_targets)
  foreach(label unit x11 postgres)
    get_property(binaries GLOBAL PROPERTY TOVRELLE_TESTS_${label})
    if(binaries)
      add_custom_target(tovrelle_${label}_tests)
      add_dependencies(tovrelle_${label}_tests ${binaries})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL tovrelle_label_targets)

# The programs (every executable outside tests/, bench/ and fuzz/) write a link map beside
# themselves, <program>.map, and <build>/dormant-code.manifest names those maps and each
# library's archive and sources, one tab-separated line each: scripts/dormant-code reads them
# to list the library objects no program links. The programs link with --gc-sections, which
# drops the functions and data nothing in the program reaches; their maps list those under
# "Discarded input sections", and scripts/dormant-functions lists the ones no program keeps.
# The test binaries link the same way, each with its map ("test" lines of the manifest), so
# that it can tell which of those only tests reach.
function(tovrelle_programs_in dir out)
  set(programs)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(type STREQUAL "EXECUTABLE" AND NOT source_dir MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench|fuzz)(/|$)")
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tovrelle_programs_in("${subdir}" more)
    list(APPEND programs ${more})
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()
function(tovrelle_dormant_code_manifest)
  tovrelle_programs_in("${PROJECT_SOURCE_DIR}" programs)
  set(manifest "")
  foreach(program IN LISTS programs)
    get_target_property(binary_dir ${program} BINARY_DIR)
    set(map "${binary_dir}/${program}.map")
    set_property(TARGET ${program} APPEND PROPERTY LINK_OPTIONS "LINKER:-Map=${map}"
      "LINKER:--gc-sections")
    set_property(TARGET ${program} APPEND PROPERTY COMPILE_OPTIONS ${TOVRELLE_SECTION_PER_SYMBOL})
    string(APPEND manifest "program\t${program}\t${map}\n")
  endforeach()
  get_property(test_maps GLOBAL PROPERTY TOVRELLE_TEST_MAPS)
  foreach(test_map IN LISTS test_maps)
    string(APPEND manifest "${test_map}")
  endforeach()
  get_property(libraries GLOBAL PROPERTY TOVRELLE_LIBRARIES)
  foreach(library IN LISTS libraries)
    string(APPEND manifest "library\t${library}\t$<TARGET_FILE:${library}>\t"
      "$<TARGET_PROPERTY:${library},SOURCE_DIR>\n" "source\t${library}\t"
      "$<JOIN:$<TARGET_PROPERTY:${library},SOURCES>,\nsource\t${library}\t>\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/dormant-code.manifest" CONTENT "${manifest}")
  # Every program and the files it reads beside itself, for the edit loop's build
  # (scripts/test --quick).
  add_custom_target(tovrelle_programs)
  add_dependencies(tovrelle_programs ${programs})
  foreach(data tovrelle_sounds tovrelle_acknowledgments)
    if(TARGET ${data})
      add_dependencies(tovrelle_programs ${data})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL tovrelle_dormant_code_manifest)

# tovrelle_benchmark(<name> SOURCES ... DEPS ...)
function(tovrelle_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${TOVRELLE_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
