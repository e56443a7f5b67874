# Precompiled headers: the standard library, Asio and fmt (and GoogleTest in test programs) take a
# third to half of a typical file's compile time under the sanitizers, so a target with several C++
# files parses them once. Clang only: GCC's were slower than parsing the headers on this tree.
set(quillmarsh_precompiled_headers
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdlib> <cstring>
    <deque> <expected> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <span> <string> <string_view> <thread> <utility> <variant> <vector>
    <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/use_awaitable.hpp> <fmt/format.h>)
set(quillmarsh_precompiled_test_headers <gtest/gtest.h> <gmock/gmock.h>)
# Building a target's header costs about two files' parsing: below this many files it does not pay.
set(quillmarsh_precompiled_min_sources 3)

# What would make each clone's compile differ for ccache: the header's timestamp, and naming the
# header itself (by its path in the build folder) beside the precompiled one, which holds it already.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
endif()

# quillmarsh_precompile_headers(dir): gives every C++ target under dir with enough files its header.
function(quillmarsh_precompile_headers dir)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS quillmarsh_precompiled_min_sources)
      continue()
    endif()
    set(headers ${quillmarsh_precompiled_headers})
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(libraries MATCHES "GTest::")
      list(APPEND headers ${quillmarsh_precompiled_test_headers})
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    quillmarsh_precompile_headers(${child})
  endforeach()
endfunction()
