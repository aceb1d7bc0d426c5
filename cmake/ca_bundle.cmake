# The root certificates the HTTP client trusts, built into the program: the client never reads
# the system's certificate store at run time, so the list is taken from the build machine's
# bundle (Debian package ca-certificates) when the program is built.
set(TARNWICK_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of root certificates embedded into the HTTP client")
if(NOT EXISTS "${TARNWICK_CA_BUNDLE}")
  message(FATAL_ERROR "No root certificate bundle at ${TARNWICK_CA_BUNDLE} (install ca-certificates)")
endif()
set(TARNWICK_CA_BUNDLE_SOURCE "${CMAKE_BINARY_DIR}/generated/net/ca_bundle_data.cpp")
add_custom_command(
  OUTPUT "${TARNWICK_CA_BUNDLE_SOURCE}"
  COMMAND "${CMAKE_COMMAND}" -DINPUT=${TARNWICK_CA_BUNDLE} -DOUTPUT=${TARNWICK_CA_BUNDLE_SOURCE}
          -DNAMESPACE=tarnwick::net -DSYMBOL=kEmbeddedRootCertificates
          -P "${CMAKE_SOURCE_DIR}/cmake/scripts/embed_file.cmake"
  DEPENDS "${TARNWICK_CA_BUNDLE}" "${CMAKE_SOURCE_DIR}/cmake/scripts/embed_file.cmake"
  COMMENT "Embedding root certificates from ${TARNWICK_CA_BUNDLE}"
  VERBATIM)
target_sources(tarnwick_core PRIVATE "${TARNWICK_CA_BUNDLE_SOURCE}")
