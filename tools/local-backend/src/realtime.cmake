# The local backend's realtime channel service and its ticket issuing, as one library that the
# backend links and the host's tests use in-process. Included from either side; defined once.
include_guard(GLOBAL)
find_package(Boost 1.81 REQUIRED CONFIG)

set(local_realtime_dir ${CMAKE_CURRENT_LIST_DIR}/..)
add_library(quillmarsh_local_realtime
  ${local_realtime_dir}/src/listener.cpp
  ${local_realtime_dir}/src/realtime_hub.cpp
  ${local_realtime_dir}/src/realtime_server.cpp
  ${local_realtime_dir}/src/tickets.cpp
  ${local_realtime_dir}/src/development_keys.cpp
)
target_include_directories(quillmarsh_local_realtime PUBLIC ${local_realtime_dir}/include)
target_link_libraries(quillmarsh_local_realtime
  PUBLIC quillmarsh::common quillmarsh::json
  PRIVATE Boost::headers OpenSSL::SSL Threads::Threads)
target_compile_definitions(quillmarsh_local_realtime PRIVATE
  QUILLMARSH_DEVELOPMENT_KEYS_FOLDER="${local_realtime_dir}/development-keys")

if(BUILD_TESTING)
  file(GLOB local_realtime_tests CONFIGURE_DEPENDS
       ${local_realtime_dir}/tests/realtime_*_test.cpp ${local_realtime_dir}/tests/tickets_*_test.cpp)
  if(local_realtime_tests)
    quillmarsh_test(NAME local_realtime_tests SOURCES ${local_realtime_tests}
                    LIBS quillmarsh_local_realtime quillmarsh::runtime Boost::headers)
  endif()
endif()
