# Initial cache for the Windows test build (with -DCMAKE_TOOLCHAIN_FILE=platform/windows/
# toolchain-x86_64.cmake): the platforms' endpoints on loopback, where the test run keeps the fake
# platform server. Windows' client matches no IP address in a certificate, so the https hosts are
# "localhost"; the ports differ from the host suite's so that both can run at once.
set(VORLIX_TAOBAO_ITEM_HOST "localhost:47543" CACHE STRING "")
set(VORLIX_TAOBAO_DESC_HOST "localhost:47543" CACHE STRING "")
set(VORLIX_TMALL_ITEM_HOST "localhost:47543" CACHE STRING "")
set(VORLIX_JD_ITEM_HOST "127.0.0.1:47180" CACHE STRING "")
set(VORLIX_JD_IMAGE_HOST "localhost:47180" CACHE STRING "")
set(VORLIX_CA_BUNDLE "${CMAKE_BINARY_DIR}/test-ca/ca.pem" CACHE FILEPATH "")
