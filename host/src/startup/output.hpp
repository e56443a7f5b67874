#pragma once

// How commands report on standard output: plain lines and one-line JSON results.

#include <string_view>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::output {

// Before any output: standard output line-buffered, so that a line is written when its line feed
// is, and a reader that went away is a failed write instead of a signal that ends the process.
void prepare_stdout();

// The text and a line feed on standard output, then a flush whose failure is ignored. A line that
// cannot be written (a full device, a pipe whose reader has gone) ends the process, except that a
// process without standard output drops the line.
void print_line(std::string_view text);

// A one-line JSON result: compact, members sorted by name, a line feed, flushed (as print_line).
void print_stdout(const json::Value& value);

// The failure object; its members read error, ok (false), reason.
json::Value json_failure(std::string_view reason, std::string_view error);

// The same object from a failure record that carries `reason` and `error` texts.
template <class Failure>
json::Value json_failure_from_record(const Failure& failure) {
    return json_failure(failure.reason, failure.error);
}

}  // namespace quillmarsh::host::output
