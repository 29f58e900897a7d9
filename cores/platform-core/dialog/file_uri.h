#pragma once
// file:// URIs as the desktop's file chooser hands them back, turned into
// local paths. Any thread.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// The absolute local path a file URI names, percent escapes decoded to the
// bytes they stand for ("file:///tmp/a%20b.pcap" → "/tmp/a b.pcap"). Nothing
// for another scheme, a remote host, a malformed escape, an escaped NUL or
// slash, a query or fragment, or a path that is not absolute.
std::optional<std::string> path_from_file_uri(std::string_view uri);

}  // namespace quillon
