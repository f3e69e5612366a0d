# Windows i686, the system's own ABI (stdcall exports), cross-built with mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VORLIX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
