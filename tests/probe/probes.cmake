# The probe program, which binds exports as its arguments say, and the probe library of the DLL
# folder, which sends its status as the platform modules do.
add_executable(binding_probe probe/binding_probe.cpp)
target_link_libraries(binding_probe PRIVATE vorlix_startup vorlix_binding)
vorlix_gbk_texts(binding_probe)
vorlix_module(qk_probe QK_PROBE probe/probe_module.cpp)
