# cmake -DINPUT=bundle.pem -DOUTPUT=file.cpp -P embed_root_certificates.cmake
# Keeps only the certificate blocks of the bundle and writes them as one string constant.
file(STRINGS ${INPUT} lines)
set(pem "")
set(inside FALSE)
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "-----BEGIN CERTIFICATE-----")
    set(inside TRUE)
    math(EXPR count "${count} + 1")
  endif()
  if(inside)
    string(APPEND pem "${line}\n")
  endif()
  if(line STREQUAL "-----END CERTIFICATE-----")
    set(inside FALSE)
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT} holds no certificate")
endif()
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT} at build time; do not edit.
#include \"quillmarsh/realtime/root_certificates.hpp\"

namespace quillmarsh::realtime {

std::string_view builtin_root_certificates() {
    static constexpr char kPem[] = R\"pem(${pem})pem\";
    return {kPem, sizeof kPem - 1};
}

std::size_t builtin_root_certificate_count() { return ${count}; }

}  // namespace quillmarsh::realtime
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
