# Public halves of keys and certificates, each as one comparable text: the base64 of its
# SubjectPublicKeyInfo, read with the openssl command (QUILLMARSH_OPENSSL).

# The first 12 bytes of an Ed25519 SubjectPublicKeyInfo in base64: a whole number of base64 groups,
# so the raw key's own base64 follows unchanged.
set(quillmarsh_ed25519_spki_prefix "MCowBQYDK2VwAyEA")
# The same for a seed's PKCS#8 form, lengthened to 18 bytes with long-form lengths (which openssl
# reads) so that the seed's base64 follows unchanged.
set(quillmarsh_ed25519_pkcs8_prefix "MIEvAgEAMAUGAytlcASBIgQg")

function(quillmarsh_find_openssl)
  find_program(QUILLMARSH_OPENSSL openssl)
  if(NOT QUILLMARSH_OPENSSL)
    message(FATAL_ERROR "the openssl command is needed to compare the trust anchors' public keys (install openssl)")
  endif()
endfunction()

# `kind` PRIVATE_KEY or CERTIFICATE, `pem` its PEM text; empty when openssl cannot read it.
function(quillmarsh_public_key_of out kind pem)
  if(kind STREQUAL "CERTIFICATE")
    set(arguments x509 -noout -pubkey)
  else()
    set(arguments pkey -pubout)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${pem}" COMMAND ${QUILLMARSH_OPENSSL} ${arguments}
                  OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE failed)
  string(REGEX REPLACE "-----[A-Z ]+-----|[\r\n]" "" body "${text}")
  if(failed)
    set(body "")
  endif()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# A raw Ed25519 public key given in 44 characters of base64.
function(quillmarsh_ed25519_public_key out key)
  set(${out} "${quillmarsh_ed25519_spki_prefix}${key}" PARENT_SCOPE)
endfunction()

# Each certificate's public half in a PEM file, in order.
function(quillmarsh_certificate_public_keys out file)
  file(READ "${file}" pem)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]*-----END CERTIFICATE-----" certificates "${pem}")
  set(keys "")
  foreach(certificate IN LISTS certificates)
    quillmarsh_public_key_of(key CERTIFICATE "${certificate}")
    if(key STREQUAL "")
      message(FATAL_ERROR "a certificate in '${file}' could not be read with openssl")
    endif()
    list(APPEND keys "${key}")
  endforeach()
  set(${out} "${keys}" PARENT_SCOPE)
endfunction()

# Every public half whose private half, or whose default value, lies in `folder`: of each *.key (a PEM
# private key, or an Ed25519 seed in one line of base64), each *.pub (a raw Ed25519 key) and each
# *.pem certificate. `keys_out` gets the halves, `names_out` the file each came from.
function(quillmarsh_development_public_keys keys_out names_out folder)
  file(GLOB files "${folder}/*.key" "${folder}/*.pub" "${folder}/*.pem")
  set(keys "")
  set(names "")
  foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    file(READ "${file}" text)
    string(STRIP "${text}" text)
    if(name MATCHES "\\.pem$")
      quillmarsh_certificate_public_keys(found "${file}")
    elseif(name MATCHES "\\.pub$")
      quillmarsh_ed25519_public_key(found "${text}")
    elseif(text MATCHES "-----BEGIN")
      quillmarsh_public_key_of(found PRIVATE_KEY "${text}")
    else()
      quillmarsh_public_key_of(found PRIVATE_KEY
        "-----BEGIN PRIVATE KEY-----\n${quillmarsh_ed25519_pkcs8_prefix}${text}\n-----END PRIVATE KEY-----")
    endif()
    if(found STREQUAL "")
      message(FATAL_ERROR "the public half of '${file}' could not be read with openssl")
    endif()
    foreach(key IN LISTS found)
      list(APPEND keys "${key}")
      list(APPEND names "${name}")
    endforeach()
  endforeach()
  set(${keys_out} "${keys}" PARENT_SCOPE)
  set(${names_out} "${names}" PARENT_SCOPE)
endfunction()
