# The trust anchors built into host and viewer. The defaults are the local backend's development keys
# (tools/local-backend/development-keys), so a default build pairs, signals and updates against it;
# a packager sets the real values at configure time. Builds with test hooks alone let the environment
# replace them.
include(${CMAKE_CURRENT_LIST_DIR}/trust_anchor_checks.cmake)

set(development_keys ${PROJECT_SOURCE_DIR}/tools/local-backend/development-keys)
file(STRINGS ${development_keys}/development-ticket-signing.pub development_ticket_key LIMIT_COUNT 1)
file(STRINGS ${development_keys}/development-update-signing.pub development_update_key LIMIT_COUNT 1)

set(QUILLMARSH_TICKET_PUBLIC_KEY "${development_ticket_key}" CACHE STRING
    "Ed25519 public key (44 characters of base64) that checks the backend's session tickets")
set(QUILLMARSH_DEVICE_KEY_LABEL "quillmarsh-device-key:" CACHE STRING
    "The backend's device-key label: 22 ASCII characters ending in a colon")
set(QUILLMARSH_UPDATE_PUBLIC_KEYS "${development_update_key}" CACHE STRING
    "Ed25519 public keys (a ;-list of 44-character base64 texts) that sign releases")
set(QUILLMARSH_UPDATE_SIGNING_LABEL "quillmarsh-update-v1" CACHE STRING
    "First line of every signed release text: 20 ASCII characters")
set(QUILLMARSH_BACKEND_ORIGIN "https://quillmarsh.app" CACHE STRING "The backend's https origin")
set(QUILLMARSH_EXTRA_ROOT_CERT_FILE "" CACHE FILEPATH
    "PEM file of root certificates trusted besides the built-in set (empty: none)")
quillmarsh_check_trust_anchors()

# A wrong anchor stops the configure step with its name: each case runs the checks as a script.
if(BUILD_TESTING)
  set(good_anchors -DQUILLMARSH_TICKET_PUBLIC_KEY=${development_ticket_key}
      "-DQUILLMARSH_DEVICE_KEY_LABEL=quillmarsh-device-key:" -DQUILLMARSH_UPDATE_PUBLIC_KEYS=${development_update_key}
      -DQUILLMARSH_UPDATE_SIGNING_LABEL=quillmarsh-update-v1 -DQUILLMARSH_BACKEND_ORIGIN=https://127.0.0.1:47443
      -DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${development_keys}/development-ca.pem)
  # name | the one value that differs | what the refusal says
  set(cases
    "accepted|-DQUILLMARSH_DEVICE_KEY_LABEL=quillmarsh-device-key:|trust anchors accepted"
    "short_key|-DQUILLMARSH_TICKET_PUBLIC_KEY=i1oTlmnhgIXoi+uJ9GFO7d065FSkdAP2s4VIyyYzhz=|QUILLMARSH_TICKET_PUBLIC_KEY must be an Ed25519 public key in 44 characters of base64. '.*' has 43"
    "not_base64|-DQUILLMARSH_TICKET_PUBLIC_KEY=i1oTlmnhgIXoi*uJ9GFO7d065FSkdAP2s4VIyyYzhzo=|'i1oTlmnhgIXoi\\*uJ9GFO7d065FSkdAP2s4VIyyYzhzo=' is not base64 of 32 bytes"
    "stray_bits|-DQUILLMARSH_UPDATE_PUBLIC_KEYS=DXVQdU4IAKXSN+71gmA1dmubPloVhoqUCrKJlYeI47B=|QUILLMARSH_UPDATE_PUBLIC_KEYS must be an Ed25519 public key"
    "label_length|-DQUILLMARSH_DEVICE_KEY_LABEL=device:|QUILLMARSH_DEVICE_KEY_LABEL must be 22 printable ASCII characters"
    "label_ending|-DQUILLMARSH_DEVICE_KEY_LABEL=quillmarsh-device-key-|QUILLMARSH_DEVICE_KEY_LABEL must end in ':'"
    "signing_label|-DQUILLMARSH_UPDATE_SIGNING_LABEL=quillmarsh-update|QUILLMARSH_UPDATE_SIGNING_LABEL must be 20 printable ASCII characters"
    "origin_path|-DQUILLMARSH_BACKEND_ORIGIN=https://quillmarsh.app/api|QUILLMARSH_BACKEND_ORIGIN must be an https origin"
    "origin_http|-DQUILLMARSH_BACKEND_ORIGIN=http://quillmarsh.app|QUILLMARSH_BACKEND_ORIGIN must be an https origin"
    "root_missing|-DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${development_keys}/missing.pem|QUILLMARSH_EXTRA_ROOT_CERT_FILE names '.*missing.pem', which is not a file"
    "root_not_pem|-DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${development_keys}/development-ticket-signing.pub|which holds no PEM certificate")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 value)
    list(GET fields 2 expected)
    # CMake wraps long messages: any space may have become a line break and an indent.
    string(REPLACE " " "[ \n]+" expected "${expected}")
    add_test(NAME trust_anchor_check.${name}
             COMMAND ${CMAKE_COMMAND} ${good_anchors} "${value}" -P ${CMAKE_CURRENT_LIST_DIR}/trust_anchor_checks.cmake)
    set_tests_properties(trust_anchor_check.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
  endforeach()
endif()
