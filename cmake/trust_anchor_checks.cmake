# Checks of the trust anchors a build carries, so a wrong value stops the configure step with its name
# instead of a program that refuses every ticket or release. Also a script:
#   cmake -DQUILLMARSH_TICKET_PUBLIC_KEY=... [-D...] -P cmake/trust_anchor_checks.cmake
# checks the values given.

# An Ed25519 public key as the programs read it: 32 bytes in 44 characters of standard base64,
# the last group padded with one "=" and free of stray bits.
function(quillmarsh_check_ed25519_key name value)
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 44)
    message(FATAL_ERROR "${name} must be an Ed25519 public key in 44 characters of base64; "
                        "'${value}' has ${length}")
  endif()
  if(NOT value MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "${name} must be an Ed25519 public key in 44 characters of base64; "
                        "'${value}' is not base64 of 32 bytes")
  endif()
endfunction()

# A label: `length` printable ASCII characters, ending in `ending` when one is given.
function(quillmarsh_check_label name value length ending)
  string(LENGTH "${value}" actual)
  if(NOT actual EQUAL length OR NOT value MATCHES "^[ -~]+$")
    message(FATAL_ERROR "${name} must be ${length} printable ASCII characters; '${value}' has ${actual}")
  endif()
  if(ending AND NOT value MATCHES "${ending}$")
    message(FATAL_ERROR "${name} must end in '${ending}'; '${value}' does not")
  endif()
endfunction()

# An https origin: scheme, host and an optional port, nothing after.
function(quillmarsh_check_origin name value)
  if(NOT value MATCHES "^https://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:]+\\])(:[0-9]+)?$")
    message(FATAL_ERROR "${name} must be an https origin such as https://quillmarsh.app; '${value}' is not")
  endif()
endfunction()

# Empty, or a PEM file of certificates.
function(quillmarsh_check_root_certificate_file name value)
  if(value STREQUAL "")
    return()
  endif()
  if(NOT EXISTS "${value}" OR IS_DIRECTORY "${value}")
    message(FATAL_ERROR "${name} names '${value}', which is not a file")
  endif()
  file(READ "${value}" pem)
  if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${name} names '${value}', which holds no PEM certificate")
  endif()
endfunction()

function(quillmarsh_check_trust_anchors)
  quillmarsh_check_ed25519_key(QUILLMARSH_TICKET_PUBLIC_KEY "${QUILLMARSH_TICKET_PUBLIC_KEY}")
  quillmarsh_check_label(QUILLMARSH_DEVICE_KEY_LABEL "${QUILLMARSH_DEVICE_KEY_LABEL}" 22 ":")
  if(QUILLMARSH_UPDATE_PUBLIC_KEYS STREQUAL "")
    message(FATAL_ERROR "QUILLMARSH_UPDATE_PUBLIC_KEYS must hold at least one Ed25519 public key")
  endif()
  foreach(key IN LISTS QUILLMARSH_UPDATE_PUBLIC_KEYS)
    quillmarsh_check_ed25519_key(QUILLMARSH_UPDATE_PUBLIC_KEYS "${key}")
  endforeach()
  quillmarsh_check_label(QUILLMARSH_UPDATE_SIGNING_LABEL "${QUILLMARSH_UPDATE_SIGNING_LABEL}" 20 "")
  quillmarsh_check_origin(QUILLMARSH_BACKEND_ORIGIN "${QUILLMARSH_BACKEND_ORIGIN}")
  quillmarsh_check_root_certificate_file(QUILLMARSH_EXTRA_ROOT_CERT_FILE "${QUILLMARSH_EXTRA_ROOT_CERT_FILE}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quillmarsh_check_trust_anchors()
  message(STATUS "trust anchors accepted")
endif()
