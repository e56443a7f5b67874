# Sound is encoded with libopus; the computer's outputs are reached through PulseAudio.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)
target_link_libraries(quillmarsh_host_core PUBLIC PkgConfig::OPUS)
target_link_libraries(quillmarsh_platform PUBLIC PkgConfig::PULSE)
