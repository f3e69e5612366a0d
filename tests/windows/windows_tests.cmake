# The Windows suite, for x86_64 and i686 alike: the test programs of the host suite, each run whole by
# CTest under Wine (one process start per program), with the fake platform servers running outside
# Wine. Where the kernel cannot run 32-bit code (VORLIX_WINE_RUNS_32_BIT off), the i686 build's
# libraries are only checked from their files.

# The libraries' export tables, imports and (i686) stack clean-up.
add_test(NAME windows_library_files
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_library_files.sh ${CMAKE_OBJDUMP}
                 ${VORLIX_PROGRAM_DIR}/DLL ${CMAKE_SYSTEM_PROCESSOR})
option(VORLIX_WINE_RUNS_32_BIT "Wine can run this build's 32-bit programs here" ON)
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT VORLIX_WINE_RUNS_32_BIT)
  return()
endif()

# GoogleTest (with its GTest:: names), built from its sources with the cross compiler.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(vorlix_test_support STATIC support/test_support.cpp support/module_run.cpp support/fake_platform.cpp
            support/process_windows.cpp support/fake_server_windows.cpp support/event_ticks_windows.cpp
            support/test_proxy.cpp support/user_proxy_windows.cpp)
include(support/test_support.cmake)
# Child processes take their arguments as wide texts.
target_include_directories(vorlix_test_support PRIVATE ${PROJECT_SOURCE_DIR}/platform/windows)

# Wine runs every test program, in a prefix of the build tree (see wine_run.sh).
set(VORLIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(VORLIX_WINE_RUN ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLIX_WINE_RUN})
# The folder of the fake platform servers, as the tests see it through Wine's Z: drive.
set(VORLIX_FAKE_FOLDER ${CMAKE_BINARY_DIR}/fake-platform)
string(REPLACE "/" "\\\\" VORLIX_FAKE_FOLDER_WINE "Z:${VORLIX_FAKE_FOLDER}")

# A test program that CTest runs whole under Wine, from the program folder, while the servers run.
# The language of the Windows it runs on is zh_CN unless LOCALE is given; ARGUMENTS go to the program.
function(vorlix_test name)
  cmake_parse_arguments(ARG "" "LOCALE" "SOURCES;LIBRARIES;ARGUMENTS" ${ARGN})
  if(NOT TARGET ${name})
    vorlix_test_program(${name} SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES})
  endif()
  if(NOT ARG_LOCALE)
    set(ARG_LOCALE zh_CN.UTF-8)
  endif()
  set(test_name ${name})
  if(NOT ARG_LOCALE STREQUAL "zh_CN.UTF-8")
    set(test_name ${name}_${ARG_LOCALE})
  endif()
  add_test(NAME ${test_name} COMMAND ${name} ${ARG_ARGUMENTS} WORKING_DIRECTORY ${VORLIX_PROGRAM_DIR})
  set_tests_properties(${test_name} PROPERTIES
    ENVIRONMENT "WINEPREFIX=${VORLIX_WINE_PREFIX};VORLIX_WINE_LOCALE=${ARG_LOCALE};VORLIX_NO_DISPLAY=1;VORLIX_FAKE_PLATFORM=${VORLIX_FAKE_FOLDER_WINE}"
    FIXTURES_REQUIRED "windows_run;windows_https" RESOURCE_LOCK fake_platform_windows)
endfunction()

# A helper that trusts the fake platform's CA in the prefix's certificate store.
add_executable(trust_test_ca windows/trust_test_ca.cpp windows/pem_certificate.cpp)
target_link_libraries(trust_test_ca PRIVATE crypt32)

