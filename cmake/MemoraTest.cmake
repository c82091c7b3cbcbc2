# memora_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable, registered with CTest test by test.
function(memora_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # gtest_discover_tests splits a list value in PROPERTIES apart (a second label became a property
  # name and took ENVIRONMENT with it), so the labels travel as one, such as "mail-threads";
  # ctest -L takes a regular expression, so -L mail and -L threads both find it.
  list(JOIN T_LABELS "-" label)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "MEMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${label}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# memora_add_bench(<name> SOURCES ... LIBS ...)
function(memora_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# memora_add_fuzzer(<name> SOURCES ... LIBS ...)
function(memora_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# memora_folder_tests(LIBS ...): every *_test.cpp in the current folder becomes one test program
# named <folder>_<stem>, linked with LIBS. Programs whose name mentions threads, events or workers
# carry the CTest label "threads" and also run under ThreadSanitizer.
function(memora_folder_tests)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(labels ${prefix})
    if(stem MATCHES "thread|event|worker")
      list(APPEND labels threads)
      set_property(GLOBAL APPEND PROPERTY MEMORA_THREAD_TESTS ${prefix}_${stem})
    endif()
    memora_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${F_LIBS} LABELS ${labels})
  endforeach()
endfunction()

# memora_folder_programs(<prefix> <adder> LIBS ...): every <prefix>*.cpp in the current folder
# becomes one program named after its file, made by <adder>(<name> SOURCES <file> LIBS ...).
function(memora_folder_programs prefix adder)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${prefix}*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    cmake_language(CALL ${adder} ${stem} SOURCES ${src} LIBS ${F_LIBS})
  endforeach()
endfunction()

# memora_folder_benches(LIBS ...): every bench_*.cpp in the current folder becomes one program.
function(memora_folder_benches)
  memora_folder_programs(bench_ memora_add_bench ${ARGN})
endfunction()

# memora_folder_fuzzers(LIBS ...): every fuzz_*.cpp in the current folder becomes one libFuzzer
# program; its seed corpus is fuzz/corpus/<name without fuzz_>/.
function(memora_folder_fuzzers)
  memora_folder_programs(fuzz_ memora_add_fuzzer ${ARGN})
endfunction()
