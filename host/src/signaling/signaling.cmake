# The realtime websocket trusts a built-in set of public root certificates, not the system store:
# the set is Debian's ca-certificates bundle, embedded at build time into a generated source.
set(QUILLMARSH_ROOT_CERTIFICATES /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH
    "PEM bundle of public root certificates built into the host's realtime websocket")
if(NOT EXISTS ${QUILLMARSH_ROOT_CERTIFICATES})
  message(FATAL_ERROR "root certificate bundle ${QUILLMARSH_ROOT_CERTIFICATES} is missing (install ca-certificates)")
endif()

set(root_certificates_source ${CMAKE_CURRENT_BINARY_DIR}/generated/root_certificates_data.cpp)
add_custom_command(
  OUTPUT ${root_certificates_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${QUILLMARSH_ROOT_CERTIFICATES} -DOUTPUT=${root_certificates_source}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_root_certificates.cmake
  DEPENDS ${QUILLMARSH_ROOT_CERTIFICATES} ${CMAKE_CURRENT_LIST_DIR}/embed_root_certificates.cmake
  COMMENT "Embedding the root certificate set")
target_sources(quillmarsh_host_core PRIVATE ${root_certificates_source})

find_package(Boost 1.81 REQUIRED CONFIG)
target_link_libraries(quillmarsh_host_core PUBLIC quillmarsh::runtime quillmarsh::json quillmarsh::records Boost::headers OpenSSL::SSL)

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
