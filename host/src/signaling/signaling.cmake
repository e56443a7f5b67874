find_package(Boost 1.81 REQUIRED CONFIG)
target_link_libraries(quillmarsh_host_core PUBLIC quillmarsh::realtime quillmarsh::http quillmarsh::runtime quillmarsh::json
                      quillmarsh::records Boost::headers OpenSSL::SSL)

# The tests admit sessions with tickets from the local backend's issuer and join its realtime service.
if(BUILD_TESTING)
  include(${PROJECT_SOURCE_DIR}/tools/local-backend/src/realtime.cmake)
  function(quillmarsh_link_signaling_tests)
    foreach(tests host_tests host_race_tests)
      if(TARGET ${tests})
        target_link_libraries(${tests} PRIVATE quillmarsh_local_realtime)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER CALL quillmarsh_link_signaling_tests)
endif()
