#pragma once

// Short user texts for network failures, for "could not reach" details.

#include <string>

namespace quillmarsh::viewer::window {

struct IoFailure {
    enum class Origin {
        Os,         // `code` is an errno value
        Resolver,   // `code` is a getaddrinfo result
        EndOfData,  // the peer closed before the answer was complete
    };
    Origin origin = Origin::Os;
    int code = 0;
};

// "connection refused (os error 111)"; a resolver code or the end of data gives the text alone.
std::string io_error_text(const IoFailure& failure);

}  // namespace quillmarsh::viewer::window
