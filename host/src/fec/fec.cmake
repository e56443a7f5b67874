# The shard code's multiply-accumulate runs on ISA-L (Debian libisal-dev).
find_library(ISAL_LIBRARY isal REQUIRED)
target_link_libraries(quillmarsh_host_core PUBLIC ${ISAL_LIBRARY})
