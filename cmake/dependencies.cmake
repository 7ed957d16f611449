# The libraries that more than one layer uses. scripts/setup provides them all.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(fmt 9 REQUIRED)
pkg_check_modules(sodium REQUIRED IMPORTED_TARGET libsodium)

# OpenSSL 3.5: the system's, unless scripts/setup found it too old and unpacked a newer one.
add_library(openssl INTERFACE)
set(private_openssl ${PROJECT_SOURCE_DIR}/build/openssl)
if(EXISTS ${private_openssl}/lib/libssl.a)
  add_library(openssl_glibc_shim STATIC ${CMAKE_CURRENT_LIST_DIR}/openssl_glibc_shim.cpp)
  target_include_directories(openssl SYSTEM INTERFACE ${private_openssl}/include)
  target_link_libraries(openssl INTERFACE
    ${private_openssl}/lib/libssl.a ${private_openssl}/lib/libcrypto.a openssl_glibc_shim z zstd Threads::Threads)
  # Were our copy's symbols exported, a system libssl that the web view loads later would bind to them.
  target_link_options(openssl INTERFACE LINKER:--exclude-libs,libssl.a:libcrypto.a)
else()
  find_package(OpenSSL 3.5 REQUIRED)
  target_link_libraries(openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
endif()
