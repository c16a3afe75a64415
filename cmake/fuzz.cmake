# libFuzzer targets need clang; the host tree is built with g++, so each fuzzer is compiled
# by clang++ in one command from its sources, with ASan and UBSan.
find_program(SFX_CLANGXX NAMES clang++ clang++-14)

function(sfx_add_fuzzer name)
  if(NOT SFX_CLANGXX)
    message(WARNING "clang++ not found: fuzzer ${name} is not built")
    return()
  endif()
  set(sources)
  foreach(src IN LISTS ARGN)
    list(APPEND sources "${PROJECT_SOURCE_DIR}/${src}")
  endforeach()
  # Much of the code lives in headers; a fuzzer must not go on testing an older copy of them.
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/compression/*.h"
       "${PROJECT_SOURCE_DIR}/package/*.h" "${PROJECT_SOURCE_DIR}/platform/*.h"
       "${PROJECT_SOURCE_DIR}/tools/*.h" "${PROJECT_SOURCE_DIR}/fuzz/*.h"
       "${PROJECT_SOURCE_DIR}/tests/support/*.h")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${SFX_CLANGXX}" -std=c++20 -O1 -g -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -Wall -Wextra -Werror -I "${PROJECT_SOURCE_DIR}" -I "${PROJECT_SOURCE_DIR}/tests"
            -I "${PROJECT_BINARY_DIR}/generated" ${sources} -o "${out}"
    DEPENDS ${sources} ${headers}
    COMMENT "Building fuzzer ${name}"
    VERBATIM)
  # The target takes another name than the file: with Ninja both would be fuzz/${name}.
  add_custom_target(${name}_fuzzer ALL DEPENDS "${out}")
endfunction()
