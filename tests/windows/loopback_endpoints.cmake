# Initial cache for the Windows test build (with -DCMAKE_TOOLCHAIN_FILE=platform/windows/
# toolchain-x86_64.cmake): the endpoints of the Linux suite, on ports of this build tree's own.
# Windows' client matches no IP address in a certificate, so the https hosts are "localhost".
set(VORLIX_TEST_HTTPS_ADDRESS localhost)
include(${CMAKE_CURRENT_LIST_DIR}/../loopback_endpoints.cmake)
