# Sound is encoded with libopus; the computer's outputs are reached through platform/audio.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(quillmarsh_host_core PUBLIC PkgConfig::OPUS)

# The tests play into a private PulseAudio server and decode what the encoder makes.
if(BUILD_TESTING)
  pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
  function(quillmarsh_link_audio_tests)
    if(TARGET host_tests)
      target_link_libraries(host_tests PRIVATE quillmarsh::test_support PkgConfig::PULSE_SIMPLE)
    endif()
  endfunction()
  cmake_language(DEFER CALL quillmarsh_link_audio_tests)
endif()
