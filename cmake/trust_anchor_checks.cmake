# Checks of the trust anchors a build carries, so a wrong value stops the configure step with its name
# instead of a program that refuses every ticket or release. Also a script:
#   cmake -DQUILLMARSH_TICKET_PUBLIC_KEY=... [-D...] -P cmake/trust_anchor_checks.cmake
# checks the values given (as a build without test hooks unless -DQUILLMARSH_TEST_HOOKS=ON).
include(${CMAKE_CURRENT_LIST_DIR}/public_key_halves.cmake)
get_filename_component(quillmarsh_development_keys "${CMAKE_CURRENT_LIST_DIR}/../tools/local-backend/development-keys" ABSOLUTE)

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

# The local backend's own origin: an address on this machine.
function(quillmarsh_is_loopback_origin out origin)
  set(loopback FALSE)
  if(origin MATCHES "^https://(127\\.[0-9.]+|[Ll][Oo][Cc][Aa][Ll][Hh][Oo][Ss][Tt]|\\[::1\\])(:[0-9]+)?$")
    set(loopback TRUE)
  endif()
  set(${out} ${loopback} PARENT_SCOPE)
endfunction()

# Adds a line to `refused` when `key` is among `development_keys` (the caller's).
macro(quillmarsh_refuse_if_development name key)
  list(FIND development_keys "${key}" found)
  if(found GREATER -1)
    list(GET development_names ${found} found_file)
    string(APPEND refused "\n  ${name} holds the public half of ${found_file}")
  endif()
endmacro()

# A build without test hooks ships: it carries no anchor whose private half is in the repository (the
# public halves are compared, so a copy in another file or form is refused too) and not the local
# backend's origin, unless it says it is the demo's (QUILLMARSH_DEVELOPMENT_ANCHORS, the demo preset).
function(quillmarsh_refuse_development_anchors)
  if(QUILLMARSH_TEST_HOOKS)
    return()
  endif()
  if(QUILLMARSH_DEVELOPMENT_ANCHORS)
    message(NOTICE "This build carries the local backend's development anchors, whose private halves are in "
                   "the repository (QUILLMARSH_DEVELOPMENT_ANCHORS=ON): it is for the demo and tests only, never to ship.")
    return()
  endif()
  quillmarsh_find_openssl()
  quillmarsh_development_public_keys(development_keys development_names "${quillmarsh_development_keys}")
  set(refused "")
  quillmarsh_ed25519_public_key(ticket_key "${QUILLMARSH_TICKET_PUBLIC_KEY}")
  quillmarsh_refuse_if_development(QUILLMARSH_TICKET_PUBLIC_KEY "${ticket_key}")
  foreach(key IN LISTS QUILLMARSH_UPDATE_PUBLIC_KEYS)
    quillmarsh_ed25519_public_key(update_key "${key}")
    quillmarsh_refuse_if_development(QUILLMARSH_UPDATE_PUBLIC_KEYS "${update_key}")
  endforeach()
  if(NOT QUILLMARSH_EXTRA_ROOT_CERT_FILE STREQUAL "")
    quillmarsh_certificate_public_keys(root_keys "${QUILLMARSH_EXTRA_ROOT_CERT_FILE}")
    foreach(key IN LISTS root_keys)
      quillmarsh_refuse_if_development(QUILLMARSH_EXTRA_ROOT_CERT_FILE "${key}")
    endforeach()
  endif()
  quillmarsh_is_loopback_origin(loopback "${QUILLMARSH_BACKEND_ORIGIN}")
  if(loopback)
    string(APPEND refused "\n  QUILLMARSH_BACKEND_ORIGIN '${QUILLMARSH_BACKEND_ORIGIN}' is the local backend's, on this machine")
  endif()
  if(refused)
    message(FATAL_ERROR "A build without test hooks ships, so it must not carry the local backend's development "
                        "anchors (${quillmarsh_development_keys}, whose private halves are in the repository) "
                        "nor its origin:"
                        "${refused}\n"
                        "Set the real values at configure time (-DQUILLMARSH_TICKET_PUBLIC_KEY=..., see README.md), "
                        "or build the demo's configuration (cmake --preset demo, QUILLMARSH_DEVELOPMENT_ANCHORS=ON).")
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
  quillmarsh_refuse_development_anchors()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quillmarsh_check_trust_anchors()
  message(STATUS "trust anchors accepted")
endif()
