# Initial cache for a test build: the platforms' endpoints on loopback, where the tests start the
# fake platform server (its https port serves the https hosts, its http port the http hosts), and
# the CA that the tests make for it.
include(${CMAKE_CURRENT_LIST_DIR}/test_ports.cmake)

set(VORLIX_TAOBAO_ITEM_HOST "127.0.0.1:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_TAOBAO_DESC_HOST "localhost:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_TMALL_ITEM_HOST "127.0.0.1:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_JD_ITEM_HOST "127.0.0.1:${VORLIX_TEST_HTTP_PORT}" CACHE STRING "")
set(VORLIX_JD_IMAGE_HOST "localhost:${VORLIX_TEST_HTTP_PORT}" CACHE STRING "")
set(VORLIX_CA_BUNDLE "${CMAKE_BINARY_DIR}/test-ca/ca.pem" CACHE FILEPATH "")
