# The trust anchors built into host and viewer. The keys' defaults are the local backend's development
# keys (tools/local-backend/development-keys), so a test build pairs, signals and updates against it;
# a packager sets the real values at configure time, and a build without test hooks refuses the
# development ones unless it opts in as the demo's. Builds with test hooks alone let the environment
# replace them.
include(${CMAKE_CURRENT_LIST_DIR}/trust_anchor_checks.cmake)

option(QUILLMARSH_DEVELOPMENT_ANCHORS
       "Let a build without test hooks carry the local backend's development anchors: the demo's build, never shipped" OFF)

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

# A wrong anchor stops the configure step with its name: each case runs the checks as a script, as a
# build without test hooks, over anchors of no development key with the case's values on top.
if(BUILD_TESTING)
  set(check_files ${CMAKE_CURRENT_BINARY_DIR}/trust_anchor_checks)
  # A root of its own key, and a bundle that also holds another certificate of the development key.
  if(NOT EXISTS ${check_files}/bundle-with-development-key.pem)
    quillmarsh_find_openssl()
    file(MAKE_DIRECTORY ${check_files})
    execute_process(COMMAND ${QUILLMARSH_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
                            -keyout ${check_files}/foreign-root.key -subj /CN=foreign-root -days 36500
                            -out ${check_files}/foreign-root.pem
                    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${QUILLMARSH_OPENSSL} req -x509 -key ${development_keys}/development-ca.key
                            -subj /CN=another-name -days 36500 -out ${check_files}/development-key-root.pem
                    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    file(READ ${check_files}/foreign-root.pem foreign_root)
    file(READ ${check_files}/development-key-root.pem development_key_root)
    file(WRITE ${check_files}/bundle-with-development-key.pem "${foreign_root}${development_key_root}")
  endif()
  set(good_anchors -DQUILLMARSH_TICKET_PUBLIC_KEY=PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw=
      "-DQUILLMARSH_DEVICE_KEY_LABEL=quillmarsh-device-key:" -DQUILLMARSH_UPDATE_PUBLIC_KEYS=ERERERERERERERERERERERERERERERERERERERERERE=
      -DQUILLMARSH_UPDATE_SIGNING_LABEL=quillmarsh-update-v1 -DQUILLMARSH_BACKEND_ORIGIN=https://quillmarsh.app
      -DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${check_files}/foreign-root.pem)
  set(development_anchors -DQUILLMARSH_TICKET_PUBLIC_KEY=${development_ticket_key}
      -DQUILLMARSH_UPDATE_PUBLIC_KEYS=${development_update_key} -DQUILLMARSH_BACKEND_ORIGIN=https://127.0.0.1:47443
      -DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${development_keys}/development-ca.pem)
  string(REPLACE ";" "|" development_anchors "${development_anchors}")
  # name | what the output says | the values that differ
  set(cases
    "accepted|trust anchors accepted|"
    "short_key|QUILLMARSH_TICKET_PUBLIC_KEY must be an Ed25519 public key in 44 characters of base64. '.*' has 43|-DQUILLMARSH_TICKET_PUBLIC_KEY=i1oTlmnhgIXoi+uJ9GFO7d065FSkdAP2s4VIyyYzhz="
    "not_base64|'i1oTlmnhgIXoi\\*uJ9GFO7d065FSkdAP2s4VIyyYzhzo=' is not base64 of 32 bytes|-DQUILLMARSH_TICKET_PUBLIC_KEY=i1oTlmnhgIXoi*uJ9GFO7d065FSkdAP2s4VIyyYzhzo="
    "stray_bits|QUILLMARSH_UPDATE_PUBLIC_KEYS must be an Ed25519 public key|-DQUILLMARSH_UPDATE_PUBLIC_KEYS=DXVQdU4IAKXSN+71gmA1dmubPloVhoqUCrKJlYeI47B="
    "label_length|QUILLMARSH_DEVICE_KEY_LABEL must be 22 printable ASCII characters|-DQUILLMARSH_DEVICE_KEY_LABEL=device:"
    "label_ending|QUILLMARSH_DEVICE_KEY_LABEL must end in ':'|-DQUILLMARSH_DEVICE_KEY_LABEL=quillmarsh-device-key-"
    "signing_label|QUILLMARSH_UPDATE_SIGNING_LABEL must be 20 printable ASCII characters|-DQUILLMARSH_UPDATE_SIGNING_LABEL=quillmarsh-update"
    "origin_path|QUILLMARSH_BACKEND_ORIGIN must be an https origin|-DQUILLMARSH_BACKEND_ORIGIN=https://quillmarsh.app/api"
    "origin_http|QUILLMARSH_BACKEND_ORIGIN must be an https origin|-DQUILLMARSH_BACKEND_ORIGIN=http://quillmarsh.app"
    "root_missing|QUILLMARSH_EXTRA_ROOT_CERT_FILE names '.*missing.pem', which is not a file|-DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${development_keys}/missing.pem"
    "root_not_pem|which holds no PEM certificate|-DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${development_keys}/development-ticket-signing.pub"
    "no_root|trust anchors accepted|-DQUILLMARSH_EXTRA_ROOT_CERT_FILE="
    "development_ticket_key|QUILLMARSH_TICKET_PUBLIC_KEY holds the public half of development-ticket-signing.key|-DQUILLMARSH_TICKET_PUBLIC_KEY=${development_ticket_key}"
    "development_update_key|QUILLMARSH_UPDATE_PUBLIC_KEYS holds the public half of development-update-signing.key|-DQUILLMARSH_UPDATE_PUBLIC_KEYS=${development_update_key}"
    "another_development_key|QUILLMARSH_TICKET_PUBLIC_KEY holds the public half of development-update-signing.key|-DQUILLMARSH_TICKET_PUBLIC_KEY=${development_update_key}"
    "development_root|QUILLMARSH_EXTRA_ROOT_CERT_FILE holds the public half of development-ca.key|-DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${development_keys}/development-ca.pem"
    "development_key_in_bundle|QUILLMARSH_EXTRA_ROOT_CERT_FILE holds the public half of development-ca.key|-DQUILLMARSH_EXTRA_ROOT_CERT_FILE=${check_files}/bundle-with-development-key.pem"
    "loopback_origin|QUILLMARSH_BACKEND_ORIGIN 'https://127.0.0.1:47443' is the local backend's|-DQUILLMARSH_BACKEND_ORIGIN=https://127.0.0.1:47443"
    "localhost_origin|QUILLMARSH_BACKEND_ORIGIN 'https://LocalHost' is the local backend's|-DQUILLMARSH_BACKEND_ORIGIN=https://LocalHost"
    "every_development_anchor|TICKET_PUBLIC_KEY holds .*UPDATE_PUBLIC_KEYS holds .*EXTRA_ROOT_CERT_FILE holds .*BACKEND_ORIGIN .*cmake --preset demo|${development_anchors}"
    "demo_opt_in|for the demo and tests only, never to ship.*trust anchors accepted|-DQUILLMARSH_DEVELOPMENT_ANCHORS=ON|${development_anchors}"
    "test_hooks|trust anchors accepted|-DQUILLMARSH_TEST_HOOKS=ON|${development_anchors}")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 expected)
    list(SUBLIST fields 2 -1 values)
    # CMake wraps long messages: any space may have become a line break and an indent.
    string(REPLACE " " "[ \n]+" expected "${expected}")
    add_test(NAME trust_anchor_check.${name}
             COMMAND ${CMAKE_COMMAND} ${good_anchors} ${values} -P ${CMAKE_CURRENT_LIST_DIR}/trust_anchor_checks.cmake)
    set_tests_properties(trust_anchor_check.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
  endforeach()
endif()
