# The two ports of the fake platform (VORLIX_TEST_HTTP_PORT, VORLIX_TEST_HTTPS_PORT) for an initial
# cache of a test build.
#
# The two ports are chosen once per build tree: derived from the tree's path, so that the suites of
# two checkouts on one machine use different ones, and moved on past ports that something already
# listens on. They lie below Linux's range for outgoing connections. The Windows suite, which starts
# the server outside the tests, reads them as well.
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
