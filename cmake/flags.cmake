# Language, warnings, hardening and sanitizers for every target.

set(MIRELAN_SANITIZERS "" CACHE STRING "What to pass to -fsanitize=; empty for the program that people run")

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(
  -Werror -Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion -Wshadow -Wimplicit-fallthrough
  -Wnon-virtual-dtor -Wno-missing-designated-field-initializers)
add_compile_definitions(_GLIBCXX_ASSERTIONS)

if(MIRELAN_SANITIZERS)
  add_compile_options(-fsanitize=${MIRELAN_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MIRELAN_SANITIZERS})
  if(MIRELAN_SANITIZERS MATCHES thread)
    # Asio's own reference counts rest on a fence, which ThreadSanitizer cannot see and so reports as a race.
    add_compile_definitions(BOOST_ASIO_DISABLE_STD_ATOMIC)
  endif()
else()
  add_compile_definitions(_FORTIFY_SOURCE=3)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(LINKER:-z,relro,-z,now,-z,noexecstack)
  if(NOT WIN32)
    # The relocations of a position-independent program, packed (glibc 2.36 and later): a few KiB of table, where the
    # plain form maps most of a MiB into every process.
    add_link_options(LINKER:-z,pack-relative-relocs)
  endif()
endif()
