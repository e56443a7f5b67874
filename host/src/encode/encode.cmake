# The encoders call OpenH264; the tests decode what every back-end makes with libavcodec.
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)
target_link_libraries(quillmarsh_host_core PUBLIC PkgConfig::OPENH264 quillmarsh::gpu_encoder)

# The fake GPU runtimes encode with x264 and x265, as platform/media's simulated encoder does.
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET GLOBAL x264)
pkg_check_modules(X265 REQUIRED IMPORTED_TARGET GLOBAL x265)

if(BUILD_TESTING)
  pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
  function(quillmarsh_link_encode_tests)
    if(TARGET host_tests)
      file(GLOB encode_test_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/tests/encode/support/*.cpp)
      target_sources(host_tests PRIVATE ${encode_test_support})
      target_link_libraries(host_tests PRIVATE PkgConfig::AVCODEC)
    endif()
  endfunction()
  cmake_language(DEFER CALL quillmarsh_link_encode_tests)
endif()
