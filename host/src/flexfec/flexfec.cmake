# The loss-protection layers sit in the WebRTC stack's interceptor chain.
target_link_libraries(quillmarsh_host_core PUBLIC quillmarsh::rtc_rtp quillmarsh::rtc_peer_connection)
