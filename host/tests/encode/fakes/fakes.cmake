# The fake NVENC and AMF runtimes, as the shim finds them: shared objects with the Windows file
# names in a folder the tests make the system folder. A copy of the NVENC fake sits in a second
# folder, for the test that a runtime outside the system folder is not used.
set(QUILLMARSH_FAKE_SYSTEM_FOLDER ${CMAKE_BINARY_DIR}/fake_system32 CACHE INTERNAL "")
set(QUILLMARSH_FAKE_ELSEWHERE_FOLDER ${CMAKE_BINARY_DIR}/fake_elsewhere CACHE INTERNAL "")

# The simulated machine's encoder source, compiled once more without the rest of the platform.
add_library(quillmarsh_fake_video_encoder STATIC ${PROJECT_SOURCE_DIR}/platform/media/src/simulated_video_encoder.cpp)
set_target_properties(quillmarsh_fake_video_encoder PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(quillmarsh_fake_video_encoder PUBLIC ${PROJECT_SOURCE_DIR}/platform/media/include
                           ${PROJECT_SOURCE_DIR}/platform/pipes/include
                           ${PROJECT_SOURCE_DIR}/host/gpu_encoder/include)
target_link_libraries(quillmarsh_fake_video_encoder PUBLIC PkgConfig::X264 PkgConfig::X265 Threads::Threads)

foreach(fake nvenc amf)
  add_library(quillmarsh_fake_${fake} MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_${fake}.cpp)
  target_link_libraries(quillmarsh_fake_${fake} PRIVATE quillmarsh_fake_video_encoder)
  set_target_properties(quillmarsh_fake_${fake} PROPERTIES PREFIX "" SUFFIX ".dll"
                        LIBRARY_OUTPUT_DIRECTORY ${QUILLMARSH_FAKE_SYSTEM_FOLDER})
endforeach()
set_target_properties(quillmarsh_fake_nvenc PROPERTIES OUTPUT_NAME nvEncodeAPI64)
set_target_properties(quillmarsh_fake_amf PROPERTIES OUTPUT_NAME amfrt64)
add_custom_command(TARGET quillmarsh_fake_nvenc POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLMARSH_FAKE_ELSEWHERE_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quillmarsh_fake_nvenc> ${QUILLMARSH_FAKE_ELSEWHERE_FOLDER}/)

function(quillmarsh_link_fake_runtimes)
  if(TARGET host_tests)
    add_dependencies(host_tests quillmarsh_fake_nvenc quillmarsh_fake_amf)
    target_compile_definitions(host_tests PRIVATE QUILLMARSH_FAKE_SYSTEM_FOLDER="${QUILLMARSH_FAKE_SYSTEM_FOLDER}"
                               QUILLMARSH_FAKE_ELSEWHERE_FOLDER="${QUILLMARSH_FAKE_ELSEWHERE_FOLDER}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}/host CALL quillmarsh_link_fake_runtimes)
