# Initial cache for the Windows test build (with -DCMAKE_TOOLCHAIN_FILE=platform/windows/
# toolchain-x86_64.cmake): the platforms' endpoints on loopback, where the test run keeps the fake
# platform server, on ports chosen as for the host suite (its own tree, so its own ports). Windows'
# client matches no IP address in a certificate, so the https hosts are "localhost".
include(${CMAKE_CURRENT_LIST_DIR}/../test_ports.cmake)

set(VORLIX_TAOBAO_ITEM_HOST "localhost:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_TAOBAO_DESC_HOST "localhost:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_TMALL_ITEM_HOST "localhost:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_JD_ITEM_HOST "127.0.0.1:${VORLIX_TEST_HTTP_PORT}" CACHE STRING "")
set(VORLIX_JD_IMAGE_HOST "localhost:${VORLIX_TEST_HTTP_PORT}" CACHE STRING "")
set(VORLIX_CA_BUNDLE "${CMAKE_BINARY_DIR}/test-ca/ca.pem" CACHE FILEPATH "")
