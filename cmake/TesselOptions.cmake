# Compiler settings shared by every target of the project: warnings as
# errors on both compilers, and the sanitizers the host presets ask for.
add_library(tessel_options INTERFACE)
target_include_directories(tessel_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(tessel_options INTERFACE -Wall -Wextra -Werror)

if(WIN32)
  # Unicode is never defined: the system calls the ANSI and wide forms by
  # their explicit names.  Link everything statically so that the programs
  # and tests run under Wine without the mingw-w64 runtime DLLs.
  target_compile_definitions(tessel_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_link_options(tessel_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(TESSEL_FUZZ)
  # Coverage feedback for the fuzzers in every library they link.
  target_compile_options(tessel_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(TESSEL_SANITIZE)
  string(REPLACE ";" "," _sanitizers "${TESSEL_SANITIZE}")
  target_compile_options(tessel_options INTERFACE -fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tessel_options INTERFACE -fsanitize=${_sanitizers})
endif()
