# Initial cache for a test build: the platforms' endpoints on loopback, where the tests start the
# fake platform server (its https port serves the https hosts, its http port the http hosts), and
# the CA that the tests make for it.
#
# The two ports are chosen once per build tree: derived from the tree's path, so that the suites of
# two checkouts on one machine use different ones, and moved on past ports that something already
# listens on. They lie below Linux's range for outgoing connections. A suite that starts the server
# itself outside the tests (the Windows suite under Wine) reads them here.
if(NOT DEFINED VORLIX_TEST_HTTP_PORT OR NOT DEFINED VORLIX_TEST_HTTPS_PORT)
  string(SHA1 vorlix_tree_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${vorlix_tree_hash}" 0 6 vorlix_tree_hash)
  math(EXPR vorlix_first_port "20000 + (0x${vorlix_tree_hash} % 5000) * 2")
  execute_process(
    COMMAND python3 -I -S -c [[
import socket, sys
def free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False
port = int(sys.argv[1])
for _ in range(5000):
    if free(port) and free(port + 1):
        break
    port = 20000 + (port - 20000 + 2) % 10000
print(port, end="")
]] ${vorlix_first_port}
    OUTPUT_VARIABLE vorlix_first_port COMMAND_ERROR_IS_FATAL ANY)
  math(EXPR vorlix_second_port "${vorlix_first_port} + 1")
  set(VORLIX_TEST_HTTP_PORT ${vorlix_first_port} CACHE STRING "Port of the fake platform's http side")
  set(VORLIX_TEST_HTTPS_PORT ${vorlix_second_port} CACHE STRING "Port of the fake platform's https side")
endif()

# The https hosts that a client reaches by address; a client that matches no IP address in
# certificates (Windows') is given a name in its place.
if(NOT DEFINED VORLIX_TEST_HTTPS_ADDRESS)
  set(VORLIX_TEST_HTTPS_ADDRESS 127.0.0.1)
endif()
set(VORLIX_TAOBAO_ITEM_HOST "${VORLIX_TEST_HTTPS_ADDRESS}:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_TAOBAO_DESC_HOST "localhost:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_TMALL_ITEM_HOST "${VORLIX_TEST_HTTPS_ADDRESS}:${VORLIX_TEST_HTTPS_PORT}" CACHE STRING "")
set(VORLIX_JD_ITEM_HOST "127.0.0.1:${VORLIX_TEST_HTTP_PORT}" CACHE STRING "")
set(VORLIX_JD_IMAGE_HOST "localhost:${VORLIX_TEST_HTTP_PORT}" CACHE STRING "")
set(VORLIX_CA_BUNDLE "${CMAKE_BINARY_DIR}/test-ca/ca.pem" CACHE FILEPATH "")
# A picture that sends nothing is given up after this many seconds, not the release's 30.
set(VORLIX_PICTURE_STALL_SECONDS 3 CACHE STRING "")