# The run's set-up and clean-up: the prefix, one wine server kept alive, the CA trusted, the two
# fake platform servers (one with the trusted CA on the build's ports, one with a stranger's).
string(REGEX REPLACE ".*:" "" https_port ${VORLIX_TAOBAO_ITEM_HOST})
string(REGEX REPLACE ".*:" "" http_port ${VORLIX_JD_ITEM_HOST})
add_test(NAME windows_run_start
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_start.sh ${VORLIX_WINE_PREFIX} ${VORLIX_FAKE_FOLDER}
                 ${CMAKE_CURRENT_SOURCE_DIR} ${VORLIX_CA_BUNDLE} ${http_port} ${https_port} $<TARGET_FILE:trust_test_ca>)
add_test(NAME windows_run_stop
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_stop.sh ${VORLIX_WINE_PREFIX} ${VORLIX_FAKE_FOLDER})
set_tests_properties(windows_run_start PROPERTIES FIXTURES_SETUP windows_run)
set_tests_properties(windows_run_stop PROPERTIES FIXTURES_CLEANUP windows_run)

# Then one https request through WinHTTP to the trusted server, its certificate checked in the
# prefix's store: when it fails, no https test can pass, and the suite's tests do not run; its one
# line says why (the fake platform keeps the server's certificate beside the CA).
add_executable(check_https windows/check_https.cpp windows/pem_certificate.cpp)
target_link_libraries(check_https PRIVATE winhttp crypt32)
string(REGEX REPLACE "\\.pem$" "-server.pem" server_certificate ${VORLIX_CA_BUNDLE})
add_test(NAME windows_https_works COMMAND check_https https://localhost:${https_port}/ Z:${server_certificate})
set_tests_properties(windows_https_works PROPERTIES
  ENVIRONMENT "WINEPREFIX=${VORLIX_WINE_PREFIX}" FIXTURES_REQUIRED windows_run FIXTURES_SETUP windows_https
  RESOURCE_LOCK fake_platform_windows)

# Text primitives, cutting routines, code page and paths; the folder tree on real folders.
vorlix_test(test_text SOURCES test_text.cpp LIBRARIES vorlix_toolkit)
vorlix_test(test_folders SOURCES test_folders.cpp LIBRARIES vorlix_toolkit)
vorlix_test(test_long_paths SOURCES test_long_paths.cpp LIBRARIES vorlix_toolkit)

# The status relay through the built library.
vorlix_test(test_relay SOURCES test_relay.cpp)
add_dependencies(test_relay qk_relay)

# bind_export in built program folders, with the probe program and the probe library.
include(probe/probes.cmake)
vorlix_test(test_binding SOURCES test_binding.cpp)
# A look-alike library that marks its loading, planted by the binding test where nothing may be loaded.
add_library(planted_library SHARED probe/planted_library.cpp)
set_target_properties(planted_library PROPERTIES PREFIX "")
add_dependencies(test_binding binding_probe qk_probe qk_relay planted_library vorlix)

# fetch_page, fetch_file and their retries against the fake platform. Wine's TLS keeps no session
# cache, so a new connection cannot resume a session there (Windows' own TLS does).
vorlix_test(test_fetch SOURCES test_fetch.cpp LIBRARIES vorlix_toolkit
            ARGUMENTS --gtest_filter=-Fetch.NewConnectionResumesTheTlsSession)
target_include_directories(test_fetch PRIVATE ${CMAKE_BINARY_DIR}/generated ${PROJECT_SOURCE_DIR}/platform/windows)

# The three modules end to end through their exports and the relay, against the fake platform.
vorlix_test(test_tmall SOURCES test_tmall.cpp)
add_dependencies(test_tmall qk_tmall qk_relay)
# Not here: a path built up to Linux's 4096-byte limit; a status seen at every dispatch of events,
# where Windows fires a timer at most every 10 ms.
set(taobao_not_here
    --gtest_filter=-TaobaoModule.KindFolderThatCannotBeMadeCountsItsPictures:TaobaoModule.StatusShowsTheProgressOfEachKind)
vorlix_test(test_taobao SOURCES test_taobao.cpp LIBRARIES vorlix_toolkit ARGUMENTS ${taobao_not_here})
target_include_directories(test_taobao PRIVATE ${CMAKE_BINARY_DIR}/generated)
add_dependencies(test_taobao qk_taobao qk_relay)
vorlix_test(test_jd SOURCES test_jd.cpp)
target_include_directories(test_jd PRIVATE ${CMAKE_BINARY_DIR}/generated)
add_dependencies(test_jd qk_jingdong qk_relay)

# A Windows whose language is not Chinese: captions, paths and messages stay right.
vorlix_test(test_taobao LOCALE en_US.UTF-8 ARGUMENTS ${taobao_not_here})

# The main program's handlers: reference parsing, and the download run by clicks on the headless
# window (its timer a thread timer) through the built relay and Taobao module.
vorlix_test(test_reference SOURCES test_reference.cpp LIBRARIES vorlix_app vorlix_window_headless)
vorlix_test(test_download_run SOURCES test_download_run.cpp LIBRARIES vorlix_app vorlix_window_headless GTest::gmock)
add_dependencies(test_download_run qk_relay qk_taobao)

# vorlix-cli.exe as a child process against the fake platform, its folders compared with the window's;
# a helper that presses Ctrl+C in its console.
vorlix_test(test_cli SOURCES test_cli.cpp LIBRARIES vorlix_app vorlix_window_headless GTest::gmock)
target_compile_definitions(test_cli PRIVATE VORLIX_TEST_VERSION="${PROJECT_VERSION}")
add_executable(send_ctrl_c windows/send_ctrl_c.cpp)
add_dependencies(test_cli vorlix-cli qk_relay qk_tmall qk_taobao qk_jingdong send_ctrl_c)

# Two runs of vorlix-cli.exe on one product at once.
vorlix_test(test_run_processes SOURCES test_run_processes.cpp)
add_dependencies(test_run_processes vorlix-cli qk_relay qk_taobao)

# The main window on Win32, on Wine's display driver for no display: layout, start states, the folder
# picker, a download by clicks, closing during a run, the start-up check with vorlix.exe in program
# folders of its own.
vorlix_test(test_win32_window SOURCES test_win32_window.cpp LIBRARIES vorlix_app vorlix_window_win32 GTest::gmock)
add_dependencies(test_win32_window vorlix qk_relay qk_tmall qk_taobao)

# The release zip, unzipped into a folder with a Chinese name and a space: exactly its files, and
# its program starts with its window.
add_test(NAME windows_release_zip
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/release_zip.sh ${PROJECT_SOURCE_DIR} ${VORLIX_PROGRAM_DIR}
                 ${VORLIX_WINE_RUN} $<TARGET_FILE:test_win32_window> ${CMAKE_RC_COMPILER})
set_tests_properties(windows_release_zip PROPERTIES
  ENVIRONMENT "WINEPREFIX=${VORLIX_WINE_PREFIX};VORLIX_NO_DISPLAY=1" FIXTURES_REQUIRED windows_run)

# A person's mouse and keyboard on vorlix.exe's window, on a virtual display, in a prefix of its own.
add_test(NAME test_win32_window_by_a_person
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/x11_run.sh ${CMAKE_BINARY_DIR}/wine-prefix-x11 ${VORLIX_CA_BUNDLE}
                 $<TARGET_FILE:trust_test_ca> $<TARGET_FILE:test_win32_window>
                 --gtest_filter=Win32WindowByAPerson.* --gtest_also_run_disabled_tests
         WORKING_DIRECTORY ${VORLIX_PROGRAM_DIR})
set_tests_properties(test_win32_window_by_a_person PROPERTIES
  ENVIRONMENT "VORLIX_NO_DISPLAY=1;VORLIX_FAKE_PLATFORM=${VORLIX_FAKE_FOLDER_WINE}"
  FIXTURES_REQUIRED "windows_run;windows_https" RESOURCE_LOCK fake_platform_windows)
