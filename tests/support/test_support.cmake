# What the test support library and the test programs need on every operating system (its
# OS-specific sources are added by the caller).
target_include_directories(vorlix_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support ${PROJECT_SOURCE_DIR}/relay)
target_link_libraries(vorlix_test_support PUBLIC vorlix_platform vorlix_platform_ui GTest::gtest)
vorlix_gbk_texts(vorlix_test_support)
# The fake platform server reads its script and fixtures from the source tree.
target_include_directories(vorlix_test_support PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(vorlix_test_support PRIVATE VORLIX_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                           VORLIX_EXECUTABLE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}")

# The program of a test: GBK literals, its own start-up like every deliverable.
# Usage: vorlix_test_program(name SOURCES ... LIBRARIES ...)
function(vorlix_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorlix_startup vorlix_test_support GTest::gtest_main ${ARG_LIBRARIES})
  vorlix_gbk_texts(${name})
endfunction()
