# add_fuzz_target(NAME SOURCE LIBS...): a libFuzzer target, built only in the
# sanitizer build under clang. The test suite runs it over its seed corpus
# (a directory "corpus/NAME" beside the source, if present) and then for
# FUZZ_SECONDS seconds. New inputs go to the build tree, never the sources.
function(add_fuzz_target name source)
  if(NOT FUZZING)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  get_filename_component(dir ${source} DIRECTORY)
  set(seed ${dir}/corpus/${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  if(EXISTS ${seed})
    list(APPEND dirs ${seed})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${FUZZ_SECONDS} -rss_limit_mb=2048
                   -timeout=10 -print_final_stats=0 ${dirs})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
